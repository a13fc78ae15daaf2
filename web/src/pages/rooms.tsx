import { useState } from "preact/hooks";
import { roomAddress, roomId, type Route } from "../routes";
import { Shell } from "../ui/layout";
import { useReady } from "../ready";

const UNAVAILABLE = "Remote recording is not available in this build.";

export default function RoomsPage(props: { route: Route }) {
  useReady(true);
  const [wanted, setWanted] = useState("");
  if (props.route.page === "room") {
    const id = roomId(location.pathname, location.search);
    return (
      <Shell heading={`Room ${id}`}>
        <p>{UNAVAILABLE}</p>
        <p>
          <a href="/rooms">All rooms</a>
        </p>
      </Shell>
    );
  }
  return (
    <Shell heading={props.route.heading}>
      <p>{UNAVAILABLE}</p>
      <form
        class="inline-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (wanted.trim()) location.assign(roomAddress(wanted.trim()));
        }}
      >
        <label>
          Room code
          <input value={wanted} onInput={(e) => setWanted((e.currentTarget as HTMLInputElement).value)} />
        </label>
        <button type="submit">Open room</button>
      </form>
    </Shell>
  );
}
