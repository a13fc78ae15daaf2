// The export dialog's choices and what it shows of the queue's jobs.
import type { ExportConfig, Fps, RenderJob } from "../commands";
import type { Project } from "../project";

export interface SizeChoice {
  label: string;
  width: number;
  height: number;
}

const even = (n: number) => Math.max(2, Math.round(n / 2) * 2);

// The project's own size first, then the usual heights (the short side of a
// portrait picture) in the project's shape, largest first.
export function sizeChoices(canvas: { width: number; height: number }): SizeChoice[] {
  const { width, height } = canvas;
  const out: SizeChoice[] = [{ label: `Project size (${width}×${height})`, width, height }];
  const portrait = height > width;
  for (const side of [2160, 1440, 1080, 720, 480]) {
    const w = portrait ? side : even((side * width) / height);
    const h = portrait ? even((side * height) / width) : side;
    if (w === width && h === height) continue;
    out.push({ label: `${side}p (${w}×${h})`, width: w, height: h });
  }
  return out;
}

export interface RateChoice {
  label: string;
  fps: Fps;
}

export function rateText(fps: Fps): string {
  const rate = fps.numerator / Math.max(1, fps.denominator);
  return Number.isInteger(rate) ? String(rate) : rate.toFixed(2);
}

export function rateChoices(project: Fps): RateChoice[] {
  const out: RateChoice[] = [{ label: `Project rate (${rateText(project)} fps)`, fps: { ...project } }];
  for (const n of [24, 25, 30, 50, 60]) {
    if (project.denominator === 1 && project.numerator === n) continue;
    out.push({ label: `${n} fps`, fps: { numerator: n, denominator: 1 } });
  }
  return out;
}

// The formats the queue writes: a picture with sound, or a silent loop. The
// core's "m4a" is left out: it holds a video stream too, not sound alone.
export const FORMATS: readonly { value: string; label: string; extension: string; sound: boolean }[] = [
  { value: "mp4", label: "MP4 (H.264)", extension: "mp4", sound: true },
  { value: "webm", label: "WebM", extension: "webm", sound: true },
  { value: "mov", label: "QuickTime (MOV)", extension: "mov", sound: true },
  { value: "gif", label: "Animated GIF (no sound)", extension: "gif", sound: false },
];

export const QUALITIES: readonly { value: string; label: string }[] = [
  { value: "low", label: "Low (smallest file)" },
  { value: "medium", label: "Medium" },
  { value: "high", label: "High" },
  { value: "very_high", label: "Very high (largest file)" },
];

export interface ExportChoice {
  size: number; // index into sizeChoices
  rate: number; // index into rateChoices
  format: string;
  quality: string;
}

export const DEFAULT_CHOICE: ExportChoice = { size: 0, rate: 0, format: "mp4", quality: "high" };

export function exportConfig(project: Project, choice: ExportChoice): ExportConfig {
  const size = sizeChoices(project.settings.canvasSize)[choice.size] ?? sizeChoices(project.settings.canvasSize)[0];
  const rate = rateChoices(project.settings.fps)[choice.rate] ?? rateChoices(project.settings.fps)[0];
  return { width: size.width, height: size.height, fps: rate.fps, format: choice.format, quality: choice.quality };
}

// The project's own jobs: the queue names each job after its project's id.
export function isJobOf(job: Pick<RenderJob, "id">, projectId: string): boolean {
  return job.id.startsWith(`render-${projectId}-`);
}

export function fileNameOf(path: string): string {
  return path.split(/[\\/]/).pop() || path;
}

// A running job's progress as first seen and as last heard, with the page's
// clock in ms.
export interface ProgressSample {
  at: number;
  progress: number;
}

// The seconds left by the rate since the first sample, once there is a rate
// to go by (2 % of the job or 2 s seen); else none.
export function secondsLeft(first: ProgressSample, last: ProgressSample): number | undefined {
  const done = last.progress - first.progress;
  const elapsed = (last.at - first.at) / 1000;
  if (!(done > 0) || (done < 0.02 && elapsed < 2) || !(elapsed > 0)) return undefined;
  return Math.max(0, ((1 - last.progress) * elapsed) / done);
}

export function leftText(seconds: number): string {
  if (seconds < 10) return "a few seconds left";
  if (seconds < 60) return `about ${Math.round(seconds / 5) * 5} s left`;
  const minutes = Math.floor(seconds / 60);
  const rest = Math.round((seconds - minutes * 60) / 10) * 10;
  if (minutes >= 10 || rest === 0) return `about ${Math.round(seconds / 60)} min left`;
  return rest === 60 ? `about ${minutes + 1} min left` : `about ${minutes} min ${rest} s left`;
}
