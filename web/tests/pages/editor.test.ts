// The editor's flows against the stand-in bridge: edits and history, clips
// placed whole, sound, tracks, titles, the bin, splitting and deleting, zoom
// and snapping, the assistant, export and playback.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import type { Browser, Page } from "puppeteer-core";
import { launch, open, ready, seedProjects, serve, type Answers, type Call } from "./harness";
import type { Project, TimelineElement, Track } from "../../src/project";
import {
  audioBlock, calledTimes, clipProject, clone, commandsOf, ECHO, editAnswer, exportAnswers, frameAnswer, indexEntry, JOB_ID,
  jobView, mainClips, READ, sentProjects, withMain,
} from "./fixtures";

let browser: Browser;
let origin: string;
const closers: (() => Promise<void>)[] = [];

before(async () => {
  const server = await serve();
  origin = server.origin;
  closers.push(server.close);
  const launched = await launch();
  browser = launched.browser;
  closers.push(launched.close);
});

after(async () => {
  for (const close of closers.reverse()) await close();
});

// The project's editor with the stand-in's answers (an empty bin and queue
// unless given), once it is ready and the core has read the project.
async function editor(project: Project, answers: Answers) {
  const opened = await open(browser, origin, "/projects", { load_project_media_index: { value: [] }, list_render_queue: { value: [] }, ...answers });
  await seedProjects(opened.page, [project]);
  await opened.page.goto(`${origin}/editor/_/?p=${project.metadata.id}`, { waitUntil: "load" });
  await ready(opened.page);
  if (answers.editor_apply_command) await calledTimes(opened.page, "editor_apply_command", 1);
  return opened;
}

const box = async (page: Page, selector: string) => (await (await page.$(selector))!.boundingBox())!;

async function drag(page: Page, selector: string, dx: number, dy = 0, hold?: "Alt") {
  const b = await box(page, selector);
  const x = b.x + Math.min(20, b.width / 2);
  const y = b.y + b.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  if (hold) await page.keyboard.down(hold);
  await page.mouse.move(x + dx / 2, y + dy / 2, { steps: 4 });
  await page.mouse.move(x + dx, y + dy, { steps: 4 });
  await page.mouse.up();
  if (hold) await page.keyboard.up(hold);
}

async function clickRulerAt(page: Page, seconds: number, pxPerSecond = 80) {
  const ruler = await box(page, '[data-testid="ruler"]');
  await page.mouse.click(ruler.x + seconds * pxPerSecond, ruler.y + ruler.height / 2);
}

async function key(page: Page, name: string, ...modifiers: ("Control" | "Shift")[]) {
  for (const m of modifiers) await page.keyboard.down(m);
  await page.keyboard.press(name as Parameters<Page["keyboard"]["press"]>[0]);
  for (const m of modifiers.reverse()) await page.keyboard.up(m);
}

const clipCount = (page: Page) => page.$$eval(".lane .clip", (c) => c.length);
const waitClips = (page: Page, n: number) => page.waitForFunction((k) => document.querySelectorAll(".lane .clip").length === k, {}, n);
const lastRead = (calls: Call[]) => sentProjects(calls).at(-1)!;
const noPageErrors = (errors: string[]) => assert.deepEqual(errors, []);

test("edits go to the core one at a time, outside its history, and undo and redo step through the editor's own", async () => {
  const project = clipProject();
  const main = project.scenes[0].tracks.main.id;
  const clip = mainClips(project)[0];
  const moved = withMain(project, [{ ...clip, startTime: 1_000_000 }]);
  const split = withMain(project, [
    { ...clip, startTime: 1_000_000, duration: 1_000_000 },
    { ...clip, id: "clip-2", startTime: 2_000_000, duration: 3_000_000, trimStart: 1_000_000 },
  ]);
  const trimmed = withMain(project, [{ ...clip, startTime: 1_000_000, duration: 3_500_000, trimEnd: 500_000 }]);
  const { page, calls, errors } = await editor(project, {
    editor_apply_command: [ECHO, editAnswer(moved), editAnswer(split), editAnswer(trimmed)],
    render_init: { value: null },
    render_frame: { bytesBase64: frameAnswer() },
  });
  const enabled = () => page.$$eval(".editor-bar button", (b) => Object.fromEntries(b.map((x) => [x.textContent, !(x as HTMLButtonElement).disabled])));
  assert.equal((await enabled()).Undo, false);

  // A drag of the clip's body by 80 px (one second at the timeline's scale) moves it.
  await drag(page, '[data-element-id="clip-1"] .label', 80);
  await calledTimes(page, "editor_apply_command", 2);
  await page.waitForFunction(() => (document.querySelector('[data-element-id="clip-1"]') as HTMLElement)?.style.left === "80px");
  assert.deepEqual([(await enabled()).Undo, (await enabled()).Redo], [true, false]);

  // The playhead at two seconds; S splits the selected clip's track there.
  await clickRulerAt(page, 2);
  await key(page, "s");
  await waitClips(page, 2);
  await key(page, "z", "Control");
  await waitClips(page, 1);
  await key(page, "z", "Control", "Shift");
  await waitClips(page, 2);
  await key(page, "z", "Control");
  await waitClips(page, 1);
  assert.deepEqual([(await enabled()).Undo, (await enabled()).Redo], [true, true]);

  // Dragging the clip's end edge 40 px left trims half a second off its end.
  await drag(page, '[data-element-id="clip-1"] .handle.end', -40);
  await calledTimes(page, "editor_apply_command", 4);
  await page.waitForFunction(() => (document.querySelector('[data-element-id="clip-1"]') as HTMLElement)?.style.width === "280px");

  const list = await calls();
  assert.deepEqual(commandsOf(list), [
    READ,
    { type: "moveElements", payload: { moves: [{ sourceTrackId: main, targetTrackId: main, elementId: "clip-1", newStartTime: 1_000_000 }] } },
    { type: "splitElements", payload: { elements: [{ trackId: main, elementId: "clip-1" }], splitTime: 2_000_000 } },
    { type: "trimElement", payload: { trackId: main, elementId: "clip-1", trimStart: 0, trimEnd: 500_000, startTime: 1_000_000, duration: 3_500_000 } },
  ]);
  // The trim starts from the project the undo went back to.
  assert.deepEqual(mainClips(sentProjects(list)[3]), mainClips(moved));
  assert.ok(list.filter((c) => c.name === "editor_apply_command").every((c) => (c.args as { args: { skipHistory: boolean } }).args.skipHistory === true));
  assert.ok(!list.some((c) => c.name === "editor_undo" || c.name === "editor_redo"));
  noPageErrors(errors);
  await page.close();
});

