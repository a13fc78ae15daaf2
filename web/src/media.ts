// The project media store's answers as the pages read them.
//
//   load_project_media_index     -> [ENTRY, ...] in name order
//   finalize_project_media_file  -> "PATH" of the stored file
//
// An entry holds id, name, type, size, lastModified and localPath, and
// optional facts (mimeType, duration, width, ...). For an upload finalized
// without metadata the index stores the file name as given, the kind of the
// stored file's extension as its type and the path; the bin shows the same.
import type { MediaIndexEntry } from "./commands";
import type { MediaAsset } from "./project";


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

// The extension the store gives the file: the name's last "." part, trimmed
// and lower-cased, when it is at most 8 letters or digits (an empty one
// included); else the one of a known media type; else none.
const MIME_EXTENSIONS: Record<string, string> = {
  "video/mp4": "mp4", "video/webm": "webm", "video/quicktime": "mov", "audio/mp3": "mp3", "audio/mpeg": "mp3",
  "audio/wav": "wav", "audio/x-wav": "wav", "audio/aac": "aac", "audio/mp4": "m4a", "image/png": "png",
  "image/jpg": "jpg", "image/jpeg": "jpg", "image/webp": "webp",
};

export function storedExtension(fileName: string, mimeType: string): string {
  const dot = fileName.lastIndexOf(".");
  if (dot >= 0) {
    const tail = fileName.slice(dot + 1).trim().toLowerCase();
    if (tail.length <= 8 && /^[a-z0-9]*$/.test(tail)) return tail;
  }
  return MIME_EXTENSIONS[mimeType.toLowerCase()] ?? "";
}

const KINDS: [string, string[]][] = [
  ["video", ["mp4", "mov", "mkv", "avi", "m4v", "webm"]],
  ["audio", ["mp3", "wav", "aac", "m4a", "ogg", "flac"]],
  ["image", ["png", "jpg", "jpeg", "gif", "bmp", "svg", "webp"]],
];

// The type the index stores for an extension: video, audio, image or other.
export function storedKind(extension: string): string {
  return KINDS.find(([, extensions]) => extensions.includes(extension))?.[0] ?? "other";
}

// What the page learnt of a file before storing it (media-probe.ts): the
// length of a video or a sound in seconds, a picture's size.
export interface MediaFacts {
  duration?: number;
  width?: number;
  height?: number;
}

// The index entry an upload is finalized with when the page knows facts of
// the file (the core sets its id, path and size itself); none when it knows
// nothing, and the core then stores the name, the kind and the type alone.
export function uploadMetadata(
  target: { assetId: string; fileName: string; mimeType: string },
  size: number,
  facts: MediaFacts,
  now: number,
): MediaIndexEntry | undefined {
  if (facts.duration === undefined && facts.width === undefined && facts.height === undefined) return undefined;
  const entry: MediaIndexEntry = {
    id: target.assetId,
    name: target.fileName,
    type: storedKind(storedExtension(target.fileName, target.mimeType)),
    size,
    lastModified: now,
    localPath: "",
  };
  if (target.mimeType) entry.mimeType = target.mimeType;
  if (facts.duration !== undefined) entry.duration = facts.duration;
  if (facts.width !== undefined) entry.width = facts.width;
  if (facts.height !== undefined) entry.height = facts.height;
  return entry;
}

// The bin's asset of a finalized upload: what the index now holds for it.
export function uploadedAsset(target: { assetId: string; fileName: string; mimeType: string }, localPath: string, facts: MediaFacts = {}): MediaAsset {
  const asset: MediaAsset = { id: target.assetId, localPath, name: target.fileName, type: storedKind(storedExtension(target.fileName, target.mimeType)) };
  if (facts.duration !== undefined) asset.duration = facts.duration;
  return asset;
}
