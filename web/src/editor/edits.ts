// The editor's own edits, which no core command makes: tracks of every kind
// added, removed, renamed, muted and hidden, sound placed on audio tracks,
// a title's text and look, a clip's label. Each takes a project and answers
// a new one, leaving the given one as it was; the core then reads the result
// (an empty batch) before the page keeps it.
//
// And the editor's command builders for what spans several elements: split
// at the playhead, ripple delete.
import {
  currentScene, sceneTracks, TICKS_PER_SECOND, type EditorCommand, type MediaAsset, type Project, type Scene,
  type TimelineElement, type Track,
} from "../project";

export type TrackKind = "video" | "audio" | "text" | "graphic" | "effect";

export const TRACK_KINDS: readonly { kind: TrackKind; label: string }[] = [
  { kind: "video", label: "Video track" },
  { kind: "audio", label: "Audio track" },
  { kind: "text", label: "Text track" },
  { kind: "graphic", label: "Graphic track" },
  { kind: "effect", label: "Effect track" },
];

// What a still or a title lasts when placed.
export const DEFAULT_STILL_TICKS = 5 * TICKS_PER_SECOND;

// Whether a track kind has the mute switch, and whether it has the hide switch.
export const canMute = (kind: string) => kind === "video" || kind === "audio";
export const canHide = (kind: string) => kind !== "audio";

// The scene of the project with `change` applied to a copy of its tracks.
function withTracks(project: Project, change: (tracks: Scene["tracks"]) => Scene["tracks"]): Project {
  const scene = currentScene(project);
  if (!scene) throw new Error("This project has no scene to edit.");
  const copy = structuredClone(scene.tracks);
  const next = { ...scene, tracks: change(copy) };
  return { ...project, scenes: project.scenes.map((s) => (s.id === scene.id ? next : s)) };
}

// Every list of tracks of a scene with the main track, for finding one.
function eachList(tracks: Scene["tracks"]): Track[][] {
  return [tracks.overlay ?? [], [tracks.main], tracks.audio ?? [], tracks.graphic ?? [], tracks.effect ?? []];
}

function findTrack(tracks: Scene["tracks"], trackId: string): Track {
  for (const list of eachList(tracks)) {
    const found = list.find((t) => t.id === trackId);
    if (found) return found;
  }
  throw new Error("That track is no longer in the project.");
}

// A new empty track: a sound track goes below the others, any other kind on
// top of the picture (the first overlay track), as the core places new tracks.
export function addTrack(project: Project, kind: TrackKind, id: string): { project: Project; trackId: string } {
  const label = TRACK_KINDS.find((k) => k.kind === kind)?.label ?? "Track";
  const track: Track = { type: kind, id, name: label, elements: [] };
  if (canMute(kind)) track.muted = false;
  if (canHide(kind)) track.hidden = false;
  const next = withTracks(project, (tracks) => {
    if (kind === "audio") tracks.audio = [...(tracks.audio ?? []), track];
    else tracks.overlay = [track, ...(tracks.overlay ?? [])];
    return tracks;
  });
  return { project: next, trackId: id };
}

// Removes a track with its clips; the main track stays.
export function removeTrack(project: Project, trackId: string): Project {
  return withTracks(project, (tracks) => {
    if (tracks.main.id === trackId) throw new Error("The main track cannot be removed.");
    findTrack(tracks, trackId);
    const drop = (list?: Track[]) => list?.filter((t) => t.id !== trackId);
    return { ...tracks, overlay: drop(tracks.overlay) ?? [], audio: drop(tracks.audio), graphic: drop(tracks.graphic), effect: drop(tracks.effect) };
  });
}

export function renameTrack(project: Project, trackId: string, name: string): Project {
  const clean = name.trim();
  if (!clean) throw new Error("A track needs a name.");
  return withTracks(project, (tracks) => {
    findTrack(tracks, trackId).name = clean;
    return tracks;
  });
}