test("a clip is placed with its media's whole length under its file's name, and trims back to it", async () => {
  const project = withMain(clipProject(), []);
  project.mediaAssets = [];
  const main = project.scenes[0].tracks.main.id;
  const path = "/data/projects/p/media/m2.mp4";
  const placed: TimelineElement = { id: "sea-1", type: "video", name: "Video", mediaId: "m2", startTime: 0, duration: 10_010_000, trimStart: 0, trimEnd: 0 };
  const { page, calls, errors } = await editor(project, {
    load_project_media_index: { value: [indexEntry("m2", "sea view.mp4", "video", path, { size: 2_400_000, duration: 10.01, width: 1280, height: 720, fps: 25, hasAudio: true })] },
    editor_apply_command: [ECHO, editAnswer(withMain(project, [placed]), { trackId: main, elementId: "sea-1" }), ECHO],
    render_init: { value: null },
    render_frame: { bytesBase64: frameAnswer(160, 90, [200, 40, 40, 255]) },
  });
  // The bin: thumbnail, name, size, length and bytes.
  await page.waitForSelector(".assets li canvas.thumb");
  assert.equal(await page.$eval(".assets li .facts", (f) => f.textContent), "1280×720 · 0:10 · 2.4 MB");
  const thumb = (await calls()).find((c) => c.name === "render_frame" && (c.args as { args: { projectId: string } }).args.projectId === "bin-thumbnails")!;
  const thumbArgs = (thumb.args as { args: { project: Project; mediaPaths: unknown; mediaTimeTicks: number } }).args;
  assert.deepEqual(thumbArgs.project.settings.canvasSize, { width: 160, height: 90 });
  assert.deepEqual(thumbArgs.mediaPaths, { m2: path });
  assert.equal(thumbArgs.mediaTimeTicks, 1_000_000);

  await page.click('.assets li[data-asset-id="m2"]', { count: 2 });
  await calledTimes(page, "editor_apply_command", 3);
  const list = await calls();
  assert.deepEqual(commandsOf(list).slice(1), [
    { type: "insertElement", payload: { element: { type: "video", startTime: 0, mediaId: "m2", duration: 10_010_000 }, placement: { mode: "auto", track_type: "video" } } },
    READ,
  ]);
  // Labelled by the file, kept under that name, and selected.
  assert.deepEqual(mainClips(lastRead(list)), [{ ...placed, name: "sea view.mp4" }]);
  await page.waitForSelector('[data-element-id="sea-1"].selected');
  assert.equal(await page.$eval('[data-element-id="sea-1"] .label', (l) => l.textContent), "sea view.mp4");
  assert.equal(await page.$eval('[data-element-id="sea-1"]', (c) => (c as HTMLElement).style.width), `${10.01 * 80}px`);
  noPageErrors(errors);
  await page.close();

  // A clip trimmed to 6 s reaches its whole 10 s again, and no further.
  const trimmedClip = { ...placed, name: "sea view.mp4", duration: 6_000_000, trimEnd: 4_010_000 };
  const trimmed = withMain(project, [trimmedClip]);
  trimmed.mediaAssets = [{ id: "m2", localPath: path, name: "sea view.mp4", type: "video", duration: 10.01, width: 1280, height: 720 }];
  const second = await editor(trimmed, { editor_apply_command: ECHO });
  await drag(second.page, '[data-element-id="sea-1"] .handle.end', 500);
  await drag(second.page, '[data-element-id="sea-1"] .handle.start', -80);
  await calledTimes(second.page, "editor_apply_command", 2);
  assert.deepEqual(commandsOf(await second.calls()).slice(1), [
    { type: "trimElement", payload: { trackId: main, elementId: "sea-1", trimStart: 0, trimEnd: 0, startTime: 0, duration: 10_010_000 } },
  ]);
  noPageErrors(second.errors);
  await second.page.close();
});

test("a sound goes on an audio track as an audio element, on a new track when none has room", async () => {
  const project = clipProject();
  const tone = indexEntry("a1", "tone.wav", "audio", "/data/projects/p/media/a1.wav", { duration: 1.5, hasAudio: true, mimeType: "audio/wav" });
  const { page, calls, errors } = await editor(project, {
    load_project_media_index: { value: [indexEntry("m1", "harbour.mp4", "video", "/media/harbour.mp4", { duration: 4, width: 1920, height: 1080 }), tone] },
    editor_apply_command: ECHO,
  });
  await page.click('.assets li[data-asset-id="a1"]', { count: 2 });
  await page.waitForSelector('.lane[data-track-kind="audio"] .clip');
  const audio = (p: Project) => p.scenes[0].tracks.audio ?? [];
  const first = audio(lastRead(await calls()));
  assert.equal(first.length, 1);
  const element = first[0].elements[0];
  assert.deepEqual({ ...first[0], id: "", elements: [] }, { type: "audio", id: "", name: "Audio track", elements: [], muted: false });
  assert.deepEqual({ ...element, id: "" }, {
    id: "", type: "audio", name: "tone.wav", mediaId: "a1", sourceType: "upload", startTime: 0, duration: 1_500_000,
    trimStart: 0, trimEnd: 0, sourceDuration: 1_500_000, hidden: false, params: {},
  });
  assert.equal(await page.$eval('.lane[data-track-kind="audio"] .clip .label', (l) => l.textContent), "tone.wav");

  // The same again where the first one plays: a second audio track.
  await page.click('.assets li[data-asset-id="a1"]', { count: 2 });
  await page.waitForFunction(() => document.querySelectorAll('.lane[data-track-kind="audio"]').length === 2);
  assert.equal(audio(lastRead(await calls())).length, 2);
  await key(page, "z", "Control");
  await page.waitForFunction(() => document.querySelectorAll('.lane[data-track-kind="audio"]').length === 1);
  // No command builds the element: the core only reads the editor's edit.
  assert.ok(commandsOf(await calls()).every((c) => JSON.stringify(c) === JSON.stringify(READ)));
  noPageErrors(errors);
  await page.close();
});

