// The project media store's answers as the pages read them.
//
//   load_project_media_index     -> [ENTRY, ...] in name order
//
// An entry holds id, name, type, size, lastModified and localPath, and
// optional facts (mimeType, duration, width, ...).
import type { MediaAsset } from "./project";

export interface MediaIndexEntry {
  id: string;
  name: string;
  type: string;
  localPath: string;
  duration?: number;
  [field: string]: unknown;
}

// The entries of a load_project_media_index answer; anything but a list is
// the core answering another shape, reported rather than read as no media.
export function indexEntries(answer: unknown): MediaIndexEntry[] {
  if (!Array.isArray(answer)) throw new Error("The media index came back in an unknown shape.");
  return answer.filter(
    (e): e is MediaIndexEntry => !!e && typeof e === "object" && typeof e.id === "string" && typeof e.localPath === "string",
  );
}

export function assetOf(entry: MediaIndexEntry): MediaAsset {
  const asset: MediaAsset = { id: entry.id, localPath: entry.localPath, name: entry.name, type: entry.type };
  if (typeof entry.duration === "number") asset.duration = entry.duration;
  return asset;
}
