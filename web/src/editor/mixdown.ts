// The export's sound: the current scene mixed by the core in preview audio
// blocks, one after the other over the export's length, and written as a
// 16-bit PCM WAV file in chunks. The export names that file; it never mixes
// audio itself.
import { CHUNK_BYTES, planChunks, type ChunkPlan, type UploadTarget } from "../chunks";
import type { ChunkHeaders } from "../commands";
import { TICKS_PER_SECOND, type Project, type Scene, type Track } from "../project";
import { readAudioBlock } from "./preview";

export const MIX_BLOCK = 4096;
export const WAV_HEADER_BYTES = 44;
const BYTES_PER_SAMPLE = 2;

// Whether any element of the current scene can sound: the elements the
// mixer collects, whatever their time.
const exportScene = (project: Project): Scene | undefined => project.scenes.find((s) => s.id === project.currentSceneId);

export function hasAudibleElement(project: Project): boolean {
  const scene = exportScene(project);
  if (!scene) return false;
  const tracks: Track[] = [];
  const main = scene.tracks.main;
  if (main && main.type === "video" && !main.muted) tracks.push(main);
  for (const t of [...(scene.tracks.overlay ?? []), ...(scene.tracks.audio ?? [])]) {
    if ((t.type === "video" || t.type === "audio") && t.muted) continue;
    tracks.push(t);
  }
  return tracks.some((t) =>
    t.elements.some((e) => {
      if (e.hidden === true || !(e.duration > 0)) return false;
      if (e.type === "video") return e.muted !== true && e.audioDetached !== true && typeof e.mediaId === "string";
      if (e.type === "audio") {
        const params = e.params as Record<string, unknown> | undefined;
        return params?.muted !== true && (typeof e.mediaId === "string" || typeof e.sourceUrl === "string");
      }
      return false;
    }),
  );
}

// The length of the export's video: its whole frames at the project's rate
// over the scene's length (the metadata's duration, or the end of its last
// element when later).
export function exportDurationTicks(project: Project): number {
  const scene = exportScene(project);
  let end = Math.max(0, Number(project.metadata.duration) || 0);
  if (scene) {
    const t = scene.tracks;
    for (const track of [t.main, ...(t.overlay ?? []), ...(t.audio ?? []), ...(t.graphic ?? []), ...(t.effect ?? [])]) {
      for (const e of track?.elements ?? []) end = Math.max(end, e.startTime + e.duration);
    }
  }
  const { numerator, denominator } = project.settings.fps;
  if (!(numerator > 0) || !(denominator > 0)) return end;
  const frame = Math.round((denominator * TICKS_PER_SECOND) / numerator);
  return frame > 0 ? Math.floor(end / frame) * frame : end;
}

export interface MixBlock {
  index: number;
  mediaTimeTicks: number;
  frames: number;
}

// The blocks that cover `durationTicks` at `sampleRate`: full blocks from the
// start, the last one short, each starting at its first sample's time.
export function planMixBlocks(durationTicks: number, sampleRate: number, blockFrames = MIX_BLOCK): MixBlock[] {
  if (!(sampleRate > 0) || !(blockFrames > 0)) throw new Error(`invalid audio block plan: ${blockFrames} frames at ${sampleRate} Hz`);
  const total = Math.round((Math.max(0, durationTicks) * sampleRate) / TICKS_PER_SECOND);
  const blocks: MixBlock[] = [];
  for (let first = 0, index = 0; first < total; first += blockFrames, index++) {
    blocks.push({ index, mediaTimeTicks: Math.round((first * TICKS_PER_SECOND) / sampleRate), frames: Math.min(blockFrames, total - first) });
  }
  return blocks;
}

// The 44-byte header of a 16-bit PCM WAV file holding `frames` frames.
export function wavHeader(frames: number, sampleRate: number, channels: number): Uint8Array {
  const dataBytes = frames * channels * BYTES_PER_SAMPLE;
  if (!Number.isSafeInteger(dataBytes) || dataBytes + WAV_HEADER_BYTES - 8 > 0xffffffff) {
    throw new Error("The project is too long for a WAV file of its audio.");
  }
  const bytes = new Uint8Array(WAV_HEADER_BYTES);
  const view = new DataView(bytes.buffer);
  const text = (at: number, s: string) => {
    for (let i = 0; i < s.length; i++) bytes[at + i] = s.charCodeAt(i);
  };
  text(0, "RIFF");
  view.setUint32(4, dataBytes + WAV_HEADER_BYTES - 8, true);
  text(8, "WAVE");
  text(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true); // PCM
  view.setUint16(22, channels, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * channels * BYTES_PER_SAMPLE, true);
  view.setUint16(32, channels * BYTES_PER_SAMPLE, true);
  view.setUint16(34, 8 * BYTES_PER_SAMPLE, true);
  text(36, "data");
  view.setUint32(40, dataBytes, true);
  return bytes;
}

