import { useEffect, useRef, useState } from "preact/hooks";
import { attempt } from "../invoke";
import type { Route } from "../routes";
import { ErrorText, Shell } from "../ui/layout";
import { useReady } from "../ready";

export const SERVICES: [string, string][] = [
  ["pexels", "Pexels"],
  ["pixabay", "Pixabay"],
  ["unsplash", "Unsplash"],
  ["fai", "fal"],
  ["elevenlabs", "ElevenLabs"],
  ["inworld", "Inworld"],
];

// One service's row. The key is read from its field only when saved, the
// field is emptied at once, and the key goes straight to save_api_key: the
// page keeps no copy, logs nothing and never shows a key back.
function ServiceRow(props: { service: string; label: string; configured?: boolean; onChanged: (error?: string) => void }) {
  const field = useRef<HTMLInputElement>(null);
  async function save(e: Event) {
    e.preventDefault();
    const input = field.current;
    if (!input || input.value === "") return;
    const key = input.value;
    input.value = "";
    const done = await attempt("save_api_key", { service: props.service, key });
    props.onChanged(done.ok ? undefined : done.error);
  }
  async function remove() {
    const done = await attempt("delete_api_key", { service: props.service });
    props.onChanged(done.ok ? undefined : done.error);
  }
  return (
    <li class="service">
      <form onSubmit={(e) => void save(e)}>
        <span class="name">{props.label}</span>
        <span class={props.configured ? "status ok" : "status"}>{props.configured ? "Configured" : "Not set"}</span>
        <input
          ref={field}
          type="password"
          name={`key-${props.service}`}
          autocomplete="off"
          spellcheck={false}
          aria-label={`${props.label} key`}
          placeholder="Paste a key"
        />
        <button type="submit">Save</button>
        <button type="button" disabled={!props.configured} onClick={() => void remove()}>
          Remove
        </button>
      </form>
    </li>
  );
}

export default function ByokPage(props: { route: Route }) {
  const [status, setStatus] = useState<Record<string, boolean>>();
  const [error, setError] = useState<string>();
  const [loaded, setLoaded] = useState(false);

  async function refresh() {
    const keys = await attempt("get_api_keys");
    if (keys.ok) setStatus(keys.value);
    else setError(keys.error);
    setLoaded(true);
  }
  useEffect(() => {
    void refresh();
  }, []);
  useReady(loaded);

  return (
    <Shell heading={props.route.heading}>
      <p class="muted">Keys are stored protected on this computer and only sent to their service.</p>
      <ErrorText text={error} />
      <ul class="services">
        {SERVICES.map(([service, label]) => (
          <ServiceRow
            service={service}
            label={label}
            configured={status?.[service] === true}
            onChanged={(e) => {
              setError(e);
              void refresh();
            }}
          />
        ))}
      </ul>
    </Shell>
  );
}
