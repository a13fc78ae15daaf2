import { useRef, useState } from "preact/hooks";
import { TICKS_PER_SECOND, timecode, type Scene, type TimelineElement, type Track } from "../project";
import { InlineEdit } from "../ui/layout";
import { canHide, canMute, snapPoints, snapShift } from "./edits";

export interface Selection {
  trackId: string;
  elementId: string;
}

export interface TimelineProps {
  scene: Scene;
  fps: number;
  playhead: number;
  selection?: Selection;
  pxPerSecond: number;
  labelOf(element: TimelineElement): string;
  onZoom(pxPerSecond: number): void;
  onSelect(selection?: Selection): void;
  onSeek(ticks: number): void;
  onMove(track: Track, element: TimelineElement, targetTrack: Track, start: number): void;
  onTrim(track: Track, element: TimelineElement, trimStart: number, trimEnd: number): void;
  // Elements without a source length (titles, stills, graphics, effects)
  // take any length: their edges set the start and the duration.
  onResize(track: Track, element: TimelineElement, start: number, duration: number): void;
  onDropMedia(mediaId: string, track: Track, start: number): void;
  onRenameTrack(track: Track, name: string): void;
  onTrackFlag(track: Track, flag: "muted" | "hidden", on: boolean): void;
  onRemoveTrack(track: Track): void;
}

export const MIN_ZOOM = 10;
export const MAX_ZOOM = 400;
const HEADER_PX = 160;

// Kinds whose length is a source's: their edges trim it, up to its whole length.
export const hasSourceLength = (element: TimelineElement) => element.type === "video" || element.type === "audio";
// How near (in pixels) a dragged edge must come to snap.
const SNAP_PX = 8;

type Drag =
  | { mode: "move"; track: Track; element: TimelineElement; x0: number; delta: number; target: Track }
  | { mode: "trim-start" | "trim-end"; track: Track; element: TimelineElement; x0: number; delta: number };

// How far an edge drag moves the edge: a clip keeps at least one tick, does
// not start before 0, and a source's clip reaches no further than its source.
export function edgeShift(mode: "trim-start" | "trim-end", element: TimelineElement, delta: number): number {
  const sourced = hasSourceLength(element);
  if (mode === "trim-start") {
    const earliest = sourced ? Math.max(-(element.trimStart ?? 0), -element.startTime) : -element.startTime;
    return Math.max(earliest, Math.min(delta, element.duration - 1));
  }
  const latest = sourced ? element.trimEnd ?? 0 : Number.POSITIVE_INFINITY;
  return Math.max(-(element.duration - 1), Math.min(delta, latest));
}

// The tracks top to bottom: overlay tracks, the main track, audio tracks,
// then the graphic and effect lists when the project has them.
export function timelineTracks(scene: Scene): Track[] {
  const t = scene.tracks;
  return [...(t.overlay ?? []), t.main, ...(t.audio ?? []), ...(t.graphic ?? []), ...(t.effect ?? [])].filter(Boolean);
}

// The ruler's label step: the first of these seconds that leaves 60 px between labels.
function labelStep(pxPerSecond: number): number {
  return [1, 2, 5, 10, 15, 30, 60, 120, 300].find((s) => s * pxPerSecond >= 60) ?? 600;
}

function TrackHead(props: { track: Track; main: boolean } & Pick<TimelineProps, "onRenameTrack" | "onTrackFlag" | "onRemoveTrack">) {
  const [editing, setEditing] = useState(false);
  const { track } = props;
  if (editing) {
    return (
      <div class="track-head">
        <InlineEdit class="track-name-input" label="Track name" value={track.name}
          onDone={(name) => {
            setEditing(false);
            if (name?.trim() && name.trim() !== track.name) props.onRenameTrack(track, name);
          }} />
      </div>
    );
  }
  return (
    <div class="track-head">
      <span class="track-name" title="Double-click to rename" onDblClick={() => setEditing(true)}>{track.name}</span>
      {canMute(track.type) ? (
        <button type="button" class={track.muted ? "flag on" : "flag"} aria-pressed={track.muted ? "true" : "false"} title={track.muted ? "Unmute" : "Mute"}
          data-flag="muted" onClick={() => props.onTrackFlag(track, "muted", !track.muted)}>M</button>
      ) : null}
      {canHide(track.type) ? (
        <button type="button" class={track.hidden ? "flag on" : "flag"} aria-pressed={track.hidden ? "true" : "false"} title={track.hidden ? "Show" : "Hide"}
          data-flag="hidden" onClick={() => props.onTrackFlag(track, "hidden", !track.hidden)}>H</button>
      ) : null}
      {props.main ? null : (
        <button type="button" class="flag" title="Remove track" data-action="remove-track" onClick={() => props.onRemoveTrack(track)}>×</button>
      )}
    </div>
  );
}

