// The editor's main flows on the real core: every command goes through the
// core's router (zelvane-dev bridge), with media made by ffmpeg.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import type { Browser, Page } from "puppeteer-core";
import { launch } from "../pages/harness";
import { openOnCore, startCore, type Core, type CoreCall, type OnCore } from "./bridge";
import type { RenderJob } from "../../src/commands";

let browser: Browser;
let core: Core;
let media: string;
const closers: (() => Promise<void>)[] = [];

// A long bound for what the core does at the machine's pace (an export on a
// software GPU, on a busy machine); the suite's own time limit is the real one.
const PATIENT = { timeout: 600_000 };

before(async () => {
  core = await startCore();
  closers.push(() => core.stop());
  const launched = await launch({ protocolTimeout: PATIENT.timeout });
  browser = launched.browser;
  closers.push(launched.close);
  media = path.join(core.home, "media");
  fs.mkdirSync(media);
  const ffmpeg = (...args: string[]) => execFileSync("ffmpeg", ["-nostdin", "-loglevel", "error", "-y", ...args]);
  // Two seconds of a moving test picture with a tone; a second and a half of
  // colour bars without sound; three and a half seconds of a higher tone.
  ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
    "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path.join(media, "harbour.mp4"));
  ffmpeg("-f", "lavfi", "-i", "smptehdbars=size=320x180:rate=30", "-t", "1.5", "-c:v", "libx264", "-pix_fmt", "yuv420p",
    path.join(media, "bars.mp4"));
  ffmpeg("-f", "lavfi", "-i", "sine=frequency=880:sample_rate=44100", "-t", "3.5", "-c:a", "pcm_s16le", path.join(media, "tone.wav"));
  // A clip larger than its preview copy.
  ffmpeg("-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-t", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p", path.join(media, "wide.mp4"));
});

after(async () => {
  for (const close of closers.reverse()) await close();
});

async function ready(page: Page) {
  await page.waitForFunction(() => document.documentElement.dataset.ready === "1", PATIENT);
}

const clipIds = (page: Page) => page.$$eval("[data-element-id]", (clips) => clips.map((c) => (c as HTMLElement).dataset.elementId!));

async function waitForClips(page: Page, count: number) {
  await page.waitForFunction((n) => document.querySelectorAll("[data-element-id]").length === n, PATIENT, count);
}

// Clicks the ruler at `seconds` (80 px a second); near a clip's edge the
// playhead lands on it.
async function seek(page: Page, seconds: number) {
  const ruler = (await (await page.$('[data-testid="ruler"]'))!.boundingBox())!;
  await page.mouse.click(ruler.x + seconds * 80, ruler.y + ruler.height / 2);
}

async function key(page: Page, name: string, ...modifiers: ("Control" | "Shift")[]) {
  for (const m of modifiers) await page.keyboard.down(m);
  await page.keyboard.press(name as Parameters<Page["keyboard"]["press"]>[0]);
  for (const m of modifiers.reverse()) await page.keyboard.up(m);
}

// The answers of the commands these flows call, held against the shapes
// commands.ts declares for them: a page must not read members the core does
// not write. "bytes" is a binary answer.
type Shape = "bytes" | ((value: unknown) => boolean);
const record = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const members = (required: string[], optional: string[] = []) => (v: unknown) =>
  record(v) && required.every((k) => k in v) && Object.keys(v).every((k) => required.includes(k) || optional.includes(k));
const SHAPES: Record<string, Shape> = {
  load_project_media_index: (v) => Array.isArray(v) && v.every((e) => record(e) && ["id", "name", "type", "localPath"].every((k) => typeof e[k] === "string")),
  append_project_media_chunk: (v) => typeof v === "string",
  finalize_project_media_file: (v) => typeof v === "string",
  probe_media: members(["kind", "hasAudio"], ["width", "height", "fps", "duration"]),
  resolve_media_paths: (v) => record(v) && Object.values(v).every((p) => typeof p === "string"),
  generate_proxy: members(["jobId", "sourcePath", "proxyPath", "ffmpegArgs", "cached"]),
  editor_apply_command: members(["project", "canUndo", "canRedo"], ["selection", "createdSceneId"]),
  render_init: (v) => v === null,
  render_frame: "bytes",
  audio_preview_frame: "bytes",
  list_render_queue: Array.isArray,
  enqueue_export: (v) => Array.isArray(v) && v.every((id) => typeof id === "string"),
  agent_classify_mode: members(["mode", "contextMode", "intent"]),
  agent_repair_workflow: Array.isArray,
  agent_validate_workflow: members(["ok", "steps", "issues"]),
  agent_dispatch_action: members(["ok", "code"], ["message", "planned"]),
  "plugin:dialog|save": (v) => typeof v === "string",
};

function assertShapes(calls: CoreCall[]) {
  for (const call of calls) {
    const shape = SHAPES[call.name];
    assert.ok(shape, `${call.name} has no shape to hold its answer against`);
    if (!call.answer || "rejected" in call.answer) continue;
    if (shape === "bytes") assert.ok("byteLength" in call.answer, `${call.name} answers bytes`);
    else assert.ok("value" in call.answer && shape(call.answer.value), `${call.name} answered ${JSON.stringify(call.answer).slice(0, 300)}`);
  }
}

const answerOf = (call: CoreCall | undefined) => (call?.answer && "value" in call.answer ? call.answer.value : undefined);

// A new project in the editor with `files` uploaded into its bin.
async function editorWith(files: string[], shell: Record<string, unknown> = {}): Promise<OnCore & { projectId: string }> {
  const opened = await openOnCore(browser, core, "/editor/new", shell);
  const { page } = opened;
  await page.waitForFunction(() => location.pathname === "/editor/_/" && new URLSearchParams(location.search).has("p"), PATIENT);
  await ready(page);
  await page.evaluate(() => (window as unknown as { __events: Promise<void> }).__events);
  const projectId = await page.evaluate(() => new URLSearchParams(location.search).get("p")!);
  const input = (await page.$('input[type="file"]'))!;
  for (const file of files) {
    await input.uploadFile(path.join(media, file));
    await page.waitForFunction((name) => [...document.querySelectorAll(".assets li .name")].some((n) => n.textContent === name), PATIENT, file);
  }
  return { ...opened, projectId };
}

const insert = (page: Page, file: string) => page.$$eval(".assets li", (items, name) => {
  const item = items.find((i) => i.querySelector(".name")?.textContent === name);
  item?.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
}, file);

// The clips on the timeline as "kind:label@start+length" in seconds (80 px a second).
const lanes = (page: Page) => page.$$eval(".lane", (list) => list.map((lane) => {
  const clips = [...lane.querySelectorAll<HTMLElement>(".clip")].map((c) =>
    `${c.querySelector(".label")?.textContent}@${parseFloat(c.style.left) / 80}+${(parseFloat(c.style.width) / 80).toFixed(2)}`);
  return `${(lane as HTMLElement).dataset.trackKind}: ${clips.join(" ")}`;
}));

test("an upload into the bin with its facts, the whole clip placed, a split, undo and redo, and a preview frame", async () => {
  const { page, errors, calls, answered, projectId } = await editorWith(["harbour.mp4"]);
  assert.equal(await page.$eval("h1", (h) => h.textContent), "Untitled project");

  // The upload went in chunks with its headers, the core stored it in the
  // project's media folder, and its probe gave the bin the clip's facts.
  const index = answerOf((await answered("load_project_media_index"))[0]);
  assert.deepEqual(index, []);
  const [chunk] = await answered("append_project_media_chunk");
  assert.equal(chunk.bytes, fs.statSync(path.join(media, "harbour.mp4")).size);
  assert.equal(chunk.headers?.["x-zelvane-first-chunk"], "1");
  const [finalized] = await answered("finalize_project_media_file");
  const stored = answerOf(finalized);
  assert.equal(typeof stored, "string");
  assert.ok((stored as string).includes(projectId), `${stored} lies in the project's folder`);
  assert.deepEqual(fs.readFileSync(stored as string), fs.readFileSync(path.join(media, "harbour.mp4")));
  const facts = answerOf((await answered("probe_media"))[0]) as Record<string, unknown>;
  assert.deepEqual({ ...facts, duration: Math.round(Number(facts.duration)) }, { kind: "video", width: 320, height: 180, fps: 30, duration: 2, hasAudio: true });
  await page.waitForFunction(() => document.querySelector(".assets li canvas.thumb"), PATIENT);
  assert.match(await page.$eval(".assets li .facts", (f) => f.textContent ?? ""), /^320×180 · 0:02 · \d+ KB$/);

  // A double-click places the whole clip at the playhead, under its name.
  await insert(page, "harbour.mp4");
  await waitForClips(page, 1);
  const [clip] = await clipIds(page);
  const [placed] = await lanes(page);
  assert.match(placed, /^video: harbour\.mp4@0\+2\.0\d$/);

  // S splits the selected clip at the playhead; undo and redo step through
  // the editor's history, every edit outside the core's.
  await page.click(`[data-element-id="${clip}"] .label`);
  await seek(page, 1);
  await key(page, "s");
  await waitForClips(page, 2);
  await key(page, "z", "Control");
  await waitForClips(page, 1);
  await key(page, "z", "Control", "Shift");
  await waitForClips(page, 2);
  const applied = await answered("editor_apply_command");
  assert.ok(applied.every((a) => (a.args as { args: { skipHistory?: boolean } }).args.skipHistory === true));
  assert.ok(applied.every((a) => (answerOf(a) as { canUndo: boolean }).canUndo === false));
  assert.ok(!(await calls()).some((c) => c.name === "editor_undo" || c.name === "editor_redo"));
  assert.match((await lanes(page))[0], /^video: harbour\.mp4 \(left\)@0\+1\.00 harbour\.mp4 \(right\)@1\+1\.0\d$/);

  // The preview shows the clip's picture: the core's frame at the viewer's size, drawn on the canvas.
  await page.waitForFunction(() => {
    const canvas = document.querySelector<HTMLCanvasElement>(".viewer canvas");
    const pixels = canvas?.getContext("2d")?.getImageData(0, 0, canvas.width, canvas.height).data;
    return !!pixels && pixels.some((v, i) => i % 4 !== 3 && v > 32);
  }, PATIENT);
  const frames = (await calls()).filter((c) => c.name === "render_frame" && c.answer && (c.args as { args: { projectId: string } }).args.projectId === projectId);
  const view = await page.$eval(".viewer canvas", (c) => { const r = c.getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)]; });
  const sized = frames.filter((f) => {
    const { width, height } = (f.args as { args: { width?: number; height?: number } }).args;
    return width === view[0] && height === view[1];
  });
  assert.ok(sized.some((f) => f.answer && "byteLength" in f.answer && f.answer.byteLength > 20), `a frame with pixels at ${view}`);
  assert.equal(await page.$(".viewer-error"), null);
  assertShapes(await calls());
  assert.deepEqual(errors, []);
  await page.close();
});

