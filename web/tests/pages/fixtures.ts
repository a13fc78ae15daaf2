// Projects and core answers the page tests share.
import type { Page } from "puppeteer-core";
import { newProject, type Project, type TimelineElement } from "../../src/project";
import type { Answers, Call } from "./harness";

export const clone = <T>(v: T): T => JSON.parse(JSON.stringify(v));

// A project with one clip on its main track, at fixed ids and times.
export function clipProject(name = "Harbour cut"): Project {
  let n = 0;
  const p = newProject(new Date("2026-05-01T10:00:00Z"), () => `00000000-0000-4000-8000-${String(++n).padStart(12, "0")}`);
  p.metadata.name = name;
  p.scenes[0].tracks.main.elements.push({
    id: "clip-1", type: "video", name: "Harbour", mediaId: "m1", startTime: 0, duration: 4_000_000, trimStart: 0, trimEnd: 0,
  });
  p.mediaAssets = [{ id: "m1", localPath: "/media/harbour.mp4", name: "harbour.mp4", type: "video", duration: 4, width: 1920, height: 1080 }];
  return p;
}

// The project with its main track's elements replaced.
export function withMain(project: Project, elements: TimelineElement[]): Project {
  const p = clone(project);
  p.scenes[0].tracks.main.elements = elements;
  return p;
}

export function mainClips(project: Project): TimelineElement[] {
  return clone(project.scenes[0].tracks.main.elements);
}

// An entry of load_project_media_index's answer as the core writes it.
export function indexEntry(id: string, name: string, type: string, localPath: string, extra: Record<string, unknown> = {}) {
  return { id, name, type, size: 9, lastModified: 1_797_489_446_208, ...extra, localPath };
}

export function editAnswer(project: Project, selected?: { trackId: string; elementId: string }) {
  return {
    value: {
      project,
      selection: { selectedElements: selected ? [selected] : [], selectedKeyframes: [], keyframeSelectionAnchor: null, selectedMaskPoints: null },
      createdSceneId: null, canUndo: false, canRedo: false,
    },
  };
}

// A preview frame answer: `width` x `height` of one colour.
export function frameAnswer(width = 1, height = 1, rgba: [number, number, number, number] = [0, 0, 0, 255]): string {
  const frame = Buffer.alloc(20 + width * height * 4);
  frame.writeUInt32LE(width, 0);
  frame.writeUInt32LE(height, 4);
  frame.writeUInt32LE(width * height * 4, 16);
  for (let i = 0; i < width * height; i++) frame.set(rgba, 20 + i * 4);
  return frame.toString("base64");
}

// A preview audio answer of 4096 stereo frames of `value`, status 1.
export function audioBlock(value: number): string {
  const buffer = new ArrayBuffer(36 + 4096 * 8);
  const view = new DataView(buffer);
  [44100, 2, 4096, 1].forEach((v, i) => view.setUint32(i * 4, v, true));
  view.setUint32(32, 1, true);
  for (let i = 0; i < 4096 * 2; i++) view.setFloat32(36 + i * 4, value, true);
  return Buffer.from(buffer).toString("base64");
}

// The queue's job ids start with the project's id.
export const JOB_ID = "render-00000000-0000-4000-8000-000000000002-1797489452-0";

// A render job as list_render_queue lists it and "render-queue:update" carries it.
export function jobView(status: string, progress: number, id = JOB_ID, outputPath = "/videos/harbour.mp4") {
  return {
    id, label: "Harbour cut", sceneId: null,
    config: { width: 1920, height: 1080, fps: { numerator: 30, denominator: 1 }, format: "mp4", quality: "high", videoCodec: null,
      exportWithAudio: false, audioWavPath: null, hdr: "none", masterDisplay: null, maxCll: null, maxFall: null, alpha: false,
      rateControl: "quality", bitrateKbps: null, crf: null, maxrateKbps: null, bufsizeKbps: null },
    outputPath, status, progress, frameIndex: Math.round(progress * 120), frameTotal: 120, bytesWritten: null,
    error: null, pipelineNote: null, enqueuedAt: 1_797_489_452, startedAt: 1_797_489_452, finishedAt: null,
  };
}

export const exportAnswers: Answers = {
  load_project_media_index: { value: [] },
  list_render_queue: { value: [] },
  "plugin:dialog|save": { value: "/videos/harbour.mp4" },
  enqueue_export: { value: [JOB_ID] },
  audio_preview_frame: { bytesBase64: audioBlock(0.25) },
  append_project_media_chunk: { value: "/data/projects/p/media/export-audio.wav" },
};

// Waits until the page made `count` calls of `name`.
export async function calledTimes(page: Page, name: string, count = 1): Promise<void> {
  await page.waitForFunction(
    (n, c) => (window as unknown as { __calls: { name: string }[] }).__calls.filter((x) => x.name === n).length >= c,
    { timeout: 15000 }, name, count);
}

// The edit commands of editor_apply_command calls, in order.
export function commandsOf(calls: Call[]): unknown[] {
  return calls.filter((c) => c.name === "editor_apply_command").map((c) => (c.args as { args: { command: unknown } }).args.command);
}

export function sentProjects(calls: Call[]): Project[] {
  return calls.filter((c) => c.name === "editor_apply_command").map((c) => (c.args as { args: { project: Project } }).args.project);
}

export const READ = { type: "batch", payload: { commands: [] } };

// editor_apply_command answering the project it was sent, as a command that
// changes nothing (the editor's own edits are read this way).
export const ECHO = {
  reply: "return { project: args.args.project, selection: { selectedElements: [] }, createdSceneId: null, canUndo: false, canRedo: false };",
};
