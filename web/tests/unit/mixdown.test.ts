import { test } from "node:test";
import assert from "node:assert/strict";
import { exportDurationTicks, hasAudibleElement, mixdownToWav, pcm16, planMixBlocks, wavHeader } from "../../src/editor/mixdown";
import { newProject, type Project, type TimelineElement } from "../../src/project";
import type { ChunkHeaders } from "../../src/commands";

// A preview audio answer: the 36-byte header, then `frames` stereo frames of `value`.
function audioAnswer(frames: number, status: number, value: number, rate = 44100, channels = 2): ArrayBuffer {
  const buffer = new ArrayBuffer(36 + frames * channels * 4);
  const view = new DataView(buffer);
  view.setUint32(0, rate, true);
  view.setUint32(4, channels, true);
  view.setUint32(8, frames, true);
  view.setUint32(12, status === 0 ? 0 : 1, true);
  view.setUint32(32, status, true);
  for (let i = 0; i < frames * channels; i++) view.setFloat32(36 + i * 4, value, true);
  return buffer;
}

test("blocks cover the export's length, the last one short, each at its first sample's time", () => {
  const cases: [number, number, number, number, number][] = [
    // duration ticks, rate, block frames → block count, last block's frames
    [1_000_000, 44100, 4096, 11, 44100 - 10 * 4096],
    [(8192 * 1_000_000) / 44100, 44100, 4096, 2, 4096],
    [2_000_000, 48000, 1000, 96, 1000],
    [10, 44100, 4096, 0, 0],
    [0, 44100, 4096, 0, 0],
  ];
  for (const [duration, rate, block, count, last] of cases) {
    const plan = planMixBlocks(duration, rate, block);
    assert.equal(plan.length, count, `${duration} at ${rate}`);
    if (count) assert.equal(plan[count - 1].frames, last);
    plan.forEach((b, i) => {
      assert.equal(b.index, i);
      assert.equal(b.mediaTimeTicks, Math.round((i * block * 1_000_000) / rate));
    });
  }
  assert.throws(() => planMixBlocks(1_000_000, 0), /invalid audio block plan/);
});

test("the WAV header describes 16-bit PCM at the mixer's rate and channel count", () => {
  const header = wavHeader(11025, 44100, 2);
  const view = new DataView(header.buffer);
  const text = (at: number) => String.fromCharCode(...header.subarray(at, at + 4));
  assert.equal(header.length, 44);
  assert.deepEqual([text(0), text(8), text(12), text(36)], ["RIFF", "WAVE", "fmt ", "data"]);
  assert.equal(view.getUint32(4, true), 36 + 11025 * 4);
  assert.equal(view.getUint32(16, true), 16);
  assert.equal(view.getUint16(20, true), 1);
  assert.equal(view.getUint16(22, true), 2);
  assert.equal(view.getUint32(24, true), 44100);
  assert.equal(view.getUint32(28, true), 44100 * 4);
  assert.equal(view.getUint16(32, true), 4);
  assert.equal(view.getUint16(34, true), 16);
  assert.equal(view.getUint32(40, true), 11025 * 4);
  assert.throws(() => wavHeader(2 ** 30, 44100, 2), /too long/);

  const pcm = pcm16(Float32Array.from([0, 1, -1, 2, -3, Number.NaN, 0.5]));
  const samples = Array.from({ length: 7 }, (_, i) => new DataView(pcm.buffer).getInt16(i * 2, true));
  assert.deepEqual(samples, [0, 32767, -32767, 32767, -32767, 0, 16384]);
});

test("a mixdown writes the header, the leading silence and the mixed blocks in planned chunks", async () => {
  const asked: [number, number, number][] = [];
  const chunks: { bytes: Uint8Array; headers: ChunkHeaders }[] = [];
  const statuses = [0, 2, 1];
  const path = await mixdownToWav(250_000, { projectId: "p1", assetId: "export-audio-1" }, {
    block: async (index, t, frames) => {
      asked.push([index, t, frames]);
      return audioAnswer(frames, statuses[index], 0.5);
    },
    chunk: async (bytes, headers) => {
      chunks.push({ bytes: new Uint8Array(bytes), headers });
      return "/data/projects/p1/media/export-audio-1.wav";
    },
  }, 10_000);
  assert.equal(path, "/data/projects/p1/media/export-audio-1.wav");
  // 11025 frames: two full blocks and one of 2833.
  assert.deepEqual(asked, [[0, 0, 4096], [1, Math.round((4096 * 1e6) / 44100), 4096], [2, Math.round((8192 * 1e6) / 44100), 2833]]);
  const size = 44 + 11025 * 4;
  assert.equal(chunks.length, Math.ceil(size / 10_000));
  assert.ok(chunks.slice(0, -1).every((c) => c.bytes.length === 10_000));
  assert.deepEqual(chunks.map((c) => c.headers["x-zelvane-first-chunk"]), ["1", ...Array(chunks.length - 1).fill(undefined)]);
  assert.equal(chunks[0].headers["x-zelvane-file-name"], "export-audio-1.wav");
  assert.equal(chunks[0].headers["x-zelvane-mime-type"], "audio%2Fwav");
  const file = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    file.set(c.bytes, at);
    at += c.bytes.length;
  }
  assert.equal(at, size);
  const view = new DataView(file.buffer);
  assert.equal(view.getUint32(40, true), 11025 * 4);
  // Blocks 0 (nothing sounds) and 1 (could not be mixed) are silence.
  assert.equal(view.getInt16(44 + 8191 * 4, true), 0);
  assert.equal(view.getInt16(44 + 8192 * 4, true), 16384);
  assert.equal(view.getInt16(size - 2, true), 16384);
});

