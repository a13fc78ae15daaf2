import type { Route } from "../routes";
import { Shell } from "../ui/layout";
import { useReady } from "../ready";

export default function NotFoundPage(props: { route: Route }) {
  useReady(true);
  return (
    <Shell heading={props.route.heading}>
      <p>There is no page at this address.</p>
      <p>
        <a href="/projects">Back to your projects</a>
      </p>
    </Shell>
  );
}
