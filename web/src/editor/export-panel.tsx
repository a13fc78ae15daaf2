import { useEffect, useState } from "preact/hooks";
import type { AudioPreviewFrameArgs, RenderJob } from "../commands";
import { attempt, errorText, invoke, listen, saveFileDialog } from "../invoke";
import { mediaPaths, newId, type Project } from "../project";
import { ErrorText, Progress } from "../ui/layout";
import { exportDurationTicks, hasAudibleElement, mixdownToWav } from "./mixdown";

// What a job's line shows: a job just queued is known by its id only until
// the queue tells more.
type JobLine = Pick<RenderJob, "id" | "status" | "progress"> & Partial<Pick<RenderJob, "label" | "error">>;

// A job's progress runs from 0 to 1.
const percent = (p: number | undefined) => (p ?? 0) * 100;

// The scene's sound as a WAV file in the project's media folder, mixed by the
// preview mixer: the project and its media paths travel with the first block
// (and again when the preview caches ask for them), later blocks name the
// revisions only. Undefined when nothing sounds.
async function mixExportAudio(p: Project, revisions: { project: number; paths: number }, progress: (share: number) => void) {
  if (!hasAudibleElement(p)) return undefined;
  const projectId = p.metadata.id;
  const paths = mediaPaths(p);
  let sent = false;
  const block = async (index: number, mediaTimeTicks: number, frames: number): Promise<ArrayBuffer> => {
    const args: AudioPreviewFrameArgs = {
      projectId, projectRevision: revisions.project, mediaPathsRevision: revisions.paths, frameIndex: index, frameSamples: frames, mediaTimeTicks,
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

// Export through the render queue: the job is queued with the whole project
// and the WAV file of its sound, and the queue's events move its progress bar.
export function ExportPanel(props: { project: Project; projectRevision: number; mediaPathsRevision: number }) {
  const [jobs, setJobs] = useState<Record<string, JobLine>>({});
  const [error, setError] = useState<string>();
  const [mixing, setMixing] = useState<number>();
  const merge = (list: JobLine[]) =>
    setJobs((old) => {
      const next = { ...old };
      for (const j of list) next[j.id] = { ...next[j.id], ...j };
      return next;
    });
  // enqueue_export answers the new jobs' ids: each is shown queued until the
  // queue's events tell more (one may have come first, and is kept).
  const queuedJobs = (ids: string[], label: string) =>
    setJobs((old) => {
      const next = { ...old };
      for (const id of ids) {
        if (!next[id]) next[id] = { id, label, status: "queued", progress: 0 };
      }
      return next;
    });

  useEffect(() => {
    void attempt("list_render_queue").then((r) => r.ok && merge(r.value));
    return listen("render-queue:update", (job) => merge([job]));
  }, []);

  async function start() {
    setError(undefined);
    const p = props.project;
    try {
      const outputPath = await saveFileDialog({ title: "Export video", defaultPath: `${p.metadata.name}.mp4` });
      if (!outputPath) return;
      let audioWavPath: string | undefined;
      setMixing(0);
      try {
        audioWavPath = await mixExportAudio(p, { project: props.projectRevision, paths: props.mediaPathsRevision }, (share) => setMixing(Math.floor(share * 100)));
      } catch (e) {
        setError(`The export's sound could not be mixed: ${errorText(e)}`);
        return;
      } finally {
        setMixing(undefined);
      }
      const fps = { numerator: p.settings.fps.numerator, denominator: p.settings.fps.denominator };
      const queued = await attempt("enqueue_export", {
        args: {
          jobs: [
            {
              project: p,
              config: { width: p.settings.canvasSize.width, height: p.settings.canvasSize.height, fps, format: "mp4", quality: "high" },
              outputPath,
              mediaPaths: mediaPaths(p),
              includeAudio: audioWavPath !== undefined,
              ...(audioWavPath !== undefined ? { audioWavPath } : {}),
              label: p.metadata.name,
            },
          ],
        },
      });
      if (queued.ok) queuedJobs(queued.value, p.metadata.name);
      else setError(queued.error);
    } catch (e) {
      setError(errorText(e));
    }
  }

  const list = Object.values(jobs);
  return (
    <div class="export">
      <button type="button" class="primary" disabled={mixing !== undefined} onClick={() => void start()}>
        Export
      </button>
      {mixing !== undefined ? <Progress value={mixing} label="Mixing the sound" /> : null}
      <ErrorText text={error} />
      {list.map((j) => (
        <div class="job" key={j.id}>
          <span>{j.label || j.id}</span>
          <Progress value={j.status === "done" ? 100 : percent(j.progress)} label={j.status} />
          <ErrorText text={j.error ?? undefined} />
        </div>
      ))}
    </div>
  );
}
