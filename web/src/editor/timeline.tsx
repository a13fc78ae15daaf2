import { useRef, useState } from "preact/hooks";
import { sceneTracks, TICKS_PER_SECOND, timecode, type Scene, type TimelineElement, type Track } from "../project";

export interface Selection {
  trackId: string;
  elementId: string;
}

export interface TimelineProps {
  scene: Scene;
  fps: number;
  playhead: number;
  selection?: Selection;
  onSelect(selection?: Selection): void;
  onSeek(ticks: number): void;
  onMove(track: Track, element: TimelineElement, targetTrack: Track, start: number): void;
  onTrim(track: Track, element: TimelineElement, trimStart: number, trimEnd: number): void;
  onDropMedia(mediaId: string, track: Track, start: number): void;
}

const PX_PER_SECOND = 80;
const HEADER_PX = 120;

const toPx = (ticks: number) => (ticks / TICKS_PER_SECOND) * PX_PER_SECOND;
const toTicks = (px: number) => Math.round((px / PX_PER_SECOND) * TICKS_PER_SECOND);

type Drag =
  | { mode: "move"; track: Track; element: TimelineElement; x0: number; dx: number; target: Track }
  | { mode: "trim-start" | "trim-end"; track: Track; element: TimelineElement; x0: number; dx: number };

// The scene's tracks with their clips. A clip moves by dragging its body
// (onto another track of the same kind too) and trims by dragging an edge;
// the ruler seeks. Edits are reported when the pointer is released.
export function Timeline(props: TimelineProps) {
  const tracks = sceneTracks(props.scene);
  const [drag, setDrag] = useState<Drag>();
  const lanes = useRef<HTMLDivElement>(null);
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
    e.stopPropagation();
    e.preventDefault();
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    props.onSelect({ trackId: track.id, elementId: element.id });
    setDrag(mode === "move" ? { mode, track, element, x0: e.clientX, dx: 0, target: track } : { mode, track, element, x0: e.clientX, dx: 0 });
  }

  function moveTo(e: PointerEvent) {
    if (!drag) return;
    const dx = e.clientX - drag.x0;
    if (drag.mode === "move") {
      const over = trackAt(e.clientY);
      const target = over && (over.type === "audio") === (drag.track.type === "audio") ? over : drag.target;
      setDrag({ ...drag, dx, target });
    } else {
      setDrag({ ...drag, dx });
    }
  }

  function finish() {
    if (!drag) return;
    const delta = toTicks(drag.dx);
    setDrag(undefined);
    const { track, element } = drag;
    if (drag.mode === "move") {
      if (delta !== 0 || drag.target.id !== track.id) props.onMove(track, element, drag.target, Math.max(0, element.startTime + delta));
    } else if (delta !== 0) {
      const trimStart = element.trimStart ?? 0;
      const trimEnd = element.trimEnd ?? 0;
      if (drag.mode === "trim-start") {
        const shift = Math.max(-trimStart, Math.min(delta, element.duration - 1));
        props.onTrim(track, element, trimStart + shift, trimEnd);
      } else {
        const shift = Math.max(-(element.duration - 1), Math.min(delta, trimEnd));
        props.onTrim(track, element, trimStart, trimEnd - shift);
      }
    }
  }

  function seekFrom(e: MouseEvent) {
    const rect = (e.currentTarget as HTMLElement).getBoundingClientRect();
    props.onSeek(Math.max(0, toTicks(e.clientX - rect.left)));
  }

  function clipBox(track: Track, element: TimelineElement) {
    let left = toPx(element.startTime);
    let width = toPx(element.duration);
    if (drag && drag.element.id === element.id) {
      if (drag.mode === "move") left += drag.dx;
      else if (drag.mode === "trim-start") {
        left += drag.dx;
        width -= drag.dx;
      } else width += drag.dx;
    }
    const hidden = drag?.mode === "move" && drag.element.id === element.id && drag.target.id !== track.id;
    return { left, width: Math.max(4, width), hidden };
  }

  const seconds = Math.ceil(end / TICKS_PER_SECOND);
  return (
    <div class="timeline" onPointerMove={(e) => moveTo(e as PointerEvent)} onPointerUp={finish} onPointerCancel={() => setDrag(undefined)}>
      <div class="timeline-scroll">
        <div class="ruler-row">
          <div class="track-head">{timecode(props.playhead, props.fps)}</div>
          <div class="ruler" style={{ width: `${toPx(end)}px` }} onClick={(e) => seekFrom(e as MouseEvent)} data-testid="ruler">
            {Array.from({ length: seconds + 1 }, (_, s) =>
              s % 5 === 0 ? <span class="tick" style={{ left: `${s * PX_PER_SECOND}px` }}>{timecode(s * TICKS_PER_SECOND, props.fps).slice(0, 5)}</span> : null,
            )}
          </div>
        </div>
        <div class="lanes" ref={lanes}>
          {tracks.map((track) => (
            <div class={`lane ${track.type}`} data-track-id={track.id} key={track.id}>
              <div class="track-head">{track.name}</div>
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
                  const rect = (e.currentTarget as HTMLElement).getBoundingClientRect();
                  props.onDropMedia(mediaId, track, Math.max(0, toTicks(e.clientX - rect.left)));
                }}
              >
                {[...track.elements, ...(drag?.mode === "move" && drag.target.id === track.id && drag.track.id !== track.id ? [drag.element] : [])].map((element) => {
                  const box = clipBox(track, element);
                  if (box.hidden) return null;
                  const selected = props.selection?.elementId === element.id;
                  return (
                    <div
                      key={element.id}
                      class={selected ? "clip selected" : "clip"}
                      data-element-id={element.id}
                      style={{ left: `${box.left}px`, width: `${box.width}px` }}
                      onPointerDown={(e) => begin(e as PointerEvent, "move", track, element)}
                    >
                      <span class="handle start" data-handle="start" onPointerDown={(e) => begin(e as PointerEvent, "trim-start", track, element)} />
                      <span class="label">{element.name || element.type}</span>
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