test("two quick presses of S give two splits", async () => {
  const { page, errors, calls } = await editorWith(["harbour.mp4"]);
  await insert(page, "harbour.mp4");
  await waitForClips(page, 1);
  const [clip] = await clipIds(page);
  await page.click(`[data-element-id="${clip}"] .label`);
  // The first split's answer is held back until the second was asked for.
  await page.evaluate(() => (window as unknown as { __hold(name: string): void }).__hold("editor_apply_command"));
  await seek(page, 1.5);
  await key(page, "s");
  await seek(page, 0.5);
  await key(page, "s");
  await page.evaluate(() => (window as unknown as { __release(name: string): void }).__release("editor_apply_command"));
  await waitForClips(page, 3);
  // One undo takes back the last split only.
  await key(page, "z", "Control");
  await waitForClips(page, 2);
  assert.match((await lanes(page))[0], /^video: harbour\.mp4 \(left\)@0\+1\.50 harbour\.mp4 \(right\)@1\.5\+0\.5\d$/);
  assertShapes(await calls());
  assert.deepEqual(errors, []);
  await page.close();
});

// A frame of `file` at `seconds`, as 160×90 RGB.
const W = 160;
const H = 90;
function frameOf(file: string, seconds: number): Buffer {
  return execFileSync("ffmpeg", ["-nostdin", "-loglevel", "error", "-ss", String(seconds), "-i", file, "-frames:v", "1",
    "-vf", `scale=${W}:${H}`, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], { maxBuffer: 1 << 24 });
}

