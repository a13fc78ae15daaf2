import { useEffect, useRef, useState } from "preact/hooks";
import type { AudioPreviewFrameArgs, RenderJob } from "../commands";
import { attempt, errorText, invoke, listen, saveFileDialog } from "../invoke";
import { mediaPaths, newId, type Project } from "../project";
import {
  DEFAULT_CHOICE, exportConfig, fileNameOf, FORMATS, isJobOf, leftText, QUALITIES, rateChoices, secondsLeft, sizeChoices,
  type ExportChoice, type ProgressSample,
} from "./jobs";
import { ErrorText, Progress } from "../ui/layout";
import { exportDurationTicks, hasAudibleElement, mixdownToWav } from "./mixdown";

// What a job's line shows: a job just queued is known by its id only until
// the queue tells more.
type JobLine = Pick<RenderJob, "id" | "status" | "progress"> & Partial<Pick<RenderJob, "label" | "error" | "outputPath">>;

// A job's progress runs from 0 to 1.
const percent = (p: number | undefined) => (p ?? 0) * 100;

// The scene's sound as a WAV file in the project's media folder, mixed by the
// preview mixer: the project and its media paths travel with the first block
// (and again when the preview caches ask for them), later blocks name the
// revisions only. The mix is cached under a name of its own: it reads the
// files themselves at the export's frame rate, the preview their copies at
// the project's. Undefined when nothing sounds.
async function mixExportAudio(p: Project, revisions: { project: number; paths: number }, progress: (share: number) => void) {
  if (!hasAudibleElement(p)) return undefined;
  const projectId = p.metadata.id;
  const paths = mediaPaths(p);
  let sent = false;
  const block = async (index: number, mediaTimeTicks: number, frames: number): Promise<ArrayBuffer> => {
    const args: AudioPreviewFrameArgs = {
      projectId: `${projectId}:export`, projectRevision: revisions.project, mediaPathsRevision: revisions.paths, frameIndex: index, frameSamples: frames, mediaTimeTicks,
    };
    if (!sent) Object.assign(args, { project: p, mediaPaths: paths });
    try {
      const answer = await invoke("audio_preview_frame", { args });
      sent = true;
      return answer;
    } catch (e) {
      if (!sent || !/resend (project|mediaPaths)$/.test(errorText(e))) throw e;
      sent = false;
      return block(index, mediaTimeTicks, frames);
    }
  };
  return mixdownToWav(exportDurationTicks(p), { projectId, assetId: `export-audio-${newId()}` }, {
    block,
    chunk: (bytes, headers) => invoke("append_project_media_chunk", bytes, { headers }),
    progress,
  });
}

const STATUS: Record<RenderJob["status"], string> = {
  queued: "Waiting",
  running: "Exporting",
  done: "Done",
  failed: "Failed",
  canceled: "Canceled",
};

function Choice<T extends string | number>(props: { label: string; name: string; value: T; options: { value: T; label: string }[]; onChange(v: T): void }) {
  return (
    <label class="field">
      {props.label}
      <select name={props.name} value={String(props.value)}
        onChange={(e) => {
          const raw = (e.currentTarget as HTMLSelectElement).value;
          const found = props.options.find((o) => String(o.value) === raw);
          if (found) props.onChange(found.value);
        }}>
        {props.options.map((o) => (
          <option value={String(o.value)}>{o.label}</option>
        ))}
      </select>
    </label>
  );
}