test("tracks of every kind are added, renamed, muted, hidden and removed, each an undoable step", async () => {
  const project = clipProject();
  const { page, calls, errors } = await editor(project, { editor_apply_command: ECHO });
  const reads = async () => (await calls()).filter((c) => c.name === "editor_apply_command").length;
  for (const kind of ["text", "graphic", "effect", "video", "audio"]) {
    const n = await reads();
    await page.select("select.add-track", kind);
    await calledTimes(page, "editor_apply_command", n + 1);
  }
  await page.waitForFunction(() => document.querySelectorAll(".lane").length === 6);
  const kinds = () => page.$$eval(".lane", (l) => l.map((x) => `${(x as HTMLElement).dataset.trackKind}:${x.querySelector(".track-name")?.textContent}`));
  assert.deepEqual(await kinds(), ["video:Video track", "effect:Effect track", "graphic:Graphic track", "text:Text track", "video:Main track", "audio:Audio track"]);

  // Rename the text track.
  await page.click('.lane[data-track-kind="text"] .track-name', { count: 2 });
  await page.waitForSelector(".track-name-input");
  await page.$eval(".track-name-input", (i) => ((i as HTMLInputElement).value = ""));
  await page.type(".track-name-input", "Titles");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => [...document.querySelectorAll(".track-name")].some((n) => n.textContent === "Titles"));
  // Mute the main track, hide the text track; audio tracks have no hide, the main track no remove.
  await page.click('.lane[data-track-kind="audio"] button[data-flag="muted"]');
  await page.waitForSelector('.lane[data-track-kind="audio"] button[data-flag="muted"][aria-pressed="true"]');
  await page.click('.lane[data-track-kind="text"] button[data-flag="hidden"]');
  await page.waitForSelector('.lane[data-track-kind="text"] button[data-flag="hidden"][aria-pressed="true"]');
  assert.equal(await page.$('.lane[data-track-kind="audio"] button[data-flag="hidden"]'), null);
  assert.equal(await page.$(`.lane[data-track-id="${project.scenes[0].tracks.main.id}"] button[data-action="remove-track"]`), null);
  await page.click('.lane[data-track-kind="graphic"] button[data-action="remove-track"]');
  await page.waitForFunction(() => document.querySelectorAll(".lane").length === 5);

  const tracks = lastRead(await calls()).scenes[0].tracks;
  assert.deepEqual(tracks.overlay.map((t) => [t.type, t.name, t.hidden]), [["video", "Video track", false], ["effect", "Effect track", false], ["text", "Titles", true]]);
  assert.deepEqual(tracks.audio!.map((t) => [t.type, t.muted]), [["audio", true]]);
  await key(page, "z", "Control");
  await page.waitForFunction(() => document.querySelectorAll(".lane").length === 6);
  assert.equal(await page.$eval('.lane[data-track-kind="graphic"] .track-name', (n) => n.textContent), "Graphic track");
  noPageErrors(errors);
  await page.close();
});

test("a title is added at the playhead by the core, its text, size, colour and place edited, and its length dragged", async () => {
  const project = clipProject();
  const textTrack: Track = { type: "text", id: "text-track", name: "Text track", hidden: false, elements: [
    { id: "title-1", type: "text", name: "Text", startTime: 1_000_000, duration: 5_000_000, hidden: false,
      params: { content: "Title", fontSize: 8, color: "#ffffff", "transform.positionX": 0, "transform.positionY": 0 } },
  ] };
  const titled = clone(project);
  titled.scenes[0].tracks.overlay = [textTrack];
  const { page, calls, errors } = await editor(project, {
    editor_apply_command: [ECHO, editAnswer(titled, { trackId: "text-track", elementId: "title-1" }), ECHO],
  });
  await clickRulerAt(page, 1);
  await page.click('button[data-action="add-title"]');
  await page.waitForSelector(".title-panel");
  assert.deepEqual(commandsOf(await calls())[1], {
    type: "addText",
    payload: { startTime: 1_000_000, duration: 5_000_000, content: "Title", style: { fontSize: 8, color: "#ffffff", "transform.positionX": 0, "transform.positionY": 0 } },
  });
  const set = async (name: string, value: string) => {
    await page.$eval(`.title-panel [name="${name}"]`, (el, v) => {
      (el as HTMLInputElement).value = v;
      el.dispatchEvent(new Event("input", { bubbles: true }));
    }, value);
  };
  await set("content", "Hello\nharbour");
  await set("fontSize", "12");
  await set("color", "#ffcc00");
  await set("y", "300");
  await page.click('.title-panel button[type="submit"]');
  await calledTimes(page, "editor_apply_command", 3);
  const title = lastRead(await calls()).scenes[0].tracks.overlay[0].elements[0];
  assert.deepEqual({ name: title.name, params: title.params }, {
    name: "Hello",
    params: { content: "Hello\nharbour", fontSize: 12, color: "#ffcc00", "transform.positionX": 0, "transform.positionY": 300 },
  });
  await page.waitForFunction(() => document.querySelector('[data-element-id="title-1"] .label')?.textContent === "Hello");
  // A title has no source: its end edge lengthens it.
  await drag(page, '[data-element-id="title-1"] .handle.end', 80);
  await calledTimes(page, "editor_apply_command", 4);
  assert.deepEqual(commandsOf(await calls())[3], {
    type: "updateElements", payload: { updates: [{ trackId: "text-track", elementId: "title-1", startTime: 1_000_000, duration: 6_000_000 }] },
  });
  noPageErrors(errors);
  await page.close();
});

