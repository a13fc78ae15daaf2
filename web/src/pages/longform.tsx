import { useEffect, useRef, useState } from "preact/hooks";
import type { AnswerOf, CommandName, InvokeRest, Narration, ProductionStatus, StockMediaResult } from "../commands";
import { attempt } from "../invoke";
import { newId } from "../project";
import type { Route } from "../routes";
import { ErrorText, Progress, Shell } from "../ui/layout";
import { useReady } from "../ready";

const STYLES: Record<string, { style: string; tone: string; intro: string }> = {
  "/longform/explainer": { style: "explainer", tone: "clear and friendly", intro: "Turn a topic into a narrated explainer." },
  "/longform/sleep": { style: "sleep", tone: "calm and slow", intro: "Write and narrate a gentle story to fall asleep to." },
  "/longform/stock": { style: "stock", tone: "documentary", intro: "Cut a narrated video from stock footage." },
};

const FINISHED = new Set(["done", "complete", "completed", "failed", "error", "canceled"]);

function resultTitle(r: StockMediaResult): string {
  return r.url || "Untitled result";
}

export default function LongformPage(props: { route: Route }) {
  const kind = STYLES[props.route.path] ?? STYLES["/longform/explainer"];
  const stock = props.route.path === "/longform/stock";
  const [topic, setTopic] = useState("");
  const [minutes, setMinutes] = useState(3);
  const [script, setScript] = useState("");
  const [narration, setNarration] = useState<Narration>();
  const [status, setStatus] = useState<ProductionStatus>();
  const [footage, setFootage] = useState<StockMediaResult[]>();
  const [error, setError] = useState<string>();
  const [busy, setBusy] = useState<string>();
  const poll = useRef<number>();
  useReady(true);
  useEffect(() => () => window.clearTimeout(poll.current), []);

  async function step<N extends CommandName>(label: string, command: N, ...args: InvokeRest<N>): Promise<AnswerOf<N> | undefined> {
    setError(undefined);
    setBusy(label);
    const done = await attempt(command, ...args);
    setBusy(undefined);
    if (!done.ok) {
      setError(done.error);
      return undefined;
    }
    return done.value;
  }

  async function writeScript() {
    // The script writer takes the length as a phrase of text ("3 minutes").
    const got = await step("Writing the script…", "generate_script", {
      payload: { topic, tone: kind.tone, duration: minutes === 1 ? "1 minute" : `${minutes} minutes` },
    });
    if (got) setScript(got.script);
  }

  async function narrate() {
    const lines = script.split("\n").map((l) => l.trim()).filter((l) => l.length > 0);
    const got = await step("Narrating…", "generate_tts_segments", { lines });
    if (got) setNarration(got);
  }

  async function findFootage() {
    const got = await step("Searching footage…", "fetch_media", {
      source: "pexels", query: topic, count: 6, mediaType: "video",
    });
    if (got) setFootage(got);
  }

  function follow(jobId: string) {
    poll.current = window.setTimeout(async () => {
      const got = await attempt("poll_production", { jobId });
      if (!got.ok) {
        setError(got.error);
        return;
      }
      setStatus(got.value);
      if (!FINISHED.has(got.value.stage)) follow(jobId);
    }, 2000);
  }

  async function produce() {
    const got = await step("Starting production…", "start_production", {
      projectId: newId(),
      style: kind.style,
      payload: { topic, script, durationSeconds: minutes * 60, footage: footage ?? [] },
    });
    if (got) {
      setStatus(got);
      follow(got.job_id);
    }
  }

  return (
    <Shell heading={props.route.heading}>
      <p>{kind.intro}</p>
      <ErrorText text={error} />
      {busy ? <p class="muted">{busy}</p> : null}
      <form class="stack" onSubmit={(e) => { e.preventDefault(); void writeScript(); }}>
        <label class="field">
          Topic
          <input value={topic} onInput={(e) => setTopic((e.currentTarget as HTMLInputElement).value)} placeholder="What is it about?" />
        </label>
        <label class="field">
          Length in minutes
          <input type="number" min={1} max={60} value={minutes}
            onInput={(e) => setMinutes(Math.max(1, Number((e.currentTarget as HTMLInputElement).value) || 1))} />
        </label>
        <div class="row">
          <button type="submit" class="primary" disabled={!topic.trim() || !!busy}>Write script</button>
          {stock ? <button type="button" disabled={!topic.trim() || !!busy} onClick={() => void findFootage()}>Find footage</button> : null}
        </div>
      </form>
      <label class="field">
        Script
        <textarea rows={10} value={script} onInput={(e) => setScript((e.currentTarget as HTMLTextAreaElement).value)} />
      </label>
      <div class="row">
        <button type="button" disabled={!script.trim() || !!busy} onClick={() => void narrate()}>Narrate</button>
        <button type="button" class="primary" disabled={!script.trim() || !!busy} onClick={() => void produce()}>Start production</button>
      </div>
      {narration ? (
        <p>
          <audio controls src={`data:${narration.content_type};base64,${narration.data}`} />
          <span class="muted"> {Math.round(narration.duration_seconds)} s of narration</span>
        </p>
      ) : null}
      {footage ? (
        <ul class="results">
          {footage.length === 0 ? <li class="muted">No footage found</li> : footage.map((r) => <li>{resultTitle(r)}</li>)}
        </ul>
      ) : null}
      {status ? (
        <div class="production">
          <span>Stage: {status.stage}</span>
          <Progress value={(status.progress ?? 0) * 100} />
          <ErrorText text={status.error ?? undefined} />
        </div>
      ) : null}
    </Shell>
  );
}