// Interleaved float samples as 16-bit little-endian PCM, clamped to [-1, 1].
export function pcm16(samples: Float32Array): Uint8Array {
  const bytes = new Uint8Array(samples.length * BYTES_PER_SAMPLE);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < samples.length; i++) {
    const s = Number.isFinite(samples[i]) ? Math.max(-1, Math.min(1, samples[i])) : 0;
    view.setInt16(i * BYTES_PER_SAMPLE, Math.round(s * 32767), true);
  }
  return bytes;
}

// The bytes of the file as it is produced, handed on in the upload's chunks.
class ChunkedFile {
  private plans: ChunkPlan[];
  private next = 0;
  private parts: Uint8Array[] = [];
  private held = 0;
  path = "";

  constructor(size: number, target: UploadTarget, private send: (bytes: ArrayBuffer, headers: ChunkHeaders) => Promise<string>, chunkBytes: number) {
    this.plans = planChunks(size, target, chunkBytes);
  }

  async write(bytes: Uint8Array) {
    let at = 0;
    while (at < bytes.length) {
      const plan = this.plans[this.next];
      if (!plan) throw new Error("the audio file grew past its planned size");
      const take = Math.min(bytes.length - at, plan.end - plan.start - this.held);
      this.parts.push(bytes.subarray(at, at + take));
      this.held += take;
      at += take;
      if (this.held === plan.end - plan.start) await this.flush();
    }
  }

  private async flush() {
    const plan = this.plans[this.next];
    const chunk = new Uint8Array(this.held);
    let at = 0;
    for (const p of this.parts) {
      chunk.set(p, at);
      at += p.length;
    }
    this.path = await this.send(chunk.buffer, plan.headers);
    this.parts = [];
    this.held = 0;
    this.next += 1;
  }

  done(): boolean {
    return this.next === this.plans.length;
  }
}

export interface MixdownRoad {
  // One preview audio block: its answer's bytes (header, then float samples).
  block(index: number, mediaTimeTicks: number, frames: number): Promise<ArrayBuffer>;
  // One chunk of the file; answers the file's path.
  chunk(bytes: ArrayBuffer, headers: ChunkHeaders): Promise<string>;
  progress?(share: number): void;
}

export interface MixdownTarget {
  projectId: string;
  assetId: string;
}

// Mixes `durationTicks` of sound and writes it as a WAV file. Answers the
// file's path, or undefined when nothing sounds anywhere (no file is written
// then): blocks with nothing to mix (status 0) or that the core could not
// mix (status 2) are silence.
export async function mixdownToWav(durationTicks: number, target: MixdownTarget, road: MixdownRoad, chunkBytes = CHUNK_BYTES, blockFrames = MIX_BLOCK): Promise<string | undefined> {
  if (!(durationTicks > 0)) return undefined;
  const first = readAudioBlock(await road.block(0, 0, blockFrames));
  const { sampleRate, channels } = first;
  if (!(sampleRate > 0) || !(channels > 0)) throw new Error(`The audio mixer answered ${channels} channels at ${sampleRate} Hz.`);
  const blocks = planMixBlocks(durationTicks, sampleRate, blockFrames);
  const frames = blocks.reduce((n, b) => n + b.frames, 0);
  if (frames === 0) return undefined;
  const header = wavHeader(frames, sampleRate, channels);
  const size = WAV_HEADER_BYTES + frames * channels * BYTES_PER_SAMPLE;
  const file = new ChunkedFile(size, { projectId: target.projectId, assetId: target.assetId, fileName: `${target.assetId}.wav`, mimeType: "audio/wav" }, road.chunk, chunkBytes);
  let silentFrames = 0; // frames before the first block that sounds, not yet written
  let sounded = false;
  for (const plan of blocks) {
    const answer = plan.index === 0 ? first : readAudioBlock(await road.block(plan.index, plan.mediaTimeTicks, plan.frames));
    if (answer.sampleRate !== sampleRate || answer.channels !== channels) {
      throw new Error(`The audio mixer changed its format from ${channels} channels at ${sampleRate} Hz to ${answer.channels} at ${answer.sampleRate} Hz.`);
    }
    const samples = answer.samples.subarray(0, plan.frames * channels);
    if (samples.length !== plan.frames * channels) {
      throw new Error(`The audio mixer answered ${Math.floor(samples.length / channels)} frames at ${plan.mediaTimeTicks} µs where ${plan.frames} were asked.`);
    }
    if (!sounded && (answer.status === 0 || answer.status === 2)) {
      silentFrames += plan.frames;
    } else {
      if (!sounded) {
        sounded = true;
        await file.write(header);
        for (let left = silentFrames; left > 0; left -= blockFrames) await file.write(new Uint8Array(Math.min(left, blockFrames) * channels * BYTES_PER_SAMPLE));
      }
      await file.write(pcm16(samples));
    }
    road.progress?.((plan.index + 1) / blocks.length);
  }
  if (!sounded) return undefined;
  if (!file.done()) throw new Error("the audio file was written short of its planned size");
  return file.path;
}