test("a mixdown where nothing sounds writes no file; a mixer that changes format fails", async () => {
  const chunks: unknown[] = [];
  const silent = await mixdownToWav(1_000_000, { projectId: "p", assetId: "a" }, {
    block: async (index, _t, frames) => audioAnswer(frames, index % 2 ? 2 : 0, 0),
    chunk: async (b) => (chunks.push(b), "x"),
  });
  assert.equal(silent, undefined);
  assert.deepEqual(chunks, []);
  await assert.rejects(
    mixdownToWav(1_000_000, { projectId: "p", assetId: "a" }, {
      block: async (index, _t, frames) => audioAnswer(frames, 1, 0.1, index === 0 ? 44100 : 48000),
      chunk: async () => "x",
    }),
    /changed its format/,
  );
  await assert.rejects(
    mixdownToWav(1_000_000, { projectId: "p", assetId: "a" }, { block: async () => audioAnswer(16, 1, 0.1), chunk: async () => "x" }),
    /answered 16 frames/,
  );
});

function projectWith(elements: Partial<TimelineElement>[], where: "main" | "audio" = "main", trackMuted = false): Project {
  let n = 0;
  const p = newProject(new Date("2026-01-01T00:00:00Z"), () => `id-${++n}`);
  const full = elements.map((e, i) => ({ id: `e${i}`, type: "video", startTime: 0, duration: 1_000_000, ...e }) as TimelineElement);
  if (where === "main") {
    p.scenes[0].tracks.main.elements.push(...full);
    p.scenes[0].tracks.main.muted = trackMuted;
  } else {
    p.scenes[0].tracks.audio = [{ id: "a", name: "Audio", type: "audio", elements: full, muted: trackMuted }];
  }
  return p;
}

test("a project sounds when its current scene has an element the mixer collects", () => {
  const cases: [string, Project, boolean][] = [
    ["video clip", projectWith([{ mediaId: "m" }]), true],
    ["muted video clip", projectWith([{ mediaId: "m", muted: true }]), false],
    ["detached video audio", projectWith([{ mediaId: "m", audioDetached: true }]), false],
    ["hidden clip", projectWith([{ mediaId: "m", hidden: true }]), false],
    ["muted main track", projectWith([{ mediaId: "m" }], "main", true), false],
    ["image", projectWith([{ type: "image", mediaId: "m" }]), false],
    ["audio clip", projectWith([{ type: "audio", mediaId: "m" }], "audio"), true],
    ["audio by url", projectWith([{ type: "audio", sourceUrl: "https://x/a.mp3" }], "audio"), true],
    ["audio muted in params", projectWith([{ type: "audio", mediaId: "m", params: { muted: true } }], "audio"), false],
    ["muted audio track", projectWith([{ type: "audio", mediaId: "m" }], "audio", true), false],
    ["empty", projectWith([]), false],
  ];
  for (const [name, project, want] of cases) assert.equal(hasAudibleElement(project), want, name);
  const other = projectWith([{ mediaId: "m" }]);
  other.currentSceneId = "elsewhere";
  assert.equal(hasAudibleElement(other), false);
});

test("the export's length is the scene's, cut to whole frames", () => {
  const p = projectWith([{ mediaId: "m", startTime: 10_000, duration: 1_000_000 }]);
  assert.equal(exportDurationTicks(p), 30 * 33_333);
  p.metadata.duration = 2_000_000;
  assert.equal(exportDurationTicks(p), 60 * 33_333);
  p.settings.fps = { numerator: 30000, denominator: 1001 };
  assert.equal(exportDurationTicks(p), 59 * 33_367);
});