test("the bin refuses at import a file the probe cannot read, in words about the user's file, and keeps the facts of the rest", async () => {
  const project = clipProject();
  project.mediaAssets = [];
  const media = `/data/com.zelvane.desktop/projects/${project.metadata.id}/media`;
  const { page, calls, errors } = await editor(project, {
    load_project_media_index: { value: [indexEntry("m1", "harbour.mp4", "video", `${media}/m1.mp4`, { mimeType: "video/mp4", duration: 4.0, width: 1920, height: 1080 })] },
    append_project_media_chunk: { reply: `const name = decodeURIComponent(headers["x-zelvane-file-name"]); return "${media}/" + decodeURIComponent(headers["x-zelvane-asset-id"]) + name.slice(name.lastIndexOf("."));` },
    probe_media: { reply: `if (args.path.endsWith(".mp4")) throw args.path + " is not a media file ffprobe can read: Invalid data found when processing input"; return { kind: "audio", duration: 1.5, hasAudio: true };` },
    finalize_project_media_file: { reply: `return "${media}/" + args.assetId + ".wav";` },
    remove_project_media_asset: { value: null },
    render_init: { value: null },
    render_frame: { bytesBase64: frameAnswer() },
  });
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.items.add(new File(["these are notes, not a film"], "notes.mp4", { type: "video/mp4" }));
    data.items.add(new File([new Uint8Array(9)], "voice.wav", { type: "audio/wav" }));
    document.querySelector(".editor")!.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => document.querySelector(".assets")?.textContent?.includes("voice.wav") && document.querySelector(".editor > .error"));
  assert.equal(await page.$eval(".editor > .error", (e) => e.textContent), "notes.mp4 is not a media file ffprobe can read: Invalid data found when processing input");
  const bin = await page.$$eval(".assets li", (li) => li.map((l) => [l.querySelector(".name")?.textContent, l.querySelector(".facts")?.textContent]));
  assert.deepEqual(bin, [["harbour.mp4", "1920×1080 · 0:04 · 9 B"], ["voice.wav", "0:01.5 · 9 B"]]);

  const list = await calls();
  const upload = list.filter((c) => c.name.includes("project_media") || c.name === "probe_media");
  const notesId = decodeURIComponent(upload.find((c) => c.headers?.["x-zelvane-file-name"] === "notes.mp4")!.headers!["x-zelvane-asset-id"]);
  const voice = upload.find((c) => c.headers?.["x-zelvane-file-name"] === "voice.wav")!;
  assert.equal(voice.bytes, 9);
  assert.equal(voice.headers?.["x-zelvane-first-chunk"], "1");
  assert.deepEqual(upload.filter((c) => c.name === "remove_project_media_asset").map((c) => c.args), [{ projectId: project.metadata.id, assetId: notesId }]);
  const finalized = upload.filter((c) => c.name === "finalize_project_media_file").map((c) => c.args as { assetId: string; fileName: string; metadata: Record<string, unknown> });
  assert.equal(finalized.length, 1);
  assert.deepEqual({ ...finalized[0].metadata, lastModified: 0 }, {
    id: "", name: "voice.wav", type: "audio", size: 9, lastModified: 0, localPath: "", hasAudio: true, mimeType: "audio/wav", duration: 1.5,
  });
  // The preview gets both kept files' paths: the index's and the one finalize answered.
  const want = { m1: `${media}/m1.mp4`, [finalized[0].assetId]: `${media}/${finalized[0].assetId}.wav` };
  await page.waitForFunction((w) => (window as unknown as { __calls: { name: string; args: { args: { mediaPaths?: unknown } } }[] }).__calls
    .some((c) => c.name === "render_frame" && JSON.stringify(c.args.args.mediaPaths) === JSON.stringify(w)), {}, want);
  noPageErrors(errors);
  await page.close();
});

test("split cuts the selected clip's track at the playhead, or every track with nothing selected; delete and ripple delete need a clip", async () => {
  const project = clipProject();
  const main = project.scenes[0].tracks.main.id;
  const clip = mainClips(project)[0];
  project.scenes[0].tracks.main.elements.push({ ...clip, id: "clip-3", name: "Quay", startTime: 5_000_000, duration: 2_000_000 });
  project.scenes[0].tracks.audio = [{ id: "music", name: "Music", type: "audio", muted: false, elements: [
    { id: "bed", type: "audio", name: "Bed", mediaId: "m2", sourceType: "upload", startTime: 0, duration: 6_000_000, trimStart: 0, trimEnd: 0 },
  ] }];
  const { page, calls, errors } = await editor(project, { editor_apply_command: ECHO });
  const enabled = (action: string) => page.$eval(`button[data-action="${action}"]`, (b) => !(b as HTMLButtonElement).disabled);
  // At 0 no clip runs across the playhead: nothing to split, nothing selected.
  assert.deepEqual([await enabled("split"), await enabled("delete"), await enabled("ripple-delete")], [false, false, false]);
  await key(page, "s");
  await clickRulerAt(page, 2);
  await page.waitForFunction(() => !(document.querySelector('button[data-action="split"]') as HTMLButtonElement).disabled);
  await page.click('button[data-action="split"]');
  await calledTimes(page, "editor_apply_command", 2);
  await page.click('[data-element-id="clip-1"] .label');
  await page.waitForFunction(() => !(document.querySelector('button[data-action="delete"]') as HTMLButtonElement).disabled);
  await key(page, "s");
  await calledTimes(page, "editor_apply_command", 3);
  await key(page, "Delete", "Shift");
  await calledTimes(page, "editor_apply_command", 4);
  await page.click('[data-element-id="bed"] .label');
  await page.click('button[data-action="delete"]');
  await calledTimes(page, "editor_apply_command", 5);
  assert.deepEqual(commandsOf(await calls()).slice(1), [
    { type: "splitElements", payload: { elements: [{ trackId: main, elementId: "clip-1" }, { trackId: "music", elementId: "bed" }], splitTime: 2_000_000 } },
    { type: "splitElements", payload: { elements: [{ trackId: main, elementId: "clip-1" }], splitTime: 2_000_000 } },
    { type: "batch", payload: { commands: [
      { type: "deleteElements", payload: { elements: [{ trackId: main, elementId: "clip-1" }] } },
      { type: "moveElements", payload: { moves: [{ sourceTrackId: main, targetTrackId: main, elementId: "clip-3", newStartTime: 1_000_000 }] } },
    ] } },
    { type: "deleteElements", payload: { elements: [{ trackId: "music", elementId: "bed" }] } },
  ]);
  noPageErrors(errors);
  await page.close();
});