// The mean difference of two frames over rows [from, to) of the height.
function difference(a: Buffer, b: Buffer, from: number, to: number): number {
  let sum = 0;
  const start = Math.floor(from * H) * W * 3;
  const end = Math.floor(to * H) * W * 3;
  for (let i = start; i < end; i++) sum += Math.abs(a[i] - b[i]);
  return sum / (end - start);
}

// How loud a stretch of a file's sound is, in dB (RMS).
function loudness(file: string, from: number, seconds: number): number {
  const run = spawnSync("ffmpeg", ["-nostdin", "-hide_banner", "-ss", String(from), "-t", String(seconds), "-i", file, "-vn",
    "-af", "astats=measure_perchannel=none", "-f", "null", "-"], { encoding: "utf8" });
  const level = /RMS level dB: (-?[\d.]+|-inf)/.exec(run.stderr);
  return level ? Number(level[1].replace("-inf", "-Infinity")) : Number.NaN;
}

test("two clips each whole, a sound on an audio track and a title, played and exported with the clips' frames, the title and the sound", async () => {
  const output = path.join(core.home, "harbour-cut.mp4");
  const { page, errors, calls, answered } = await editorWith(["harbour.mp4", "bars.mp4", "tone.wav"], { "plugin:dialog|save": output });
  // The first clip at the start, the second where the first ends, the sound
  // under both, the title over both.
  await insert(page, "harbour.mp4");
  await waitForClips(page, 1);
  await seek(page, 2.03);
  await insert(page, "bars.mp4");
  await waitForClips(page, 2);
  await seek(page, 0.03);
  await insert(page, "tone.wav");
  await waitForClips(page, 3);
  await page.click('button[data-action="add-title"]');
  await page.waitForSelector(".title-panel");
  const set = (name: string, value: string) => page.$eval(`.title-panel [name="${name}"]`, (el, v) => {
    (el as HTMLInputElement).value = v;
    el.dispatchEvent(new Event("input", { bubbles: true }));
  }, value);
  await set("content", "HARBOUR");
  await set("fontSize", "24");
  await set("color", "#ffcc00");
  await page.click('.title-panel button[type="submit"]');
  await page.waitForFunction(() => [...document.querySelectorAll(".lane .clip .label")].some((l) => l.textContent === "HARBOUR"), PATIENT);
  // The title's end edge dragged back onto the clips' end.
  const handle = (await (await page.$('.lane[data-track-kind="text"] .clip .handle.end'))!.boundingBox())!;
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
  await page.mouse.down();
  await page.mouse.move(handle.x + handle.width / 2 - 60, handle.y + handle.height / 2, { steps: 4 });
  await page.mouse.move(handle.x + handle.width / 2 - 118, handle.y + handle.height / 2, { steps: 4 });
  await page.mouse.up();
  await page.waitForFunction(() => {
    const title = document.querySelector<HTMLElement>('.lane[data-track-kind="text"] .clip');
    return title && Math.abs(parseFloat(title.style.width) / 80 - 3.5) < 0.05;
  }, PATIENT);
  const laid = await lanes(page);
  assert.equal(laid.length, 3, laid.join("\n"));
  assert.match(laid[0], /^text: HARBOUR@0\+3\.5\d$/);
  assert.match(laid[1], /^video: harbour\.mp4@0\+2\.0\d bars\.mp4@2(\.0\d*)?\+1\.50$/);
  assert.match(laid[2], /^audio: tone\.wav@0\+3\.50$/);

  // Play to the end: frames asked for at the viewer's size (late ones are
  // dropped: how many are shown is the machine's pace), the sound mixed
  // ahead, and a stop at the end by itself.
  await page.$eval(".viewer", (viewer) => {
    const seen = { started: false, ended: false };
    (window as unknown as { __played: typeof seen }).__played = seen;
    new MutationObserver(() => {
      const d = (viewer as HTMLElement).dataset;
      if (d.playing === "1") seen.started = true;
      else if (seen.started) seen.ended = true;
    }).observe(viewer, { attributes: true });
  });
  const asked = (await calls()).length;
  await page.click(".transport button.play");
  await page.waitForFunction(() => (window as unknown as { __played: { ended: boolean } }).__played.ended, PATIENT);
  assert.equal(await page.$eval(".transport button.play", (b) => b.textContent), "Play");
  // Every frame asked for is drawn, though on a loaded machine it may come
  // after the end and be dropped unseen.
  await page.waitForFunction((from) => (window as unknown as { __calls: CoreCall[] }).__calls.slice(from)
    .every((c) => c.name !== "render_frame" || c.answer), PATIENT, asked);
  const during = (await calls()).slice(asked);
  assert.ok(during.every((c) => c.name !== "render_frame" || (c.answer && "byteLength" in c.answer)), JSON.stringify(during.filter((c) => c.name === "render_frame").map((c) => c.answer)));
  const view = await page.$eval(".viewer canvas", (c) => { const r = c.getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)]; });
  // The viewer's frames (the bin may draw a thumbnail meanwhile).
  const playFrames = during.filter((c) => c.name === "render_frame").map((c) => (c.args as { args: { projectId?: string; width?: number; height?: number } }).args)
    .filter((f) => f.projectId !== "bin-thumbnails");
  assert.ok(playFrames.length >= 1 && playFrames.every((f) => f.width === view[0] && f.height === view[1]), JSON.stringify(playFrames.slice(0, 3)));
  assert.ok(during.some((c) => c.name === "audio_preview_frame" && c.answer && "byteLength" in c.answer), "the sound was mixed for playback");
  assert.equal(await page.$(".viewer-error"), null);

  // Export through the dialog at 480p, to the file the save dialog gave.
  const finished = page.evaluate(() => new Promise<unknown>((resolve) => {
    window.__ZELVANE__!.listen("render-queue:update", (e) => {
      const status = (e.payload as { status: string }).status;
      if (status === "done" || status === "failed" || status === "canceled") resolve(e.payload);
    });
  }));
  await page.click(".export button.primary");
  await page.waitForSelector(".export-dialog");
  const small = await page.$$eval('.export-dialog select[name="size"] option', (o) => o.find((x) => x.textContent?.startsWith("480p"))?.getAttribute("value"));
  await page.select('.export-dialog select[name="size"]', small!);
  await page.click('.export-dialog button[type="submit"]');
  const [queued] = await answered("enqueue_export");
  const ids = answerOf(queued) as string[];
  assert.equal(ids.length, 1);
  const job = (await finished) as RenderJob;
  assert.equal(job.status, "done", `the job ended ${JSON.stringify(job)}`);
  assert.equal(job.id, ids[0]);
  assert.equal(job.outputPath, output);
  // The event carries the job view the page declares, member for member.
  assert.deepEqual(Object.keys(job).sort(), [
    "bytesWritten", "config", "enqueuedAt", "error", "finishedAt", "frameIndex", "frameTotal", "id", "label", "outputPath",
    "pipelineNote", "progress", "sceneId", "startedAt", "status",
  ]);
  await page.waitForFunction((id) => document.querySelector(`.export-dialog .job[data-job-id="${id}"]`)?.getAttribute("data-status") === "done", PATIENT, ids[0]);
  assert.equal(await page.$eval(`.export-dialog .job[data-job-id="${ids[0]}"] .job-name`, (n) => n.textContent), "harbour-cut.mp4");

  // The file: a video and a sound stream, as long as the two clips.
  const probe = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_type,width,height:format=duration", "-of", "json", output], { encoding: "utf8" }));
  const streams = probe.streams as { codec_type: string; width?: number; height?: number }[];
  assert.deepEqual(streams.map((s) => s.codec_type).sort(), ["audio", "video"]);
  assert.deepEqual(streams.filter((s) => s.codec_type === "video").map((s) => [s.width, s.height]), [[854, 480]]);
  assert.ok(Math.abs(Number(probe.format.duration) - 3.5) < 0.2, `duration ${probe.format.duration}`);

  // Its frames: each clip's picture in its time, the title over them.
  const harbour = path.join(media, "harbour.mp4");
  const bars = path.join(media, "bars.mp4");
  const TOP: [number, number] = [0, 0.3];
  const MIDDLE: [number, number] = [0.42, 0.58];
  for (const [at, own, other, from] of [[1, harbour, bars, 1], [2.8, bars, harbour, 0.75]] as const) {
    const exported = frameOf(output, at);
    const source = frameOf(own, from);
    const near = difference(exported, source, ...TOP);
    const far = difference(exported, frameOf(other, Math.min(from, 1)), ...TOP);
    assert.ok(near < 12 && far > 3 * near + 10, `at ${at} s the picture is ${path.basename(own)}'s: ${near.toFixed(1)} apart, ${path.basename(other)}'s ${far.toFixed(1)}`);
    const titled = difference(exported, source, ...MIDDLE);
    assert.ok(titled > near + 10, `at ${at} s the title covers the middle: ${titled.toFixed(1)} apart there, ${near.toFixed(1)} above`);
  }
  // Its sound: the clip's tone with the WAV's, then the WAV's alone.
  for (const [from, seconds] of [[0.2, 1.5], [2.2, 1.1]]) {
    const db = loudness(output, from, seconds);
    assert.ok(db > -30, `the sound from ${from} s is ${db} dB`);
  }
  assertShapes(await calls());
  assert.deepEqual(errors, []);
  await page.close();
});

