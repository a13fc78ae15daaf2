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

function jobsOf(payload: unknown): RenderJob[] {
  if (Array.isArray(payload)) return payload as RenderJob[];
  if (payload && typeof payload === "object") {
    const p = payload as { jobs?: unknown; id?: unknown; job?: unknown };
    if (Array.isArray(p.jobs)) return p.jobs as RenderJob[];
    if (p.job && typeof p.job === "object") return [p.job as RenderJob];
    if (typeof p.id === "string") return [payload as RenderJob];
  }
  return [];
}

const percent = (p: number | undefined) => (p === undefined ? 0 : p <= 1 ? p * 100 : p);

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
      for (const j of list) if (j && typeof j.id === "string") next[j.id] = { ...next[j.id], ...j };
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
      if (queued.ok) merge(jobsOf(queued.value));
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
