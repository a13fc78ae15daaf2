import { useEffect, useRef, useState } from "preact/hooks";
import { attempt, listen } from "../invoke";
import type { MediaAsset } from "../project";

// The long edge of the core's preview copies (generate_proxy's default).
export const PROXY_LONG_EDGE = 960;

// A clip larger than its preview copy would be gets one.
export function wantsPreviewCopy(asset: MediaAsset): boolean {
  return asset.type === "video" && !!asset.localPath && Math.max(asset.width ?? 0, asset.height ?? 0) > PROXY_LONG_EDGE;
}

export interface PreviewCopies {
  // Asset id to the copy the preview reads in place of the file.
  paths: Record<string, string>;
  // The copies being made: asset id to its name and share done (0 to 100).
  making: Record<string, { name: string; pct: number }>;
}

// Preview copies of the bin's large clips: each is asked for once (the core's
// job takes a copy made before again), and the paths the preview reads are
// the ones resolve_media_paths gives, read again whenever a copy is done. A
// copy that cannot be made leaves the preview on the file itself.
export function usePreviewCopies(assets: MediaAsset[]): PreviewCopies {
  const [paths, setPaths] = useState<Record<string, string>>({});
  const [making, setMaking] = useState<PreviewCopies["making"]>({});
  const asked = useRef(new Set<string>());
  const current = useRef(assets);
  current.current = assets;

  const resolve = async () => {
    const videos = current.current.filter((a) => a.type === "video" && a.localPath);
    if (videos.length === 0) return;
    const answer = await attempt("resolve_media_paths", { paths: [...new Set(videos.map((a) => a.localPath))], mode: "preview" });
    if (!answer.ok) return;
    const next: Record<string, string> = {};
    for (const a of videos) {
      const path = answer.value[a.localPath];
      if (typeof path === "string" && path && path !== a.localPath) next[a.id] = path;
    }
    setPaths((old) => (JSON.stringify(old) === JSON.stringify(next) ? old : next));
  };
  const finished = (sourcePath: string) =>
    setMaking((m) => {
      const ids = current.current.filter((a) => a.localPath === sourcePath).map((a) => a.id);
      if (!ids.some((id) => id in m)) return m;
      const rest = { ...m };
      for (const id of ids) delete rest[id];
      return rest;
    });

  useEffect(() => {
    const stops = [
      listen("proxy:progress", (e) =>
        setMaking((m) => {
          const ids = current.current.filter((a) => a.localPath === e.sourcePath && a.id in m).map((a) => a.id);
          if (ids.length === 0) return m;
          const next = { ...m };
          for (const id of ids) next[id] = { ...next[id], pct: Math.max(0, Math.min(100, (e.progress ?? 0) * 100)) };
          return next;
        })),
      listen("proxy:done", (e) => {
        finished(e.sourcePath);
        void resolve();
      }),
      listen("proxy:error", (e) => finished(e.sourcePath)),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);

  const videoKey = assets.filter((a) => a.type === "video").map((a) => `${a.id}:${a.localPath}:${a.width ?? ""}`).join("|");
  useEffect(() => {
    void resolve();
    for (const a of current.current) {
      if (!wantsPreviewCopy(a) || asked.current.has(a.id)) continue;
      asked.current.add(a.id);
      setMaking((m) => ({ ...m, [a.id]: { name: `Preview copy of ${a.name ?? a.id}`, pct: 0 } }));
      void attempt("generate_proxy", { sourcePath: a.localPath }).then((started) => {
        if (!started.ok) finished(a.localPath);
      });
    }
  }, [videoKey]);
  return { paths, making };
}