test("a clip larger than its preview copy gets one, and the viewer reads the copy", async () => {
  const { page, errors, calls, answered } = await editorWith(["wide.mp4"]);
  const [started] = await answered("generate_proxy");
  const job = answerOf(started) as { sourcePath: string; proxyPath: string; cached: boolean };
  assert.equal(job.cached, false);
  await insert(page, "wide.mp4");
  await waitForClips(page, 1);
  // Once the copy is made, the preview's frames name it in place of the file.
  await page.waitForFunction((copy) => (window as unknown as { __calls: CoreCall[] }).__calls.some((c) =>
    c.name === "render_frame" && Object.values((c.args as { args: { mediaPaths?: Record<string, string> } }).args.mediaPaths ?? {}).includes(copy)),
  PATIENT, job.proxyPath);
  const probe = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-select_streams", "v", "-show_entries", "stream=width,height", "-of", "json", job.proxyPath], { encoding: "utf8" }));
  assert.deepEqual(probe.streams, [{ width: 960, height: 540 }]);
  await page.waitForFunction(() => !document.querySelector(".bin [role=progressbar]"), PATIENT);
  assertShapes(await calls());
  assert.deepEqual(errors, []);
  await page.close();
});

test("the assistant shows its step and splits the selected clip on a request in words", async () => {
  const { page, errors, calls } = await editorWith(["harbour.mp4"]);
  await insert(page, "harbour.mp4");
  await waitForClips(page, 1);
  const [clip] = await clipIds(page);
  await page.click(`[data-element-id="${clip}"] .label`);
  const before = (await calls()).length;
  await page.type(".assistant textarea", "split at 0:01");
  await page.click(".assistant button[type=submit]");
  await page.waitForFunction(() => document.querySelectorAll(".assistant .chat li").length >= 3 &&
    document.querySelector(".assistant")?.getAttribute("aria-busy") === "false", PATIENT);
  const chat = await page.$$eval(".assistant .chat li", (li) => li.map((l) => `${l.className}: ${l.textContent}`));
  assert.deepEqual(chat, ["you: split at 0:01", "plan: Split clip at 0:01", "assistant: Done: Split clip at 0:01."]);
  await waitForClips(page, 2);
  const names = (await calls()).slice(before).map((c) => c.name).filter((n) => n.startsWith("agent_") || n === "editor_apply_command");
  assert.deepEqual(names, ["agent_classify_mode", "agent_repair_workflow", "agent_validate_workflow", "agent_dispatch_action", "editor_apply_command"]);
  const dispatched = (await calls()).find((c) => c.name === "agent_dispatch_action");
  const planned = (answerOf(dispatched) as { planned: Record<string, unknown> }).planned;
  assert.equal(planned.kind, "splitClip");
  assert.equal(planned.split_time_ticks, 1_000_000);
  assert.match((await lanes(page))[0], /^video: harbour\.mp4 \(left\)@0\+1\.00 harbour\.mp4 \(right\)@1\+1\.0\d$/);
  assertShapes(await calls());
  assert.deepEqual(errors, []);
  await page.close();
});
