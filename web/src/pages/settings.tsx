import { useEffect, useState } from "preact/hooks";
import type { Facts, GpuInfo, InferenceSettings, InvokeRest, ModelStatus } from "../commands";
import { attempt, listen, type Attempt } from "../invoke";
import type { Route } from "../routes";
import { ErrorText, Progress, Shell, Switch } from "../ui/layout";
import { useReady } from "../ready";

// The status answer names models by id only; these are their names.
export const MODEL_LABELS: Record<string, string> = {
  flux_klein_4b: "Image generation",
  ace_step_3b: "Music generation",
  real_esrgan_x4: "Upscaling",
  kokoro_82m: "Fast narration voice",
  fish_s2_pro: "Studio narration voice",
  minimax_h3_video: "Video generation",
  flux_klein_9b: "Image generation (9B, high quality)",
  sd_runtime: "Image generation runtime",
  python_runtime: "On-device AI runtime",
  llama_runtime: "On-device AI engine",
};

const PROVIDERS: [string, string][] = [
  ["local", "On this computer"],
  ["elevenlabs", "ElevenLabs"],
  ["inworld", "Inworld"],
  ["fal", "fal"],
];

function sizeText(mb: number): string {
  return mb >= 1000 ? `${(mb / 1000).toFixed(1)} GB` : `${mb} MB`;
}

function KeyValues(props: { value: Facts | GpuInfo }) {
  return (
    <dl class="facts">
      {Object.entries(props.value).map(([k, v]) => (
        <>
          <dt>{k.replace(/_/g, " ")}</dt>
          <dd>{typeof v === "object" ? JSON.stringify(v) : String(v)}</dd>
        </>
      ))}
    </dl>
  );
}

export default function SettingsPage(props: { route: Route }) {
  const [settings, setSettings] = useState<Attempt<InferenceSettings>>();
  const [models, setModels] = useState<Attempt<ModelStatus[]>>();
  const [gpu, setGpu] = useState<Attempt<GpuInfo>>();
  const [imageGen, setImageGen] = useState<Attempt<Facts>>();
  const [server, setServer] = useState<Attempt<Facts>>();
  const [progress, setProgress] = useState<Record<string, number>>({});
  const [busy, setBusy] = useState<Record<string, boolean>>({});
  const [actionError, setActionError] = useState<string>();

  const loadModels = async () => setModels(await attempt("get_local_model_status"));
  const loadSettings = async () => setSettings(await attempt("get_local_inference_settings"));
  const loadServer = async () => setServer(await attempt("get_server_status"));

  useEffect(() => {
    void Promise.all([
      loadSettings(),
      loadModels(),
      attempt("get_gpu_info").then(setGpu),
      attempt("get_image_gen_capability").then(setImageGen),
      loadServer(),
    ]);
    return listen("local-model-download:progress", ({ model_id: id, percent }) => setProgress((p) => ({ ...p, [id]: percent })));
  }, []);
  useReady(!!settings && !!models && !!gpu && !!imageGen && !!server);

  async function change<N extends "set_local_tts" | "set_local_image_gen" | "set_prefer_on_device_ai" | "set_default_tts_provider">(
    command: N,
    ...args: InvokeRest<N>
  ) {
    setActionError(undefined);
    const done = await attempt(command, ...args);
    if (!done.ok) setActionError(done.error);
    await loadSettings();
  }

  async function modelAction(id: string, install: boolean) {
    setActionError(undefined);
    setBusy((b) => ({ ...b, [id]: true }));
    const done = await attempt(install ? "download_local_model" : "delete_local_model", { modelId: id });
    if (!done.ok) setActionError(done.error);
    setBusy((b) => ({ ...b, [id]: false }));
    setProgress((p) => {
      const { [id]: _dropped, ...rest } = p;
      return rest;
    });
    await loadModels();
  }

  async function startServer() {
    setActionError(undefined);
    const done = await attempt("start_inference_server");
    if (!done.ok) setActionError(done.error);
    await loadServer();
  }

  const s = settings?.ok ? settings.value : undefined;
  // A fresh setup has no narration provider (""), which none of the choices is.
  const provider = s?.default_tts_provider ?? "";
  return (
    <Shell heading={props.route.heading}>
      <nav class="subnav">
        <a href="/settings/byok">Your AI service keys</a>
        <a href="/settings/integrations">Integrations</a>
        <a href="/settings/privacy">Privacy</a>
      </nav>
      <ErrorText text={actionError} />

      <section>
        <h2>On-device AI</h2>
        {settings && !settings.ok ? <ErrorText text={settings.error} /> : null}
        <Switch label="Local narration" checked={!!s?.local_tts_enabled} disabled={!s}
          onChange={(on) => void change("set_local_tts", { enabled: on })} />
        <Switch label="Local image generation" checked={!!s?.local_image_gen_enabled} disabled={!s}
          onChange={(on) => void change("set_local_image_gen", { enabled: on })} />
        <Switch label="Prefer on-device AI" checked={!!s?.prefer_on_device_ai} disabled={!s}
          onChange={(on) => void change("set_prefer_on_device_ai", { enabled: on })} />
        <label class="field">
          Narration provider
          <select disabled={!s} value={provider}
            onChange={(e) => void change("set_default_tts_provider", { provider: (e.currentTarget as HTMLSelectElement).value })}>
            {PROVIDERS.some(([value]) => value === provider) ? null : (
              <option value={provider} disabled>{provider === "" ? "Not chosen" : provider}</option>
            )}
            {PROVIDERS.map(([value, label]) => (
              <option value={value}>{label}</option>
            ))}
          </select>
        </label>
      </section>

      <section>
        <h2>Local models</h2>
        {models && !models.ok ? <ErrorText text={models.error} /> : null}
        {models?.ok ? (
          <table class="models">
            <thead>
              <tr><th>Model</th><th>Size</th><th>Needs</th><th /></tr>
            </thead>
            <tbody>
              {models.value.map((m) => (
                <tr key={m.model_id}>
                  <td>{MODEL_LABELS[m.model_id] ?? m.model_id}</td>
                  <td>{sizeText(m.download_size_mb)}</td>
                  <td>{m.requirement_label}{m.supported ? "" : " (not met on this computer)"}</td>
                  <td>
                    {progress[m.model_id] !== undefined ? (
                      <Progress value={progress[m.model_id]} label={`${Math.round(progress[m.model_id])}%`} />
                    ) : m.installed ? (
                      <button type="button" disabled={busy[m.model_id]} onClick={() => void modelAction(m.model_id, false)}>Remove</button>
                    ) : (
                      <button type="button" disabled={busy[m.model_id] || !m.supported} onClick={() => void modelAction(m.model_id, true)}>Download</button>
                    )}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        ) : null}
      </section>

      <section>
        <h2>This computer</h2>
        {gpu ? gpu.ok ? <KeyValues value={gpu.value} /> : <ErrorText text={gpu.error} /> : null}
        {imageGen ? imageGen.ok ? <KeyValues value={imageGen.value} /> : <ErrorText text={imageGen.error} /> : null}
      </section>

      <section>
        <h2>Local AI server</h2>
        {server ? server.ok ? <KeyValues value={server.value} /> : <ErrorText text={server.error} /> : null}
        <button type="button" onClick={() => void startServer()}>Start server</button>
      </section>
    </Shell>
  );
}
