import { useEffect, useState } from "preact/hooks";
import type { InferenceSettings } from "../commands";
import { attempt } from "../invoke";
import type { Route } from "../routes";
import { ErrorText, Shell, Switch } from "../ui/layout";
import { useReady } from "../ready";

export default function PrivacySettingsPage(props: { route: Route }) {
  const [settings, setSettings] = useState<InferenceSettings>();
  const [error, setError] = useState<string>();
  const [loaded, setLoaded] = useState(false);
  async function refresh() {
    const got = await attempt("get_local_inference_settings");
    if (got.ok) setSettings(got.value);
    else setError(got.error);
    setLoaded(true);
  }
  useEffect(() => {
    void refresh();
  }, []);
  useReady(loaded);
  return (
    <Shell heading={props.route.heading}>
      <p>With this on, the assistant and generation use the models on this computer whenever they can.</p>
      <ErrorText text={error} />
      <Switch
        label="Prefer on-device AI"
        checked={!!settings?.prefer_on_device_ai}
        disabled={!settings}
        onChange={async (on) => {
          const done = await attempt("set_prefer_on_device_ai", { enabled: on });
          setError(done.ok ? undefined : done.error);
          await refresh();
        }}
      />
    </Shell>
  );
}
