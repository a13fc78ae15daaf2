import { useEffect, useRef, useState } from "preact/hooks";
import type { RenderFrameArgs } from "../commands";
import { attempt } from "../invoke";
import { factsLine } from "../media";
import { TICKS_PER_SECOND, type MediaAsset, type Project } from "../project";
import { Progress } from "../ui/layout";
import { readPreviewFrame } from "./preview";

export type Thumb = { width: number; height: number; pixels: Uint8ClampedArray<ArrayBuffer> };

const THUMB_WIDTH = 160;
const THUMB_PROJECT = "bin-thumbnails";

// A project of the one picture a thumbnail shows, on a small canvas of the
// picture's shape.
export function thumbnailProject(asset: MediaAsset): Project {
  const w = asset.width && asset.height ? asset.width : 16;
  const h = asset.width && asset.height ? asset.height : 9;
  const width = THUMB_WIDTH;
  const height = Math.max(2, Math.min(THUMB_WIDTH, Math.round((THUMB_WIDTH * h) / w / 2) * 2));
  const length = Math.max(1, Math.round((asset.duration ?? 5) * TICKS_PER_SECOND));
  return {
    metadata: { id: THUMB_PROJECT, name: "", duration: length },
    scenes: [{
      id: "thumb", name: "Thumbnail", isMain: true,
      tracks: {
        overlay: [],
        main: { type: "video", id: "thumb-track", name: "Main track", muted: true, hidden: false, elements: [
          { id: "thumb-clip", type: asset.type === "image" ? "image" : "video", name: asset.name ?? "", mediaId: asset.id, startTime: 0, duration: length, trimStart: 0, trimEnd: 0 },
        ] },
        audio: [],
      },
    }],
    currentSceneId: "thumb",
    settings: { fps: { numerator: 30, denominator: 1 }, canvasSize: { width, height }, background: { type: "color", color: "#000000" } },
    version: 3,
  };
}

// The moment a clip's thumbnail shows: a second in, or its middle when shorter.
export function thumbnailTime(asset: MediaAsset): number {
  if (asset.type !== "video") return 0;
  const length = (asset.duration ?? 0) * TICKS_PER_SECOND;
  return Math.round(Math.min(TICKS_PER_SECOND, length / 2));
}

// Thumbnails drawn by the core's renderer, one at a time, for the pictures
// and clips of the bin whose size is known. A picture that cannot be drawn
// keeps its kind's mark.
export function useThumbnails(assets: MediaAsset[]): Record<string, Thumb> {
  const [thumbs, setThumbs] = useState<Record<string, Thumb>>({});
  const asked = useRef(new Set<string>());
  const queue = useRef<Promise<void>>(Promise.resolve());
  const revision = useRef(0);
  useEffect(() => {
    for (const asset of assets) {
      if (asked.current.has(asset.id) || (asset.type !== "video" && asset.type !== "image") || !asset.width) continue;
      asked.current.add(asset.id);
      queue.current = queue.current.then(async () => {
        if (!(await attempt("render_init")).ok) return;
        revision.current += 1;
        const args: RenderFrameArgs = {
          projectId: THUMB_PROJECT, project: thumbnailProject(asset), projectRevision: revision.current,
          mediaPaths: { [asset.id]: asset.localPath }, mediaPathsRevision: revision.current,
          mediaTimeTicks: thumbnailTime(asset), forcePixels: true,
        };
        const answer = await attempt("render_frame", { args });
        if (!answer.ok) return;
        try {
          const frame = readPreviewFrame(answer.value);
          const pixels = frame.pixels;
          if (pixels) setThumbs((t) => ({ ...t, [asset.id]: { width: frame.width, height: frame.height, pixels } }));
        } catch {
          // An answer of another shape leaves the mark.
        }
      });
    }
  }, [assets]);
  return thumbs;
}

function ThumbView(props: { thumb?: Thumb; kind?: string }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const c = canvas.current;
    const t = props.thumb;
    if (!c || !t) return;
    c.width = t.width;
    c.height = t.height;
    c.getContext("2d")?.putImageData(new ImageData(t.pixels, t.width, t.height), 0, 0);
  }, [props.thumb]);
  if (props.thumb) return <canvas ref={canvas} class="thumb" aria-hidden="true" />;
  return <span class={`thumb mark ${props.kind ?? "other"}`} aria-hidden="true">{props.kind === "audio" ? "♪" : props.kind === "image" ? "▣" : "▶"}</span>;
}

export interface BinProps {
  assets: MediaAsset[];
  thumbs: Record<string, Thumb>;
  uploads: Record<string, { name: string; pct: number }>;
  onImport(): void;
  onFiles(files: FileList): void;
  onInsert(asset: MediaAsset): void;
}

// The project's media: each file with its thumbnail (or its kind's mark),
// name, size, length and bytes. Double-click places it at the playhead; a
// drag places it where it is dropped.
export function Bin(props: BinProps) {
  return (
    <section class="panel bin">
      <h2>Media</h2>
      <div class="bin-actions">
        <button type="button" onClick={props.onImport}>Import…</button>
        <label class="button file-pick">
          Add files
          <input type="file" multiple onChange={(e) => { const f = (e.currentTarget as HTMLInputElement).files; if (f) props.onFiles(f); }} />
        </label>
      </div>
      {Object.entries(props.uploads).map(([k, u]) => (
        <Progress key={k} value={u.pct} label={u.name} />
      ))}
      {props.assets.length === 0 ? <p class="muted">Drag files here to add them.</p> : null}
      <ul class="assets">
        {props.assets.map((a) => (
          <li
            key={a.id}
            draggable
            data-asset-id={a.id}
            onDragStart={(e) => e.dataTransfer?.setData("application/x-zelvane-media", a.id)}
            onDblClick={() => props.onInsert(a)}
            title="Drag onto a track, or double-click to add at the playhead"
          >
            <ThumbView thumb={props.thumbs[a.id]} kind={a.type} />
            <span class="asset-text">
              <span class="name">{a.name ?? a.id}</span>
              <span class="facts muted">{factsLine(a)}</span>
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}
