import { useEffect, useState } from "preact/hooks";
import { attempt, type Attempt } from "../invoke";
import type { Route } from "../routes";
import { ErrorText, Shell } from "../ui/layout";
import { useReady } from "../ready";

const SIGN_IN = { google: "start_oauth_google", apple: "start_oauth_apple" } as const;

// Client ids come with the build; without one a sign-in cannot start.
const CLIENT_IDS: Record<string, string | undefined> = {
  google: import.meta.env.VITE_ZELVANE_GOOGLE_CLIENT_ID || undefined,
  apple: import.meta.env.VITE_ZELVANE_APPLE_CLIENT_ID || undefined,
};

function SignIn(props: { provider: "google" | "apple"; label: string }) {
  const clientId = CLIENT_IDS[props.provider];
  const [state, setState] = useState<{ text?: string; error?: string }>({});
  async function start() {
    if (!clientId) return;
    setState({ text: "Waiting for the browser…" });
    const done = await attempt(SIGN_IN[props.provider], { clientId });
    setState(done.ok ? { text: "Signed in." } : { error: done.error });
  }
  return (
    <div class="row">
      <button type="button" disabled={!clientId} onClick={() => void start()}>
        {props.label}
      </button>
      {!clientId ? <span class="muted">Not configured in this build</span> : null}
      {state.text ? <span>{state.text}</span> : null}
      <ErrorText text={state.error} />
    </div>
  );
}

export default function IntegrationsPage(props: { route: Route }) {
  const [providers, setProviders] = useState<Attempt<Record<string, boolean>>>();
  useEffect(() => {
    void attempt("get_generative_providers").then(setProviders);
  }, []);
  useReady(providers !== undefined);
  return (
    <Shell heading={props.route.heading}>
      <section>
        <h2>Sign-in</h2>
        <SignIn provider="google" label="Sign in with Google" />
        <SignIn provider="apple" label="Sign in with Apple" />
      </section>
      <section>
        <h2>Generation providers</h2>
        {providers && !providers.ok ? <ErrorText text={providers.error} /> : null}
        {providers?.ok ? (
          <dl class="facts">
            {Object.entries(providers.value).map(([name, available]) => (
              <>
                <dt>{name === "local" ? "On this computer" : name}</dt>
                <dd>{available ? "Available" : "Not available"}</dd>
              </>
            ))}
          </dl>
        ) : null}
      </section>
    </Shell>
  );
}