test("the timeline zooms, and a dragged clip and a ruler click snap to a clip's edge unless Alt is held", async () => {
  const project = clipProject();
  const main = project.scenes[0].tracks.main.id;
  const clip = mainClips(project)[0];
  project.scenes[0].tracks.main.elements.push({ ...clip, id: "clip-3", name: "Quay", startTime: 5_000_000, duration: 2_000_000 });
  const { page, calls, errors } = await editor(project, { editor_apply_command: ECHO });
  await page.click('button[aria-label="Zoom in"]');
  await page.waitForFunction(() => (document.querySelector('[data-element-id="clip-1"]') as HTMLElement).style.width === "400px");
  assert.equal(await page.$eval('[data-testid="ruler"]', (r) => (r as HTMLElement).dataset.pxPerSecond), "100");
  // 95 px left at 100 px a second: its start comes to 4.05 s, 5 px from clip-1's end.
  await drag(page, '[data-element-id="clip-3"] .label', -95);
  await calledTimes(page, "editor_apply_command", 2);
  await drag(page, '[data-element-id="clip-3"] .label', -95, 0, "Alt");
  await calledTimes(page, "editor_apply_command", 3);
  const starts = commandsOf(await calls()).slice(1).map((c) => (c as { payload: { moves: { newStartTime: number }[] } }).payload.moves[0].newStartTime);
  assert.deepEqual(starts, [4_000_000, 4_050_000]);
  await page.click('button[aria-label="Zoom out"]');
  await page.waitForFunction(() => (document.querySelector('[data-element-id="clip-1"]') as HTMLElement).style.width === "320px");
  // 4 px past clip-1's end the playhead lands on it; with Alt where clicked
  // (the playhead line is drawn after the 160 px track heads).
  const playheadAt = () => page.$eval(".playhead", (p) => (p as HTMLElement).style.left);
  await clickRulerAt(page, 4.05);
  await page.waitForFunction(() => (document.querySelector(".playhead") as HTMLElement).style.left === "480px");
  await page.keyboard.down("Alt");
  await clickRulerAt(page, 4.05);
  await page.keyboard.up("Alt");
  await page.waitForFunction(() => (document.querySelector(".playhead") as HTMLElement).style.left !== "480px");
  assert.equal(await playheadAt(), "484px");
  noPageErrors(errors);
  await page.close();
  void main;
});

test("the project is renamed in its bar, as an undoable step", async () => {
  const project = clipProject();
  const { page, calls, errors } = await editor(project, { editor_apply_command: ECHO });
  await page.click("h1.project-name");
  await page.waitForSelector(".project-name-input");
  await page.$eval(".project-name-input", (i) => ((i as HTMLInputElement).value = ""));
  await page.type(".project-name-input", "Harbour at dusk");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelector("h1.project-name")?.textContent === "Harbour at dusk");
  assert.equal(lastRead(await calls()).metadata.name, "Harbour at dusk");
  await key(page, "z", "Control");
  await page.waitForFunction(() => document.querySelector("h1.project-name")?.textContent === "Harbour cut");
  noPageErrors(errors);
  await page.close();
});

// ---- the assistant -------------------------------------------------------------

// The clip project's editor with the assistant's answers, the clip renamed
// so that it differs from the placeholder the repair names when nothing is
// selected ("clip-1"). The split answer cuts the clip at 3 s.
async function assistantEditor(answers: Answers, clipLength = 4_000_000) {
  const project = clipProject();
  const clip = { ...mainClips(project)[0], id: "harbour-1", duration: clipLength };
  const whole = withMain(project, [clip]);
  const cut = withMain(project, [{ ...clip, duration: 3_000_000 }, { ...clip, id: "harbour-2", startTime: 3_000_000, duration: clipLength - 3_000_000, trimStart: 3_000_000 }]);
  const opened = await editor(whole, { editor_apply_command: [ECHO, editAnswer(cut), ECHO], ...answers });
  // Enter sends; Shift+Enter would have made a new line.
  const ask = async (text: string, lines: number) => {
    await opened.page.type(".assistant textarea", text);
    await opened.page.keyboard.press("Enter");
    await opened.page.waitForFunction(
      (n) => document.querySelectorAll(".assistant .chat li").length >= n && document.querySelector(".assistant")?.getAttribute("aria-busy") === "false",
      {}, lines);
    return opened.page.$$eval(".assistant .chat li", (li) => li.map((l) => ({ text: l.textContent, children: l.children.length, who: l.className })));
  };
  return { ...opened, project: whole, ask };
}

const splitStep = { id: "step-1", label: "Split clip", parameters: { elementId: "harbour-1", time: "0:03" }, type: "split_clip" };
const executeMode = { value: { mode: "execute", contextMode: "execute", intent: "edit" } };
const MAIN = "00000000-0000-4000-8000-000000000003";
const splitAnswers = (ticks: number, time = "0:03"): Answers => ({
  agent_classify_mode: executeMode,
  agent_repair_workflow: { value: [{ ...splitStep, parameters: { ...splitStep.parameters, time } }] },
  agent_validate_workflow: { value: { ok: true, steps: [{ ...splitStep, parameters: { ...splitStep.parameters, time } }], issues: [] } },
  agent_dispatch_action: { value: { ok: true, code: "ok", planned: { kind: "splitClip", element_id: "harbour-1", track_id: MAIN, split_time_ticks: ticks } } },
});