// Export through the render queue. The dialog takes the size, frame rate,
// format and quality, asks where to save, and queues the job with the whole
// project and the WAV file of its sound; its list holds this project's jobs,
// moved by the queue's events, with the time left, "Show the file", cancel
// and clear. The editor's bar shows only the button and the running job.
export function ExportPanel(props: { project: Project; projectRevision: number; mediaPathsRevision: number }) {
  const projectId = props.project.metadata.id;
  const [jobs, setJobs] = useState<Record<string, JobLine>>({});
  const [open, setOpen] = useState(false);
  const [choice, setChoice] = useState<ExportChoice>(DEFAULT_CHOICE);
  const [error, setError] = useState<string>();
  const [mixing, setMixing] = useState<number>();
  const [now, setNow] = useState(() => performance.now());
  const samples = useRef<Record<string, { first: ProgressSample; last: ProgressSample }>>({});
  const merge = (list: JobLine[]) =>
    setJobs((old) => {
      const next = { ...old };
      for (const j of list) {
        if (!isJobOf(j, projectId)) continue;
        next[j.id] = { ...next[j.id], ...j };
        if (j.status === "running") {
          const sample = { at: performance.now(), progress: j.progress ?? 0 };
          const seen = samples.current[j.id];
          samples.current[j.id] = seen ? { first: seen.first, last: sample } : { first: sample, last: sample };
        }
      }
      return next;
    });
  // enqueue_export answers the new jobs' ids: each is shown queued until the
  // queue's events tell more (one may have come first, and is kept).
  const queuedJobs = (ids: string[], label: string, outputPath: string) =>
    setJobs((old) => {
      const next = { ...old };
      for (const id of ids) {
        if (!next[id]) next[id] = { id, label, status: "queued", progress: 0, outputPath };
      }
      return next;
    });

  const refresh = async () => {
    const r = await attempt("list_render_queue");
    if (r.ok) {
      setJobs({});
      merge(r.value);
    }
  };
  useEffect(() => {
    void refresh();
    return listen("render-queue:update", (job) => merge([job]));
  }, []);
  useEffect(() => {
    const timer = window.setInterval(() => setNow(performance.now()), 1000);
    return () => window.clearInterval(timer);
  }, []);

  async function start(e: Event) {
    e.preventDefault();
    setError(undefined);
    const p = props.project;
    const config = exportConfig(p, choice);
    const format = FORMATS.find((f) => f.value === config.format) ?? FORMATS[0];
    try {
      const outputPath = await saveFileDialog({ title: "Export video", defaultPath: `${p.metadata.name}.${format.extension}` });
      if (!outputPath) return;
      let audioWavPath: string | undefined;
      if (format.sound) {
        setMixing(0);
        try {
          const timed = { ...p, settings: { ...p.settings, fps: config.fps } };
          audioWavPath = await mixExportAudio(timed, { project: props.projectRevision, paths: props.mediaPathsRevision }, (share) => setMixing(Math.floor(share * 100)));
        } catch (e) {
          setError(`The export's sound could not be mixed: ${errorText(e)}`);
          return;
        } finally {
          setMixing(undefined);
        }
      }
      const label = `${p.metadata.name} — ${fileNameOf(outputPath)}`;
      const queued = await attempt("enqueue_export", {
        args: {
          jobs: [
            {
              project: p,
              config,
              outputPath,
              mediaPaths: mediaPaths(p),
              includeAudio: audioWavPath !== undefined,
              ...(audioWavPath !== undefined ? { audioWavPath } : {}),
              label,
            },
          ],
        },
      });
      if (queued.ok) queuedJobs(queued.value, label, outputPath);
      else setError(queued.error);
    } catch (e) {
      setError(errorText(e));
    }
  }

  async function act(run: () => Promise<{ ok: boolean; error?: string }>) {
    setError(undefined);
    const done = await run();
    if (!done.ok) setError(done.error);
  }

  const list = Object.values(jobs);
  const running = list.find((j) => j.status === "running");
  const finished = list.some((j) => j.status === "done" || j.status === "failed" || j.status === "canceled");
  const left = (j: JobLine) => {
    const s = samples.current[j.id];
    const seconds = s ? secondsLeft(s.first, s.last) : undefined;
    return seconds === undefined ? undefined : leftText(Math.max(0, seconds - (now - s!.last.at) / 1000));
  };
  const sizes = sizeChoices(props.project.settings.canvasSize).map((s, i) => ({ value: i, label: s.label }));
  const rates = rateChoices(props.project.settings.fps).map((r, i) => ({ value: i, label: r.label }));
  return (
    <div class="export">
      {running ? (
        <span class="export-running" title={running.label ?? ""}>
          <Progress value={percent(running.progress)} label={`${Math.round(percent(running.progress))}%`} />
        </span>
      ) : null}
      <button type="button" class="primary" onClick={() => setOpen(true)}>
        Export…
      </button>
      {open ? (
        <div class="modal-backdrop" onClick={(e) => { if (e.target === e.currentTarget) setOpen(false); }}>
          <div class="modal export-dialog" role="dialog" aria-modal="true" aria-label="Export"
            onKeyDown={(e) => { e.stopPropagation(); if (e.key === "Escape") setOpen(false); }}>
            <h2>Export</h2>
            <form onSubmit={(e) => void start(e)}>
              <div class="export-settings">
                <Choice label="Size" name="size" value={choice.size} options={sizes} onChange={(size) => setChoice({ ...choice, size })} />
                <Choice label="Frame rate" name="rate" value={choice.rate} options={rates} onChange={(rate) => setChoice({ ...choice, rate })} />
                <Choice label="Format" name="format" value={choice.format} options={FORMATS.map((f) => ({ value: f.value, label: f.label }))}
                  onChange={(format) => setChoice({ ...choice, format })} />
                <Choice label="Quality" name="quality" value={choice.quality} options={[...QUALITIES]} onChange={(quality) => setChoice({ ...choice, quality })} />
              </div>
              <div class="dialog-actions">
                <button type="button" onClick={() => setOpen(false)}>Close</button>
                <button type="submit" class="primary" disabled={mixing !== undefined}>Export</button>
              </div>
            </form>
            {mixing !== undefined ? <Progress value={mixing} label="Mixing the sound" /> : null}
            <ErrorText text={error} />
            <h3>Exports of this project</h3>
            {list.length === 0 ? <p class="muted">None yet.</p> : null}
            <ul class="jobs">
              {list.map((j) => {
                const name = j.outputPath ? fileNameOf(j.outputPath) : j.label || j.id;
                const when = j.status === "running" ? left(j) : undefined;
                return (
                  <li class="job" key={j.id} data-job-id={j.id} data-status={j.status}>
                    <span class="job-name" title={j.outputPath ?? ""}>{name}</span>
                    <Progress value={j.status === "done" ? 100 : percent(j.progress)}
                      label={j.status === "running" ? `${STATUS.running} ${Math.round(percent(j.progress))}%` : STATUS[j.status]} />
                    {when ? <span class="muted job-left">{when}</span> : null}
                    {j.status === "queued" || j.status === "running" ? (
                      <button type="button" data-action="cancel" onClick={() => void act(() => attempt("cancel_render_job", { jobId: j.id }))}>Cancel</button>
                    ) : null}
                    {j.status === "done" && j.outputPath ? (
                      <button type="button" data-action="reveal" onClick={() => void act(() => attempt("reveal_in_folder", { path: j.outputPath! }))}>Show the file</button>
                    ) : null}
                    <ErrorText text={j.error ?? undefined} />
                  </li>
                );
              })}
            </ul>
            <div class="dialog-actions">
              <button type="button" data-action="clear" disabled={!finished}
                onClick={() => void act(async () => {
                  const r = await attempt("clear_completed");
                  if (r.ok) await refresh();
                  return r;
                })}>Clear finished</button>
            </div>
          </div>
        </div>
      ) : null}
    </div>
  );
}
