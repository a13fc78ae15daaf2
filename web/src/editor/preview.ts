// The viewer's two readers of binary answers: a preview frame (20-byte
// header, then RGBA pixels) and a preview audio block (36-byte header, then
// interleaved 32-bit float samples). Both little-endian.

export interface PreviewFrame {
  width: number;
  height: number;
  hash: bigint;
  pixels?: Uint8ClampedArray<ArrayBuffer>;
}

export function readPreviewFrame(buffer: ArrayBuffer): PreviewFrame {
  if (buffer.byteLength < 20) throw new Error(`preview frame answer is ${buffer.byteLength} bytes, shorter than its header`);
  const view = new DataView(buffer);
  const width = view.getUint32(0, true);
  const height = view.getUint32(4, true);
  const hash = view.getBigUint64(8, true);
  const n = view.getUint32(16, true);
  if (n === 0) return { width, height, hash };
  if (n !== width * height * 4 || 20 + n > buffer.byteLength) {
    throw new Error(`preview frame of ${width}×${height} carries ${n} pixel bytes`);
  }
  return { width, height, hash, pixels: new Uint8ClampedArray(buffer, 20, n) };
}

export interface AudioBlock {
  sampleRate: number;
  channels: number;
  frameSamples: number;
  status: number;
  samples: Float32Array; // interleaved
}

export function readAudioBlock(buffer: ArrayBuffer): AudioBlock {
  if (buffer.byteLength < 36) throw new Error(`preview audio answer is ${buffer.byteLength} bytes, shorter than its header`);
  const view = new DataView(buffer);
  const sampleRate = view.getUint32(0, true);
  const channels = view.getUint32(4, true);
  const frameSamples = view.getUint32(8, true);
  const status = view.getUint32(32, true);
  const count = Math.min(frameSamples * channels, Math.floor((buffer.byteLength - 36) / 4));
  const samples = new Float32Array(count);
  for (let i = 0; i < count; i++) samples[i] = view.getFloat32(36 + i * 4, true);
  return { sampleRate, channels, frameSamples, status, samples };
}
