// The project media store's answers as the pages read them.
//
//   load_project_media_index     -> [ENTRY, ...] in name order
//   finalize_project_media_file  -> "PATH" of the stored file
//
// An entry holds id, name, type, size, lastModified and localPath, and
// optional facts (mimeType, duration, width, ...). The editor finalizes each
// upload with the probe's facts (probe_media), so the index keeps them.
import type { MediaFacts, MediaIndexEntry } from "./commands";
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
  for (const key of ["duration", "width", "height", "fps", "size"] as const) {
    const value = entry[key];
    if (typeof value === "number" && Number.isFinite(value)) asset[key] = value;
  }
  if (typeof entry.hasAudio === "boolean") asset.hasAudio = entry.hasAudio;
  return asset;
}

// Whether the bin knows what placing the asset needs: a clip's or a sound's
// length, a picture's size.
export function hasFacts(asset: MediaAsset): boolean {
  if (asset.type === "video") return typeof asset.duration === "number" && typeof asset.width === "number";
  if (asset.type === "audio") return typeof asset.duration === "number";
  if (asset.type === "image") return typeof asset.width === "number";
  return false;
}

// The probe's facts on the asset.
export function withFacts(asset: MediaAsset, facts: MediaFacts): MediaAsset {
  const out: MediaAsset = { ...asset, type: facts.kind, hasAudio: facts.hasAudio };
  for (const key of ["duration", "width", "height", "fps"] as const) {
    if (typeof facts[key] === "number") out[key] = facts[key];
  }
  return out;
}

// What the store's index keeps of an upload: its own fields and the facts.
export function indexMetadata(fileName: string, mimeType: string, size: number, facts: MediaFacts, now = Date.now()): MediaIndexEntry {
  const entry: MediaIndexEntry = { id: "", name: fileName, type: facts.kind, size, lastModified: now, localPath: "", hasAudio: facts.hasAudio };
  if (mimeType) entry.mimeType = mimeType;
  for (const key of ["duration", "width", "height", "fps"] as const) {
    if (typeof facts[key] === "number") entry[key] = facts[key];
  }
  return entry;
}

// A message of the core that names the store's copy, about the user's file.
export function aboutUserFile(message: string, storedPath: string, fileName: string): string {
  return storedPath ? message.split(storedPath).join(fileName) : message;
}

// "0:07", "1:02:03"; tenths under ten seconds ("0:02.5").
export function durationText(seconds: number): string {
  if (!(seconds >= 0)) return "";
  if (seconds < 10 && Math.round(seconds * 10) % 10 !== 0) return `0:0${(Math.round(seconds * 10) / 10).toFixed(1)}`;
  const whole = Math.round(seconds);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = String(whole % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
}

export function sizeText(bytes: number): string {
  if (!(bytes >= 0)) return "";
  if (bytes < 1000) return `${bytes} B`;
  if (bytes < 1_000_000) return `${Math.round(bytes / 1000)} KB`;
  if (bytes < 1_000_000_000) return `${(bytes / 1_000_000).toFixed(1)} MB`;
  return `${(bytes / 1_000_000_000).toFixed(1)} GB`;
}

// The bin's line of facts under an asset's name.
export function factsLine(asset: MediaAsset): string {
  const parts: string[] = [];
  if (asset.type === "image" || asset.type === "video") {
    if (asset.width && asset.height) parts.push(`${asset.width}×${asset.height}`);
  }
  if (asset.type !== "image" && typeof asset.duration === "number") parts.push(durationText(asset.duration));
  if (typeof asset.size === "number") parts.push(sizeText(asset.size));
  return parts.join(" · ");
}
