// Planning of a chunked media upload: a file travels to the core in pieces of
// at most CHUNK_BYTES, the first one marked, every header value
// percent-encoded, then one finalize call stores the media record.

import type { ChunkHeaders, UploadTarget } from "./commands";

export type { UploadTarget } from "./commands";

export const CHUNK_BYTES = 4 * 1024 * 1024;

export interface ChunkPlan {
  start: number;
  end: number; // exclusive
  headers: ChunkHeaders;
}

// One entry per chunk, in order. An empty file still sends one empty first
// chunk, so the core creates the file.
export function planChunks(size: number, target: UploadTarget, chunkBytes = CHUNK_BYTES): ChunkPlan[] {
  if (!Number.isSafeInteger(size) || size < 0) throw new Error(`invalid file size: ${size}`);
  if (!Number.isSafeInteger(chunkBytes) || chunkBytes <= 0) throw new Error(`invalid chunk size: ${chunkBytes}`);
  const plans: ChunkPlan[] = [];
  for (let start = 0; start < size || plans.length === 0; start += chunkBytes) {
    const end = Math.min(size, start + chunkBytes);
    const headers: ChunkHeaders = {
      "x-zelvane-project-id": encodeURIComponent(target.projectId),
      "x-zelvane-asset-id": encodeURIComponent(target.assetId),
      "x-zelvane-file-name": encodeURIComponent(target.fileName),
    };
    if (target.mimeType) headers["x-zelvane-mime-type"] = encodeURIComponent(target.mimeType);
    if (start === 0) headers["x-zelvane-first-chunk"] = "1";
    plans.push({ start, end, headers });
    if (size === 0) break;
  }
  return plans;
}

// The element kind a file becomes on the timeline, by its type.
export function mediaKind(mimeType: string, fileName: string): "video" | "image" | "audio" {
  const type = mimeType.toLowerCase();
  if (type.startsWith("audio/")) return "audio";
  if (type.startsWith("image/")) return "image";
  if (type.startsWith("video/")) return "video";
  const ext = fileName.toLowerCase().split(".").pop() ?? "";
  if (["mp3", "wav", "aac", "m4a", "flac", "ogg", "opus"].includes(ext)) return "audio";
  if (["png", "jpg", "jpeg", "webp", "gif", "bmp", "tif", "tiff", "svg"].includes(ext)) return "image";
  return "video";
}

export function mimeTypeFor(fileName: string): string {
  const ext = fileName.toLowerCase().split(".").pop() ?? "";
  const types: Record<string, string> = {
    mp4: "video/mp4", mov: "video/quicktime", webm: "video/webm", mkv: "video/x-matroska",
    mp3: "audio/mpeg", wav: "audio/wav", aac: "audio/aac", m4a: "audio/mp4", flac: "audio/flac", ogg: "audio/ogg",
    png: "image/png", jpg: "image/jpeg", jpeg: "image/jpeg", webp: "image/webp", gif: "image/gif", svg: "image/svg+xml",
  };
  return types[ext] ?? "application/octet-stream";
}