export function setTrackFlag(project: Project, trackId: string, flag: "muted" | "hidden", on: boolean): Project {
  return withTracks(project, (tracks) => {
    const track = findTrack(tracks, trackId);
    if (flag === "muted" ? !canMute(track.type) : !canHide(track.type)) {
      throw new Error(`A ${track.type} track cannot be ${flag === "muted" ? "muted" : "hidden"}.`);
    }
    track[flag] = on;
    return tracks;
  });
}

const overlaps = (e: TimelineElement, start: number, duration: number) => start < e.startTime + e.duration && e.startTime < start + duration;

// The first audio track with room for the span, or none.
export function freeAudioTrack(project: Project, start: number, duration: number): Track | undefined {
  const scene = currentScene(project);
  return scene?.tracks.audio?.find((t) => t.elements.every((e) => !overlaps(e, start, duration)));
}

// A sound file as an audio element on an audio track, its whole length from
// `start`: trimmable, never longer than the file.
export function placeAudio(project: Project, trackId: string, asset: MediaAsset, start: number, durationTicks: number, id: string): Project {
  if (!(durationTicks > 0)) throw new Error(`${asset.name ?? "This file"} has no length to place.`);
  return withTracks(project, (tracks) => {
    const track = findTrack(tracks, trackId);
    if (track.type !== "audio") throw new Error("Sound goes on an audio track.");
    const startTime = Math.max(0, Math.round(start));
    const duration = Math.round(durationTicks);
    if (track.elements.some((e) => overlaps(e, startTime, duration))) throw new Error(`There is no room on ${track.name} there.`);
    const element: TimelineElement = {
      id, type: "audio", name: asset.name ?? "Sound", mediaId: asset.id, sourceType: "upload", startTime, duration,
      trimStart: 0, trimEnd: 0, sourceDuration: duration, hidden: false, params: {},
    };
    track.elements = [...track.elements, element].sort((a, b) => a.startTime - b.startTime);
    return tracks;
  });
}

// ---- titles --------------------------------------------------------------

// A title's look as the renderer reads it: the text, its size in 90ths of
// the picture's height, its colour, and its place as an offset in canvas
// pixels from the centre.
export interface TitleLook {
  content: string;
  fontSize: number;
  color: string;
  x: number;
  y: number;
}

export const DEFAULT_TITLE: TitleLook = { content: "Title", fontSize: 8, color: "#ffffff", x: 0, y: 0 };

const num = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

export function titleLook(element: TimelineElement): TitleLook {
  const p = (element.params ?? {}) as Record<string, unknown>;
  return {
    content: typeof p.content === "string" ? p.content : "",
    fontSize: num(p.fontSize, 15),
    color: typeof p.color === "string" ? p.color : "#ffffff",
    x: num(p["transform.positionX"], 0),
    y: num(p["transform.positionY"], 0),
  };
}

export function titleStyle(look: TitleLook): Record<string, unknown> {
  return { fontSize: look.fontSize, color: look.color, "transform.positionX": look.x, "transform.positionY": look.y };
}

// The core's addText: the title on the first text track with room (a new one
// when none has).
export function addTitleCommand(look: TitleLook, start: number, duration = DEFAULT_STILL_TICKS): EditorCommand {
  return {
    type: "addText",
    payload: { startTime: Math.max(0, Math.round(start)), duration: Math.round(duration), content: look.content, style: titleStyle(look) },
  };
}

export function setTitleLook(project: Project, trackId: string, elementId: string, look: TitleLook): Project {
  if (!look.content.trim()) throw new Error("A title needs some text.");
  if (!(look.fontSize > 0)) throw new Error("A title's size must be above 0.");
  return withElement(project, trackId, elementId, (e) => {
    if (e.type !== "text") throw new Error("Only a title has text to change.");
    e.params = { ...((e.params ?? {}) as Record<string, unknown>), content: look.content, ...titleStyle(look) };
    e.name = look.content.split("\n")[0].slice(0, 40);
  });
}