test("the assistant shows the step it will take, tells the repair the selection, and applies the planned split", async () => {
  const { page, calls, errors, project, ask } = await assistantEditor(splitAnswers(3_000_000));
  assert.equal(project.scenes[0].tracks.main.id, MAIN);
  await page.click('[data-element-id="harbour-1"] .label');
  await clickRulerAt(page, 2);
  const chat = await ask("<i>split</i> at 0:03", 3);
  assert.deepEqual(chat.map((c) => [c.who, c.text]), [["you", "<i>split</i> at 0:03"], ["plan", "Split clip at 0:03"], ["assistant", "Done: Split clip at 0:03."]]);
  assert.ok(chat.every((c) => c.children === 0));
  await waitClips(page, 2);
  const list = await calls();
  assert.deepEqual(list.map((c) => c.name).filter((n) => n.startsWith("agent_") || n === "editor_apply_command").slice(1),
    ["agent_classify_mode", "agent_repair_workflow", "agent_validate_workflow", "agent_dispatch_action", "editor_apply_command"]);
  const args = (name: string) => list.find((c) => c.name === name)!.args;
  assert.deepEqual(args("agent_repair_workflow"), { payload: { workflow: [], message: "<i>split</i> at 0:03", context: { selectedElement: "harbour-1" } } });
  assert.deepEqual(args("agent_validate_workflow"), { workflow: [splitStep] });
  assert.deepEqual(args("agent_dispatch_action"), {
    args: { actionType: "split_clip", parameters: splitStep.parameters, context: { selectedElementId: "harbour-1", selectedTrackId: MAIN, playheadTimeTicks: 2_000_000 } },
  });
  assert.deepEqual(commandsOf(list)[1], { type: "splitElements", payload: { elements: [{ trackId: MAIN, elementId: "harbour-1" }], splitTime: 3_000_000 } });
  noPageErrors(errors);
  await page.close();
});

test("a planned edit that changes nothing is told as not done, in words", async () => {
  // "split the clip at 2 seconds" is repaired to 0:05, beyond the 2.5 s clip.
  const { page, errors, ask } = await assistantEditor({ ...splitAnswers(5_000_000, "0:05"), editor_apply_command: ECHO }, 2_500_000);
  await page.click('[data-element-id="harbour-1"] .label');
  const chat = await ask("split the clip at 2 seconds", 3);
  assert.deepEqual(chat.slice(1).map((c) => c.text), [
    "Split clip at 0:05",
    "Not done: Split clip at 0:05 would change nothing — 0:05 is outside the clip, which runs from 0:00 to 0:02.5.",
  ]);
  assert.equal(await clipCount(page), 1);
  assert.equal(await page.$eval(".editor-bar button", (b) => (b as HTMLButtonElement).disabled), true, "no undo step");
  noPageErrors(errors);
  await page.close();
});

test("a repaired step is given the clip and the time the core's check requires from the selection and the playhead", async () => {
  const proposed = { id: "cut", label: "Split here", parameters: {}, type: "split_clip" };
  const checked = (parameters: Record<string, unknown>) => [{ id: "cut", type: "split_clip", parameters, label: "Split here" }];
  const { page, calls, errors, ask } = await assistantEditor({
    agent_classify_mode: executeMode,
    agent_repair_workflow: { value: [proposed] },
    agent_validate_workflow: [
      { value: { ok: false, steps: checked({ time: 0 }), issues: [{ stepIndex: 0, stepId: "cut", code: "missing_param", message: 'Step "cut" (split_clip) is missing required parameter "elementId"' }] } },
      { value: { ok: true, steps: checked({ elementId: "harbour-1", time: 2 }), issues: [] } },
    ],
    agent_dispatch_action: { value: { ok: true, code: "ok", planned: { kind: "splitClip", element_id: "harbour-1", track_id: MAIN, split_time_ticks: 2_000_000 } } },
  });
  assert.deepEqual((await ask("split it where the playhead is", 2)).map((c) => c.text),
    ["split it where the playhead is", "Select a clip on the timeline first, then ask again."]);
  await page.click('[data-element-id="harbour-1"] .label');
  await clickRulerAt(page, 2);
  assert.deepEqual((await ask("split it where the playhead is", 5)).slice(2).map((c) => c.text),
    ["split it where the playhead is", "Split here at 0:02", "Done: Split here at 0:02."]);
  const list = await calls();
  assert.deepEqual(list.filter((c) => c.name === "agent_validate_workflow").map((c) => c.args),
    [{ workflow: [{ ...proposed, parameters: { time: 0 } }] }, { workflow: [{ ...proposed, parameters: { elementId: "harbour-1", time: 2 } }] }]);
  assert.deepEqual(commandsOf(list)[1], { type: "splitElements", payload: { elements: [{ trackId: MAIN, elementId: "harbour-1" }], splitTime: 2_000_000 } });
  noPageErrors(errors);
  await page.close();
});

test("the assistant answers greetings, help and chat itself, and tells of no edit and of a refused plan in words", async () => {
  const chatMode = (mode: string) => ({ value: { mode, contextMode: "chat", intent: "chat" } });
  const exportParameters = { codec: "h264", platform: "generic", quality: "high", resolution: "1080p" };
  const { page, calls, errors, ask } = await assistantEditor({
    agent_classify_mode: [chatMode("local_social"), chatMode("local_help"), chatMode("chat"), executeMode, executeMode],
    agent_repair_workflow: [{ value: [] }, { value: [{ id: "step-1", label: "Export video", parameters: exportParameters, type: "export_video" }] }],
    agent_validate_workflow: { value: { ok: true, steps: [{ id: "step-1", type: "export_video", parameters: exportParameters, label: "Export video" }], issues: [] } },
    agent_dispatch_action: { value: { ok: true, code: "async_queued", message: "Export started", planned: { kind: "exportVideo", resolution: "1080p", codec: "h264", quality: "high" } } },
  });
  const replies: string[] = [];
  let lines = 0;
  for (const text of ["hello", "what can you do", "tell me about tea", "cut this clip in two", "export the video"]) {
    lines += text === "export the video" ? 3 : 2;
    const chat = await ask(text, lines);
    assert.equal(chat.length, lines, text);
    replies.push(chat[chat.length - 1].text ?? "");
  }
  const example = 'for example "split at 0:05" or "delete this clip"';
  assert.deepEqual(replies, [
    `Hello! Select a clip and tell me what to do with it, ${example}.`,
    `I edit this project's timeline: split, trim, delete, duplicate or move a clip, undo and redo, and move the playhead. Select a clip and ask, ${example}.`,
    `I can only make edits here. Ask for one, ${example}.`,
    `I found no edit to make in that. Try again in other words, ${example}.`,
    'The assistant planned "exportVideo", which this editor does not carry out yet.',
  ]);
  assert.equal((await calls()).filter((c) => c.name === "agent_repair_workflow").length, 2);
  // Shift+Enter is a new line in the message, not a send.
  await page.type(".assistant textarea", "one");
  await page.keyboard.down("Shift");
  await page.keyboard.press("Enter");
  await page.keyboard.up("Shift");
  await page.type(".assistant textarea", "two");
  assert.equal(await page.$eval(".assistant textarea", (t) => (t as HTMLTextAreaElement).value), "one\ntwo");
  noPageErrors(errors);
  await page.close();
});

