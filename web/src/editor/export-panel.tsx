import { useEffect, useState } from "preact/hooks";
import { attempt, errorText, invoke, listen, saveFileDialog } from "../invoke";
import { mediaPaths, newId, type Project } from "../project";
import { ErrorText, Progress } from "../ui/layout";
import { exportDurationTicks, hasAudibleElement, mixdownToWav } from "./mixdown";

interface RenderJob {
  id: string;
  label?: string | null;
  status: string;
  progress?: number;
  error?: string | null;
  outputPath?: string;
}

const isJob = (j: unknown): j is RenderJob => !!j && typeof j === "object" && typeof (j as RenderJob).id === "string";

// list_render_queue answers a list of job views, "render-queue:update"
// carries one view.
function jobsOf(payload: unknown): RenderJob[] {
  if (Array.isArray(payload)) return payload.filter(isJob);
  return isJob(payload) ? [payload] : [];
}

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
    const args: Record<string, unknown> = {
      projectId, projectRevision: revisions.project, mediaPathsRevision: revisions.paths, frameIndex: index, frameSamples: frames, mediaTimeTicks,
    };
    if (!sent) Object.assign(args, { project: p, mediaPaths: paths });
    try {
      const answer = await invoke<ArrayBuffer>("audio_preview_frame", { args });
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
    chunk: (bytes, headers) => invoke<string>("append_project_media_chunk", bytes, { headers }),
    progress,
  });
}

// Export through the render queue: the job is queued with the whole project
// and the WAV file of its sound, and the queue's events move its progress bar.
export function ExportPanel(props: { project: Project; projectRevision: number; mediaPathsRevision: number }) {
  const [jobs, setJobs] = useState<Record<string, RenderJob>>({});
  const [error, setError] = useState<string>();
  const [mixing, setMixing] = useState<number>();
  const merge = (list: RenderJob[]) =>
    setJobs((old) => {
      const next = { ...old };
      for (const j of list) next[j.id] = { ...next[j.id], ...j };
      return next;
    });
  // enqueue_export answers the new jobs' ids: each is shown queued until the
  // queue's events tell more (one may have come first, and is kept).
  const queuedJobs = (ids: unknown, label: string) =>
    setJobs((old) => {
      const next = { ...old };
      for (const id of Array.isArray(ids) ? ids : []) {
        if (typeof id === "string" && !next[id]) next[id] = { id, label, status: "queued", progress: 0 };
      }
      return next;
    });

  useEffect(() => {
    void attempt<unknown>("list_render_queue").then((r) => r.ok && merge(jobsOf(r.value)));
    return listen<unknown>("render-queue:update", (payload) => merge(jobsOf(payload)));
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
      const queued = await attempt<unknown>("enqueue_export", {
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
