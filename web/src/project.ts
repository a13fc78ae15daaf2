// The project document as the interface holds it. The core reads and edits
// it; the page keeps it (store.ts) and hands it over whole. Times are ticks:
// microseconds, signed integers.

export const TICKS_PER_SECOND = 1_000_000;

export interface TimelineElement {
  id: string;
  type: string;
  name?: string;
  mediaId?: string;
  startTime: number;
  duration: number;
  trimStart?: number;
  trimEnd?: number;
  [key: string]: unknown;
}

export interface Track {
  type: string;
  id: string;
  name: string;
  elements: TimelineElement[];
  muted?: boolean;
  hidden?: boolean;
}

export interface Scene {
  id: string;
  name: string;
  isMain?: boolean;
  tracks: { overlay: Track[]; main: Track; audio?: Track[]; graphic?: Track[]; effect?: Track[] };
  bookmarks?: unknown[];
  createdAt?: string;
  updatedAt?: string;
}

// A file of the bin: the store's path and the facts the probe read (length
// in seconds, picture size and rate, whether it sounds) and its size in bytes.
export interface MediaAsset {
  id: string;
  localPath: string;
  name?: string;
  type?: string;
  duration?: number;
  width?: number;
  height?: number;
  fps?: number;
  hasAudio?: boolean;
  size?: number;
}

export interface Project {
  metadata: { id: string; name: string; duration: number; createdAt?: string; updatedAt?: string; [k: string]: unknown };
  scenes: Scene[];
  currentSceneId: string;
  settings: {
    fps: { numerator: number; denominator: number };
    canvasSize: { width: number; height: number };
    background: unknown;
    [k: string]: unknown;
  };
  version?: number;
  mediaAssets?: MediaAsset[];
  [k: string]: unknown;
}

export type EditorCommand = { type: string; payload: unknown };

export function newId(): string {
  return crypto.randomUUID();
}

// A new, empty project: 1920 × 1080 at 30/1, one main scene with an empty
// main track.
export function newProject(now: Date = new Date(), id: () => string = newId): Project {
  const stamp = now.toISOString();
  const sceneId = id();
  return {
    metadata: { id: id(), name: "Untitled project", duration: 0, createdAt: stamp, updatedAt: stamp },
    scenes: [
      {
        id: sceneId,
        name: "Main scene",
        isMain: true,
        tracks: {
          overlay: [],
          main: { type: "video", id: id(), name: "Main track", elements: [], muted: false, hidden: false },
          audio: [],
        },
        bookmarks: [],
        createdAt: stamp,
        updatedAt: stamp,
      },
    ],
    currentSceneId: sceneId,
    settings: {
      fps: { numerator: 30, denominator: 1 },
      canvasSize: { width: 1920, height: 1080 },
      background: { type: "color", color: "#000000" },
    },
    version: 3,
    mediaAssets: [],
  };
}

export function currentScene(project: Project): Scene | undefined {
  return project.scenes.find((s) => s.id === project.currentSceneId) ?? project.scenes[0];
}

// The scene's tracks top to bottom: overlays, the main track, then audio.
export function sceneTracks(scene: Scene): Track[] {
  return [...(scene.tracks.overlay ?? []), scene.tracks.main, ...(scene.tracks.audio ?? [])].filter(Boolean);
}

export function findElement(project: Project, elementId: string): { track: Track; element: TimelineElement } | undefined {
  const scene = currentScene(project);
  if (!scene) return undefined;
  for (const track of sceneTracks(scene)) {
    const element = track.elements.find((e) => e.id === elementId);
    if (element) return { track, element };
  }
  return undefined;
}

export function projectEnd(project: Project): number {
  const scene = currentScene(project);
  if (!scene) return 0;
  let end = 0;
  for (const track of sceneTracks(scene)) {
    for (const e of track.elements) end = Math.max(end, e.startTime + e.duration);
  }
  return end;
}

export function frameTicks(project: Project): number {
  const { numerator, denominator } = project.settings.fps;
  return Math.round((TICKS_PER_SECOND * denominator) / Math.max(1, numerator));
}

// The media paths the preview and export resolve media ids through.
export function mediaPaths(project: Project): Record<string, string> {
  const paths: Record<string, string> = {};
  for (const asset of project.mediaAssets ?? []) paths[asset.id] = asset.localPath;
  return paths;
}

export function timecode(ticks: number, fps = 30): string {
  const sign = ticks < 0 ? "-" : "";
  const total = Math.abs(ticks);
  const seconds = Math.floor(total / TICKS_PER_SECOND);
  const frames = Math.floor(((total % TICKS_PER_SECOND) * fps) / TICKS_PER_SECOND);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${sign}${two(Math.floor(seconds / 60))}:${two(seconds % 60)}:${two(frames)}`;
}

// ---- editor commands the editor sends ---------------------------------------

export function splitCommand(trackId: string, elementId: string, at: number): EditorCommand {
  return { type: "splitElements", payload: { elements: [{ trackId, elementId }], splitTime: Math.round(at) } };
}

export function deleteCommand(trackId: string, elementId: string): EditorCommand {
  return { type: "deleteElements", payload: { elements: [{ trackId, elementId }] } };
}

export function moveCommand(sourceTrackId: string, targetTrackId: string, elementId: string, start: number): EditorCommand {
  return {
    type: "moveElements",
    payload: { moves: [{ sourceTrackId, targetTrackId, elementId, newStartTime: Math.max(0, Math.round(start)) }] },
  };
}

// A trim keeps the source where it is: trimming the start moves the start and
// shortens the clip by the same amount.
export function trimCommand(trackId: string, element: TimelineElement, trimStart: number, trimEnd: number): EditorCommand {
  const oldStart = element.trimStart ?? 0;
  const oldEnd = element.trimEnd ?? 0;
  const startShift = Math.round(trimStart - oldStart);
  const endShift = Math.round(trimEnd - oldEnd);
  return {
    type: "trimElement",
    payload: {
      trackId,
      elementId: element.id,
      trimStart: Math.round(trimStart),
      trimEnd: Math.round(trimEnd),
      startTime: element.startTime + startShift,
      duration: Math.max(1, element.duration - startShift - endShift),
    },
  };
}

export function insertMediaCommand(kind: "video" | "image" | "audio", mediaId: string, start: number, duration?: number): EditorCommand {
  const element: Record<string, unknown> = { type: kind, startTime: Math.max(0, Math.round(start)), mediaId };
  if (duration !== undefined && duration > 0) element.duration = Math.round(duration);
  return {
    type: "insertElement",
    payload: { element, placement: { mode: "auto", track_type: kind === "audio" ? "audio" : "video" } },
  };
}