// ---- export ----------------------------------------------------------------------

async function openExport(page: Page) {
  await page.click(".export button.primary");
  await page.waitForSelector(".export-dialog");
}

test("an export is queued with the chosen settings, the project and its sound as a WAV file when it has any", async () => {
  const withSound = clipProject();
  withSound.scenes[0].tracks.audio = [{ id: "music", name: "Music", type: "audio", muted: false, elements: [
    { id: "clip-2", type: "audio", name: "Bed", mediaId: "m2", startTime: 0, duration: 4_000_000, trimStart: 0, trimEnd: 0 },
  ] }];
  withSound.mediaAssets!.push({ id: "m2", localPath: "/media/bed.aac", name: "bed.aac", type: "audio", duration: 4 });
  const silent = clipProject();
  silent.scenes[0].tracks.main.elements[0].muted = true;
  for (const project of [withSound, silent]) {
    const sounds = project === withSound;
    const { page, calls, errors } = await editor(project, exportAnswers);
    await openExport(page);
    if (!sounds) {
      await page.select('.export-dialog select[name="size"]', "3");
      await page.select('.export-dialog select[name="rate"]', "2");
      await page.select('.export-dialog select[name="format"]', "webm");
      await page.select('.export-dialog select[name="quality"]', "medium");
    }
    await page.click('.export-dialog button[type="submit"]');
    await page.waitForSelector(".export-dialog .job");
    // The answer holds the new job's id: it shows waiting under the file's name.
    assert.equal(await page.$eval(".export-dialog .job", (j) => (j as HTMLElement).innerText.replace(/\s+/g, " ").trim()), "harbour.mp4 Waiting Cancel");
    const list = await calls();
    const save = list.find((c) => c.name === "plugin:dialog|save")!.args as { options: { defaultPath: string } };
    const queued = list.find((c) => c.name === "enqueue_export")!.args as { args: { jobs: Record<string, unknown>[] } };
    assert.equal(queued.args.jobs.length, 1);
    const job = queued.args.jobs[0];
    assert.equal(job.outputPath, "/videos/harbour.mp4");
    assert.equal(job.label, "Harbour cut — harbour.mp4");
    const blocks = list.filter((c) => c.name === "audio_preview_frame").map((c) => (c.args as { args: Record<string, unknown> }).args);
    const chunks = list.filter((c) => c.name === "append_project_media_chunk");
    if (sounds) {
      assert.equal(save.options.defaultPath, "Harbour cut.mp4");
      assert.deepEqual(job.config, { width: 1920, height: 1080, fps: { numerator: 30, denominator: 1 }, format: "mp4", quality: "high" });
      assert.deepEqual(job.mediaPaths, { m1: "/media/harbour.mp4", m2: "/media/bed.aac" });
      assert.equal(job.includeAudio, true);
      assert.equal(job.audioWavPath, "/data/projects/p/media/export-audio.wav");
      // 120 frames at 30/1 are 176,398 samples at 44.1 kHz: 43 blocks of 4096 and one of 270.
      assert.equal(blocks.length, 44);
      assert.deepEqual(blocks[0].project, JSON.parse(JSON.stringify(project)));
      assert.deepEqual(blocks[0].mediaPaths, job.mediaPaths);
      assert.ok(blocks.slice(1).every((b) => !("project" in b) && !("mediaPaths" in b) && b.projectId === `${project.metadata.id}:export`));
      assert.deepEqual(blocks.map((b) => b.frameIndex), blocks.map((_, i) => i));
      assert.equal(blocks[43].frameSamples, 270);
      assert.equal(chunks.length, 1);
      assert.equal(chunks[0].bytes, 44 + 176_398 * 4);
      assert.match(decodeURIComponent(chunks[0].headers?.["x-zelvane-file-name"] ?? ""), /^export-audio-.+\.wav$/);
      assert.ok(!list.some((c) => c.name === "finalize_project_media_file"));
    } else {
      // 720p in the project's shape, 25 fps, WebM at medium quality.
      assert.equal(save.options.defaultPath, "Harbour cut.webm");
      assert.deepEqual(job.config, { width: 1280, height: 720, fps: { numerator: 25, denominator: 1 }, format: "webm", quality: "medium" });
      assert.equal(job.includeAudio, false);
      assert.ok(!("audioWavPath" in job));
      assert.deepEqual([blocks.length, chunks.length], [0, 0]);
    }
    noPageErrors(errors);
    await page.close();
  }
});

