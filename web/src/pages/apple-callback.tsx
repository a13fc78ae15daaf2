import type { Route } from "../routes";
import { Shell } from "../ui/layout";
import { useReady } from "../ready";

// Where Apple's sign-in returns in a browser. The sign-in itself completes in
// the app through its loopback page; this page shows no part of the answer.
export default function AppleCallbackPage(props: { route: Route }) {
  useReady(true);
  return (
    <Shell heading={props.route.heading}>
      <p>Sign-in finishes in the Zelvane window. You can close this page.</p>
      <p>
        <a href="/settings/integrations">Back to Integrations</a>
      </p>
    </Shell>
  );
}