// The scene's tracks with their clips. A clip moves by dragging its body
// (onto another track of its kind too) and trims by dragging an edge; edges
// snap to other clips' edges and to the playhead. The ruler seeks, onto a
// clip's edge when near one; Ctrl with the wheel, or the buttons, zoom. Edits
// are reported when the pointer is released.
export function Timeline(props: TimelineProps) {
  const tracks = timelineTracks(props.scene);
  const [drag, setDrag] = useState<Drag>();
  const lanes = useRef<HTMLDivElement>(null);
  const pps = props.pxPerSecond;
  const toPx = (ticks: number) => (ticks / TICKS_PER_SECOND) * pps;
  const toTicks = (px: number) => Math.round((px / pps) * TICKS_PER_SECOND);
  const end = Math.max(
    30 * TICKS_PER_SECOND,
    ...tracks.flatMap((t) => t.elements.map((e) => e.startTime + e.duration + 10 * TICKS_PER_SECOND)),
  );

  function trackAt(clientY: number): Track | undefined {
    const rows = lanes.current?.querySelectorAll<HTMLElement>("[data-track-id]") ?? [];
    for (const row of Array.from(rows)) {
      const r = row.getBoundingClientRect();
      if (clientY >= r.top && clientY < r.bottom) return tracks.find((t) => t.id === row.dataset.trackId);
    }
    return undefined;
  }

  function begin(e: PointerEvent, mode: Drag["mode"], track: Track, element: TimelineElement) {
    if (e.button !== 0) return;
    e.stopPropagation();
    e.preventDefault();
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    props.onSelect({ trackId: track.id, elementId: element.id });
    setDrag(mode === "move" ? { mode, track, element, x0: e.clientX, delta: 0, target: track } : { mode, track, element, x0: e.clientX, delta: 0 });
  }

  // The drag's shift in ticks, snapped when an edge comes near a snap point.
  function snapped(d: Drag, raw: number, free: boolean): number {
    if (free) return raw;
    const { element } = d;
    const edges = d.mode === "move"
      ? [element.startTime + raw, element.startTime + element.duration + raw]
      : d.mode === "trim-start" ? [element.startTime + raw] : [element.startTime + element.duration + raw];
    const shift = snapShift(edges, snapPoints(props.scene, element.id, props.playhead), toTicks(SNAP_PX));
    return raw + (shift ?? 0);
  }

  function moveTo(e: PointerEvent) {
    if (!drag) return;
    const raw = toTicks(e.clientX - drag.x0);
    const delta = snapped(drag, raw, e.altKey);
    if (drag.mode === "move") {
      const over = trackAt(e.clientY);
      const target = over && over.type === drag.track.type ? over : drag.target;
      setDrag({ ...drag, delta, target });
    } else {
      setDrag({ ...drag, delta });
    }
  }

  function finish() {
    if (!drag) return;
    const { delta, track, element } = drag;
    setDrag(undefined);
    if (drag.mode === "move") {
      if (delta !== 0 || drag.target.id !== track.id) props.onMove(track, element, drag.target, Math.max(0, element.startTime + delta));
      return;
    }
    const shift = edgeShift(drag.mode, element, delta);
    if (shift === 0) return;
    if (!hasSourceLength(element)) {
      if (drag.mode === "trim-start") props.onResize(track, element, element.startTime + shift, element.duration - shift);
      else props.onResize(track, element, element.startTime, element.duration + shift);
      return;
    }
    const trimStart = element.trimStart ?? 0;
    const trimEnd = element.trimEnd ?? 0;
    if (drag.mode === "trim-start") props.onTrim(track, element, trimStart + shift, trimEnd);
    else props.onTrim(track, element, trimStart, trimEnd - shift);
  }

  // A click on the ruler seeks there, onto a clip's edge when one is near
  // (Alt seeks exactly).
  function seekFrom(e: MouseEvent) {
    const rect = (e.currentTarget as HTMLElement).getBoundingClientRect();
    const at = Math.max(0, toTicks(e.clientX - rect.left));
    const shift = e.altKey ? undefined : snapShift([at], snapPoints(props.scene, "", 0), toTicks(SNAP_PX));
    props.onSeek(at + (shift ?? 0));
  }

  // Where a clip is drawn, with the drag's shift (bounded as the edit will be).
  function clipBox(track: Track, element: TimelineElement) {
    let left = toPx(element.startTime);
    let width = toPx(element.duration);
    if (drag && drag.element.id === element.id) {
      if (drag.mode === "move") left = toPx(Math.max(0, element.startTime + drag.delta));
      else if (drag.mode === "trim-start") {
        const shift = edgeShift(drag.mode, element, drag.delta);
        left += toPx(shift);
        width -= toPx(shift);
      } else width += toPx(edgeShift(drag.mode, element, drag.delta));
    }
    const hidden = drag?.mode === "move" && drag.element.id === element.id && drag.target.id !== track.id;
    return { left, width: Math.max(4, width), hidden };
  }

  const step = labelStep(pps);
  const seconds = Math.ceil(end / TICKS_PER_SECOND);
  const zoom = (factor: number) => props.onZoom(Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, Math.round(pps * factor))));
  return (
    <div class="timeline" onPointerMove={(e) => moveTo(e as PointerEvent)} onPointerUp={finish} onPointerCancel={() => setDrag(undefined)}
      onWheel={(e) => {
        if (!e.ctrlKey) return;
        e.preventDefault();
        zoom(e.deltaY < 0 ? 1.25 : 0.8);
      }}>
      <div class="timeline-scroll">
        <div class="ruler-row">
          <div class="track-head timecode">
            <span>{timecode(props.playhead, props.fps)}</span>
            <span class="zoom">
              <button type="button" class="flag" title="Zoom out" aria-label="Zoom out" disabled={pps <= MIN_ZOOM} onClick={() => zoom(0.8)}>−</button>
              <button type="button" class="flag" title="Zoom in" aria-label="Zoom in" disabled={pps >= MAX_ZOOM} onClick={() => zoom(1.25)}>+</button>
            </span>
          </div>
          <div class="ruler" style={{ width: `${toPx(end)}px` }} onClick={(e) => seekFrom(e as MouseEvent)} data-testid="ruler" data-px-per-second={pps}>
            {Array.from({ length: Math.floor(seconds / step) + 1 }, (_, i) => (
              <span class="tick" style={{ left: `${toPx(i * step * TICKS_PER_SECOND)}px` }}>{timecode(i * step * TICKS_PER_SECOND, props.fps).slice(0, 5)}</span>
            ))}
          </div>
        </div>
        <div class="lanes" ref={lanes}>
          {tracks.map((track) => (
            <div class={`lane ${track.type}${track.hidden ? " is-hidden" : ""}${track.muted ? " is-muted" : ""}`} data-track-id={track.id} data-track-kind={track.type} key={track.id}>
              <TrackHead track={track} main={track.id === props.scene.tracks.main.id} onRenameTrack={props.onRenameTrack}
                onTrackFlag={props.onTrackFlag} onRemoveTrack={props.onRemoveTrack} />
              <div
                class="lane-body"
                style={{ width: `${toPx(end)}px` }}
                onClick={(e) => {
                  if (e.target === e.currentTarget) props.onSelect(undefined);
                }}
                onDragOver={(e) => {
                  if (e.dataTransfer?.types.includes("application/x-zelvane-media")) e.preventDefault();
                }}
                onDrop={(e) => {
                  const mediaId = e.dataTransfer?.getData("application/x-zelvane-media");
                  if (!mediaId) return;
                  e.preventDefault();
                  e.stopPropagation();
                  const rect = (e.currentTarget as HTMLElement).getBoundingClientRect();
                  props.onDropMedia(mediaId, track, Math.max(0, toTicks(e.clientX - rect.left)));
                }}
              >
                {[...track.elements, ...(drag?.mode === "move" && drag.target.id === track.id && drag.track.id !== track.id ? [drag.element] : [])].map((element) => {
                  const box = clipBox(track, element);
                  if (box.hidden) return null;
                  const selected = props.selection?.elementId === element.id;
                  const label = props.labelOf(element);
                  return (
                    <div
                      key={element.id}
                      class={`clip ${element.type}${selected ? " selected" : ""}`}
                      data-element-id={element.id}
                      style={{ left: `${box.left}px`, width: `${box.width}px` }}
                      title={label}
                      onPointerDown={(e) => begin(e as PointerEvent, "move", track, element)}
                    >
                      <span class="handle start" data-handle="start" onPointerDown={(e) => begin(e as PointerEvent, "trim-start", track, element)} />
                      <span class="label">{label}</span>
                      <span class="handle end" data-handle="end" onPointerDown={(e) => begin(e as PointerEvent, "trim-end", track, element)} />
                    </div>
                  );
                })}
              </div>
            </div>
          ))}
          <div class="playhead" style={{ left: `${HEADER_PX + toPx(props.playhead)}px` }} />
        </div>
      </div>
    </div>
  );
}
