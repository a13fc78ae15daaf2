import { useEffect, useState } from "preact/hooks";
import { attempt, errorText, listen, saveFileDialog } from "../invoke";
import { mediaPaths, type Project } from "../project";
import { ErrorText, Progress } from "../ui/layout";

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

// Export through the render queue: the job is queued with the whole project,
// and the queue's events move its progress bar.
export function ExportPanel(props: { project: Project }) {
  const [jobs, setJobs] = useState<Record<string, RenderJob>>({});
  const [error, setError] = useState<string>();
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
      const fps = p.settings.fps.numerator / Math.max(1, p.settings.fps.denominator);
      const queued = await attempt<unknown>("enqueue_export", {
        args: {
          jobs: [
            {
              project: p,
              config: { width: p.settings.canvasSize.width, height: p.settings.canvasSize.height, fps, format: "mp4", quality: "high" },
              outputPath,
              mediaPaths: mediaPaths(p),
              includeAudio: false,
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
      <button type="button" class="primary" onClick={() => void start()}>
        Export
      </button>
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