test("the export dialog lists this project's jobs with the time left, cancel, show the file and clear, and the bar keeps its height", async () => {
  const project = clipProject();
  const other = "render-ffffffff-0000-4000-8000-000000000009-1797489452-0";
  const done = (n: number) => jobView("done", 1, `${JOB_ID.slice(0, -1)}${n + 1}`, `/videos/take-${n}.mp4`);
  const { page, calls, errors } = await editor(project, {
    ...exportAnswers,
    list_render_queue: [
      { value: [jobView("running", 0.1), jobView("done", 1, other, "/videos/other.mp4"), ...[0, 1, 2, 3, 4].map(done)] },
      { value: [jobView("running", 0.1)] },
    ],
    cancel_render_job: { value: true },
    reveal_in_folder: { value: null },
    clear_completed: { value: 5 },
  });
  const barHeight = () => page.$eval(".editor-bar", (b) => b.getBoundingClientRect().height);
  const before = await barHeight();
  await page.waitForSelector(".export-running");
  await openExport(page);
  await page.waitForFunction(() => document.querySelectorAll(".export-dialog .job").length === 6);
  const names = await page.$$eval(".export-dialog .job .job-name", (n) => n.map((x) => x.textContent));
  assert.deepEqual(names, ["harbour.mp4", "take-0.mp4", "take-1.mp4", "take-2.mp4", "take-3.mp4", "take-4.mp4"]);
  assert.equal(await barHeight(), before);

  // Two progress events give a rate, and so the time left.
  const emit = (view: unknown) => page.evaluate((v) => (window as unknown as { __emit: (e: string, p: unknown) => void }).__emit("render-queue:update", v), view);
  await emit(jobView("running", 0.5));
  await page.waitForSelector(`.export-dialog .job[data-job-id="${JOB_ID}"] .job-left`);
  assert.match(await page.$eval(`.export-dialog .job[data-job-id="${JOB_ID}"] .job-left`, (l) => l.textContent ?? ""), /left$/);
  assert.equal(await page.$eval(`.export-dialog .job[data-job-id="${JOB_ID}"] [role="progressbar"]`, (p) => p.getAttribute("aria-valuenow")), "50");

  await page.click(`.export-dialog .job[data-job-id="${JOB_ID}"] button[data-action="cancel"]`);
  await page.click(`.export-dialog .job[data-job-id="${JOB_ID.slice(0, -1)}1"] button[data-action="reveal"]`);
  await calledTimes(page, "reveal_in_folder");
  await page.click('.export-dialog button[data-action="clear"]');
  await page.waitForFunction(() => document.querySelectorAll(".export-dialog .job").length === 1);
  const list = await calls();
  assert.deepEqual(list.filter((c) => c.name === "cancel_render_job").map((c) => c.args), [{ jobId: JOB_ID }]);
  assert.deepEqual(list.filter((c) => c.name === "reveal_in_folder").map((c) => c.args), [{ path: "/videos/take-0.mp4" }]);
  assert.equal(list.filter((c) => c.name === "clear_completed").length, 1);
  noPageErrors(errors);
  await page.close();
});

test("an export whose sound cannot be mixed shows why and queues nothing", async () => {
  const project = clipProject();
  const { page, calls } = await editor(project, { ...exportAnswers, audio_preview_frame: { reject: "preview project cache lock poisoned" } });
  await openExport(page);
  await page.click('.export-dialog button[type="submit"]');
  await page.waitForSelector(".export .error");
  assert.match(await page.$eval(".export .error", (e) => e.textContent ?? ""), /preview project cache lock poisoned/);
  const names = (await calls()).map((c) => c.name);
  assert.ok(names.includes("audio_preview_frame"));
  assert.ok(!names.includes("enqueue_export") && !names.includes("append_project_media_chunk"));
  await page.close();
});

// ---- the viewer ------------------------------------------------------------------

const frameArgs = (calls: Call[], projectId: string) =>
  calls.filter((c) => c.name === "render_frame").map((c) => (c.args as { args: Record<string, unknown> }).args).filter((a) => a.projectId === projectId);

test("a preview frame refused for a stale cache is drawn again with the project", async () => {
  const project = clipProject();
  delete project.mediaAssets![0].width; // no thumbnail: every frame is the viewer's
  const frame = frameAnswer();
  const { page, calls, errors } = await editor(project, {
    render_init: { value: null },
    render_frame: [{ bytesBase64: frame }, { reject: "preview project revision mismatch (have 9, want 1) — resend project" }, { bytesBase64: frame }],
  });
  await calledTimes(page, "render_frame");
  await clickRulerAt(page, 0.5);
  await calledTimes(page, "render_frame", 3);
  const frames = frameArgs(await calls(), project.metadata.id);
  assert.deepEqual(frames.map((f) => "project" in f && "mediaPaths" in f), [true, false, true]);
  assert.equal(frames[2].mediaTimeTicks, frames[1].mediaTimeTicks);
  assert.equal(await page.$(".viewer-error"), null);
  noPageErrors(errors);
  await page.close();
});

test("playback asks for frames at the viewer's size ahead on the project's frame grid, mixes the sound ahead, and stops on pause", async () => {
  const project = clipProject();
  delete project.mediaAssets![0].width;
  const { page, calls, errors } = await editor(project, {
    render_init: { value: null },
    render_frame: { bytesBase64: frameAnswer(16, 9, [0, 120, 0, 255]) },
    audio_preview_frame: { bytesBase64: audioBlock(0.1) },
  });
  await calledTimes(page, "render_frame");
  const still = frameArgs(await calls(), project.metadata.id).length;
  await page.click(".transport button.play");
  await page.waitForFunction(() => Number((document.querySelector(".viewer") as HTMLElement).dataset.framesShown) >= 5, { timeout: 30000 });
  const list = await calls();
  const played = frameArgs(list, project.metadata.id).slice(still);
  await page.click(".transport button.play");
  await page.waitForFunction(() => document.querySelector(".transport button.play")?.textContent === "Play");
  const view = await page.$eval(".viewer canvas", (c) => { const r = c.getBoundingClientRect(); return [Math.round(r.width), Math.round(r.height)]; });
  assert.ok(played.length >= 5);
  assert.ok(played.every((f) => f.width === view[0] && f.height === view[1]), JSON.stringify(played.slice(0, 3)));
  const frame = 1_000_000 / 30;
  const times = played.map((f) => f.mediaTimeTicks as number);
  assert.ok(times.every((t) => Math.abs(t - Math.round(t / frame) * frame) <= 1), times.join(" "));
  assert.ok(times.every((t, i) => i === 0 || t > times[i - 1]), times.join(" "));
  const blocks = list.filter((c) => c.name === "audio_preview_frame").map((c) => (c.args as { args: Record<string, unknown> }).args);
  assert.ok(blocks.length >= 2);
  assert.deepEqual(blocks.map((b) => b.frameIndex), blocks.map((_, i) => i));
  assert.ok("project" in blocks[0] && blocks.slice(1).every((b) => !("project" in b)));
  assert.equal(blocks[1].mediaTimeTicks, Math.round((4096 * 1_000_000) / 44100));
  assert.notEqual(await page.$eval(".ruler-row .track-head span", (t) => t.textContent), "00:00:00");
  noPageErrors(errors);
  await page.close();
});