export function renameElement(project: Project, trackId: string, elementId: string, name: string): Project {
  return withElement(project, trackId, elementId, (e) => {
    e.name = name;
  });
}

function withElement(project: Project, trackId: string, elementId: string, change: (e: TimelineElement) => void): Project {
  return withTracks(project, (tracks) => {
    const element = findTrack(tracks, trackId).elements.find((e) => e.id === elementId);
    if (!element) throw new Error("That clip is no longer on the timeline.");
    change(element);
    return tracks;
  });
}

// ---- commands over several elements ----------------------------------------

// The clips a split at `at` cuts: those of the track when one is given, else
// of every track, that run across `at` (not at their very edges).
export function splitTargets(scene: Scene, at: number, trackId?: string): { trackId: string; elementId: string }[] {
  const tracks = sceneTracks(scene).concat(scene.tracks.graphic ?? [], scene.tracks.effect ?? []);
  return tracks
    .filter((t) => trackId === undefined || t.id === trackId)
    .flatMap((t) => t.elements.filter((e) => e.startTime < at && at < e.startTime + e.duration).map((e) => ({ trackId: t.id, elementId: e.id })));
}

export function splitAtCommand(targets: { trackId: string; elementId: string }[], at: number): EditorCommand {
  return { type: "splitElements", payload: { elements: targets, splitTime: Math.round(at) } };
}

// Ripple delete: the clip goes and every later clip of its track moves left
// by its length, in one step.
export function rippleDeleteCommand(track: Track, element: TimelineElement): EditorCommand {
  const later = track.elements.filter((e) => e.id !== element.id && e.startTime >= element.startTime + element.duration);
  const commands: EditorCommand[] = [{ type: "deleteElements", payload: { elements: [{ trackId: track.id, elementId: element.id }] } }];
  if (later.length > 0) {
    commands.push({
      type: "moveElements",
      payload: {
        moves: later.map((e) => ({ sourceTrackId: track.id, targetTrackId: track.id, elementId: e.id, newStartTime: e.startTime - element.duration })),
      },
    });
  }
  return commands.length === 1 ? commands[0] : { type: "batch", payload: { commands } };
}

// ---- snapping ----------------------------------------------------------------

// The times a dragged edge snaps to: every other clip's edges and the playhead.
export function snapPoints(scene: Scene, exceptId: string, playhead: number): number[] {
  const points = [0, playhead];
  for (const t of sceneTracks(scene)) {
    for (const e of t.elements) if (e.id !== exceptId) points.push(e.startTime, e.startTime + e.duration);
  }
  return points;
}

// The shift that puts the nearest of `edges` on a snap point, when one is
// within `reach` ticks; else none.
export function snapShift(edges: number[], points: number[], reach: number): number | undefined {
  let best: number | undefined;
  for (const edge of edges) {
    for (const point of points) {
      const shift = point - edge;
      if (Math.abs(shift) <= reach && (best === undefined || Math.abs(shift) < Math.abs(best))) best = shift;
    }
  }
  return best;
}

// ---- what changed ------------------------------------------------------------

function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const list = b as unknown[];
    return a.length === list.length && a.every((v, i) => sameJson(v, list[i]));
  }
  const ka = Object.keys(a).filter((k) => (a as Record<string, unknown>)[k] !== undefined);
  const kb = Object.keys(b).filter((k) => (b as Record<string, unknown>)[k] !== undefined);
  return ka.length === kb.length && ka.every((k) => sameJson((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

// Whether an edit changed what the project holds (its scenes, the scene
// shown, its settings, its name and other facts but the change time),
// whatever the order of its keys.
export function sameEdit(before: Project, after: Project): boolean {
  const facts = (p: Project) => ({ ...p.metadata, updatedAt: undefined });
  return sameJson(before.scenes, after.scenes) && before.currentSceneId === after.currentSceneId &&
    sameJson(before.settings, after.settings) && sameJson(facts(before), facts(after));
}
