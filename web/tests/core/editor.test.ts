// The editor's main flows on the real core: every command goes through the
// core's router (zelvane-dev bridge), with media made by ffmpeg.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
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
  // Two seconds of a moving test picture with a tone.
  media = path.join(core.home, "media");
  fs.mkdirSync(media);
  execFileSync("ffmpeg", ["-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30",
    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
    "-c:a", "aac", "-shortest", path.join(media, "harbour.mp4")]);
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

// Clicks the ruler at `seconds` (80 px a second).
async function seek(page: Page, seconds: number) {
  const ruler = (await (await page.$('[data-testid="ruler"]'))!.boundingBox())!;
  await page.mouse.click(ruler.x + seconds * 80, ruler.y + ruler.height / 2);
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
  editor_apply_command: members(["project", "canUndo", "canRedo"], ["selection", "createdSceneId"]),
  editor_undo: members(["project", "canUndo", "canRedo"]),
  editor_redo: members(["project", "canUndo", "canRedo"]),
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

// A new project in the editor with the clip uploaded into its bin.
async function editorWithClip(shell: Record<string, unknown> = {}): Promise<OnCore & { projectId: string }> {
  const opened = await openOnCore(browser, core, "/editor/new", shell);
  const { page } = opened;
  await page.waitForFunction(() => location.pathname === "/editor/_/" && new URLSearchParams(location.search).has("p"), PATIENT);
  await ready(page);
  await page.evaluate(() => (window as unknown as { __events: Promise<void> }).__events);
  const projectId = await page.evaluate(() => new URLSearchParams(location.search).get("p")!);
  const input = (await page.$('input[type="file"]'))!;
  await input.uploadFile(path.join(media, "harbour.mp4"));
  await page.waitForFunction(() => document.querySelector(".assets li .name")?.textContent === "harbour.mp4", PATIENT);
  return { ...opened, projectId };
}

test("a new project, an upload into the bin, an insert, a split, undo and redo, and a preview frame", async () => {
  const { page, errors, calls, answered, projectId } = await editorWithClip();
  assert.equal(await page.$eval("h1", (h) => h.textContent), "Untitled project");

  // The upload went in chunks with its headers, and the core stored it in the project's media folder.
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

  // A double-click inserts the clip at the playhead.
  await page.click(".assets li", { count: 2 });
  await waitForClips(page, 1);
  const [inserted] = await answered("editor_apply_command");
  const edit = answerOf(inserted) as Record<string, unknown>;
  assert.deepEqual(Object.keys(edit).filter((k) => k !== "selection" && k !== "createdSceneId").sort(), ["canRedo", "canUndo", "project"]);
  assert.equal(edit.canUndo, true);

  // S splits the selected clip at the playhead; undo and redo step through the core's history.
  const [clip] = await clipIds(page);
  await page.click(`[data-element-id="${clip}"] .label`);
  await seek(page, 1);
  await page.keyboard.press("s");
  await waitForClips(page, 2);
  await page.keyboard.down("Control");
  await page.keyboard.press("z");
  await waitForClips(page, 1);
  await page.keyboard.down("Shift");
  await page.keyboard.press("z");
  await page.keyboard.up("Shift");
  await page.keyboard.up("Control");
  await waitForClips(page, 2);
  const [undone] = await answered("editor_undo");
  const [redone] = await answered("editor_redo");
  for (const step of [undone, redone]) {
    assert.deepEqual(step.args, { args: { projectId } });
    assert.deepEqual(Object.keys(answerOf(step) as object).sort(), ["canRedo", "canUndo", "project"]);
  }
  assert.equal((answerOf(redone) as { canRedo: boolean }).canRedo, false);

  // The preview shows the clip's picture: the core's frame, drawn on the canvas.
  await page.waitForFunction(() => {
    const canvas = document.querySelector<HTMLCanvasElement>(".viewer canvas");
    const pixels = canvas?.getContext("2d")?.getImageData(0, 0, canvas.width, canvas.height).data;
    return !!pixels && pixels.some((v, i) => i % 4 !== 3 && v > 32);
  }, PATIENT);
  const frames = (await calls()).filter((c) => c.name === "render_frame" && c.answer);
  assert.ok(frames.some((f) => f.answer && "byteLength" in f.answer && f.answer.byteLength > 20), "a frame with pixels");
  assert.equal(await page.$(".viewer-error"), null);
  assertShapes(await calls());
  assert.deepEqual(errors, []);
  await page.close();
});

test("two quick presses of S give two splits", async () => {
  const { page, errors, answered, calls } = await editorWithClip();
  await page.click(".assets li", { count: 2 });
  await waitForClips(page, 1);
  const [clip] = await clipIds(page);
  await page.click(`[data-element-id="${clip}"] .label`);
  // The first split's answer is held back until the second was asked for.
  await page.evaluate(() => (window as unknown as { __hold(name: string): void }).__hold("editor_apply_command"));
  await seek(page, 1.5);
  await page.keyboard.press("s");
  await seek(page, 0.5);
  await page.keyboard.press("s");
  await page.evaluate(() => (window as unknown as { __release(name: string): void }).__release("editor_apply_command"));
  await waitForClips(page, 3);
  const applied = await answered("editor_apply_command", 3);
  assert.equal(applied.length, 3);
  assert.ok(applied.every((a) => a.answer && "value" in a.answer), "every edit was taken");
  // One undo takes back the last split only.
  await page.keyboard.down("Control");
  await page.keyboard.press("z");
  await page.keyboard.up("Control");
  await waitForClips(page, 2);
  assertShapes(await calls());
  assert.deepEqual(errors, []);
  await page.close();
});

test("an export through the render queue writes the video with its sound", async () => {
  const output = path.join(core.home, "harbour-export.mp4");
  const { page, errors, answered, calls } = await editorWithClip({ "plugin:dialog|save": output });
  await page.click(".assets li", { count: 2 });
  await waitForClips(page, 1);
  const updates = page.evaluate(() => {
    const seen: unknown[] = [];
    return new Promise<unknown[]>((resolve) => {
      window.__ZELVANE__!.listen("render-queue:update", (e) => {
        seen.push(e.payload);
        if ((e.payload as { status: string }).status === "done" || (e.payload as { status: string }).status === "failed") resolve(seen);
      });
    });
  });
  await page.click(".export button.primary");
  const [queued] = await answered("enqueue_export");
  const ids = answerOf(queued) as string[];
  assert.equal(ids.length, 1);
  const seen = (await updates) as RenderJob[];
  const last = seen[seen.length - 1];
  assert.equal(last.status, "done", `the job ended ${JSON.stringify(last)}`);
  assert.equal(last.id, ids[0]);
  // The event carries the job view the page declares, member for member.
  assert.deepEqual(Object.keys(last).sort(), [
    "bytesWritten", "config", "enqueuedAt", "error", "finishedAt", "frameIndex", "frameTotal", "id", "label", "outputPath",
    "pipelineNote", "progress", "sceneId", "startedAt", "status",
  ]);
  await page.waitForFunction(() => document.querySelector('.export .job [role="progressbar"]')?.getAttribute("aria-valuenow") === "100", PATIENT);
  // The page mixed the sound through the core and uploaded it as a WAV file the job names.
  const blocks = await answered("audio_preview_frame");
  assert.ok(blocks.length > 0 && blocks.every((b) => b.answer && "byteLength" in b.answer));
  const probe = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_type:format=duration", "-of", "json", output], { encoding: "utf8" }));
  assert.deepEqual(probe.streams.map((s: { codec_type: string }) => s.codec_type).sort(), ["audio", "video"]);
  assert.ok(Math.abs(Number(probe.format.duration) - 2) < 0.2, `duration ${probe.format.duration}`);
  assertShapes(await calls());
  assert.deepEqual(errors, []);
  await page.close();
});

test("the assistant splits the selected clip on a request in words", async () => {
  const { page, errors, calls } = await editorWithClip();
  await page.click(".assets li", { count: 2 });
  await waitForClips(page, 1);
  const [clip] = await clipIds(page);
  await page.click(`[data-element-id="${clip}"] .label`);
  await page.type(".assistant textarea", "split at 0:01");
  await page.click(".assistant button[type=submit]");
  await page.waitForFunction(() => document.querySelectorAll(".assistant .chat li").length >= 2 &&
    document.querySelector(".assistant")?.getAttribute("aria-busy") === "false", PATIENT);
  const chat = await page.$$eval(".assistant .chat li", (li) => li.map((l) => l.textContent));
  assert.deepEqual(chat, ["split at 0:01", "Done: Split clip."]);
  await waitForClips(page, 2);
  const names = (await calls()).map((c) => c.name).filter((n) => n.startsWith("agent_") || n === "editor_apply_command");
  assert.deepEqual(names, ["editor_apply_command", "agent_classify_mode", "agent_repair_workflow", "agent_validate_workflow",
    "agent_dispatch_action", "editor_apply_command"]);
  const dispatched = (await calls()).find((c) => c.name === "agent_dispatch_action");
  const planned = (answerOf(dispatched) as { planned: Record<string, unknown> }).planned;
  assert.equal(planned.kind, "splitClip");
  assert.equal(planned.split_time_ticks, 1_000_000);
  assertShapes(await calls());
  assert.deepEqual(errors, []);
  await page.close();
});
