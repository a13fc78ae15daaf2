import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import type { Browser } from "puppeteer-core";
import { decodePng, encodePng } from "../../scripts/png.mjs";
import { launch, open, ready, seedProjects, serve, type Answers } from "./harness";
import { routes } from "../../src/routes";
import { newProject, type Project } from "../../src/project";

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

// A project with one clip on its main track, at fixed ids and times.
function clipProject(name = "Harbour cut"): Project {
  let n = 0;
  const p = newProject(new Date("2026-05-01T10:00:00Z"), () => `00000000-0000-4000-8000-${String(++n).padStart(12, "0")}`);
  p.metadata.name = name;
  p.scenes[0].tracks.main.elements.push({
    id: "clip-1", type: "video", name: "Harbour", mediaId: "m1", startTime: 0, duration: 4_000_000, trimStart: 0, trimEnd: 0,
  });
  p.mediaAssets = [{ id: "m1", localPath: "/media/harbour.mp4", name: "harbour.mp4", type: "video", duration: 4 }];
  return p;
}

// An entry of load_project_media_index's answer as the core writes it.
function indexEntry(id: string, name: string, type: string, localPath: string, extra: Record<string, unknown> = {}) {
  return { id, name, type, size: 9, lastModified: 1_797_489_446_208, ...extra, localPath };
}

const settingsAnswers: Answers = {
  get_local_inference_settings: { value: { default_tts_provider: "local", local_image_gen_enabled: false, local_tts_enabled: true, prefer_on_device_ai: true } },
  get_local_model_status: {
    value: [
      { model_id: "kokoro_82m", installed: true, download_size_mb: 360, supported: true, requirement_label: "4 GB memory" },
      { model_id: "ace_step_3b", installed: false, download_size_mb: 3100, supported: false, requirement_label: "16 GB memory" },
    ],
  },
  get_gpu_info: { value: { vendor: "unknown", name: "", vram_mb: 0, supports_image_high_tier: false, supports_i2v: false, supports_tts_studio: false } },
  get_image_gen_capability: { value: { available: false } },
  get_server_status: { value: { running: false, ready: false, port: 8342 } },
};

test("each route shows its heading and title without a page error", async () => {
  for (const route of routes) {
    if (route.page === "start" || route.page === "editor-new") continue;
    const address = route.page === "room" ? "/rooms/_/?r=blue%20room" : route.path;
    const { page, errors } = await open(browser, origin, address, settingsAnswers);
    await ready(page);
    const heading = await page.$eval("h1", (h) => h.textContent);
    const want = route.page === "room" ? "Room blue room" : route.page === "editor" ? "Project not found" : route.heading;
    assert.equal(heading, want, route.path);
    assert.equal(await page.title(), route.title, route.path);
    assert.equal(await page.$eval("html", (h) => h.lang), "en", route.path);
    assert.deepEqual(errors, [], route.path);
    await page.close();
  }
});

// A fresh tab holds its blank page and then one entry per address it loaded.
async function historyOfOneLoad(): Promise<number> {
  const { page } = await open(browser, origin, "/welcome");
  const length = await page.evaluate(() => history.length);
  await page.close();
  return length;
}

test("the start page ends on /projects with one history entry", async () => {
  const oneLoad = await historyOfOneLoad();
  const { page, errors } = await open(browser, origin, "/index.html");
  await page.waitForFunction(() => location.pathname === "/projects");
  await ready(page);
  assert.equal(await page.evaluate(() => history.length), oneLoad);
  assert.equal(await page.$eval("h1", (h) => h.textContent), "Projects");
  assert.match(await page.$eval("body", (b) => b.innerText), /No projects yet/);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a new project is stored and opened in its editor", async () => {
  const { page, errors } = await open(browser, origin, "/editor/new", { load_project_media_index: { value: [] } });
  await page.waitForFunction(() => location.pathname === "/editor/_/" && new URLSearchParams(location.search).has("p"));
  await ready(page);
  assert.equal(await page.$eval("h1", (h) => h.textContent), "Untitled project");
  assert.equal(await page.evaluate(() => history.length), await historyOfOneLoad());
  assert.deepEqual(errors, []);
  await page.close();
});

test("a command that is not routed shows its rejection as text", async () => {
  const { page, errors } = await open(browser, origin, "/settings");
  await ready(page);
  const text = await page.$eval("body", (b) => b.innerText);
  assert.match(text, /Command get_local_model_status not found/);
  assert.match(text, /Command get_local_inference_settings not found/);
  assert.deepEqual(errors, []);
  await page.close();
});

test("settings list the local models by name with their actions", async () => {
  const { page, calls } = await open(browser, origin, "/settings", { ...settingsAnswers, delete_local_model: { value: "removed" } });
  await ready(page);
  const rows = await page.$$eval("table.models tbody tr", (trs) => trs.map((tr) => (tr as HTMLElement).innerText));
  assert.equal(rows.length, 2);
  assert.match(rows[0], /Fast narration voice/);
  assert.match(rows[0], /Remove/);
  assert.match(rows[1], /Music generation/);
  assert.match(rows[1], /not met on this computer/);
  await page.click("table.models tbody tr:first-child button");
  await page.waitForFunction(() => (window as unknown as { __calls: { name: string }[] }).__calls.some((c) => c.name === "delete_local_model"));
  const del = (await calls()).find((c) => c.name === "delete_local_model");
  assert.deepEqual(del?.args, { modelId: "kokoro_82m" });
  await page.close();
});

test("on a fresh setup no narration provider is shown as chosen until one is", async () => {
  // The core's answers on a fresh setup, and after set_default_tts_provider "local".
  const fresh = { default_tts_provider: "", local_image_gen_enabled: false, local_tts_enabled: false, prefer_on_device_ai: false };
  const { page, calls, errors } = await open(browser, origin, "/settings", {
    ...settingsAnswers,
    get_local_inference_settings: [{ value: fresh }, { value: { ...fresh, default_tts_provider: "local" } }],
    set_default_tts_provider: { value: null },
  });
  await ready(page);
  const shown = () => page.$eval("label.field select", (s) => {
    const select = s as HTMLSelectElement;
    return { value: select.value, text: select.selectedOptions[0]?.textContent, options: Array.from(select.options).map((o) => o.textContent) };
  });
  assert.deepEqual(await shown(), { value: "", text: "Not chosen", options: ["Not chosen", "On this computer", "ElevenLabs", "Inworld", "fal"] });
  await page.select("label.field select", "local");
  await page.waitForFunction(() => document.querySelector("label.field select")?.querySelectorAll("option").length === 4);
  assert.deepEqual(await shown(), { value: "local", text: "On this computer", options: ["On this computer", "ElevenLabs", "Inworld", "fal"] });
  assert.deepEqual((await calls()).filter((c) => c.name === "set_default_tts_provider").map((c) => c.args), [{ provider: "local" }]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("data shown by a page is text, never markup", async () => {
  const { page, errors } = await open(browser, origin, "/projects");
  const hostile = clipProject(`<img src=x onerror="window.__injected=1"><b>bold</b>`);
  await seedProjects(page, [hostile]);
  await page.reload({ waitUntil: "load" });
  await ready(page);
  const name = await page.$eval(".project-link .name", (n) => ({ text: n.textContent, children: n.children.length }));
  assert.equal(name.text, hostile.metadata.name);
  assert.equal(name.children, 0);
  assert.equal(await page.evaluate(() => (window as unknown as { __injected?: number }).__injected), undefined);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a key goes straight to save_api_key and is kept, logged or shown nowhere", async () => {
  const secret = "sk-test-4f1c9e2a";
  const { page, calls } = await open(browser, origin, "/settings/byok", {
    get_api_keys: [
      { value: { pexels: false, pixabay: false, unsplash: false, fai: false, elevenlabs: false, inworld: false } },
      { value: { pexels: true, pixabay: false, unsplash: false, fai: false, elevenlabs: false, inworld: false } },
    ],
    save_api_key: { value: null },
  });
  const logged: string[] = [];
  page.on("console", (m) => logged.push(m.text()));
  await ready(page);
  const rows = await page.$$eval(".service", (li) => li.map((l) => (l as HTMLElement).innerText.replace(/\s+/g, " ")));
  assert.equal(rows.length, 6);
  assert.ok(rows.every((r) => r.includes("Not set")));
  await page.type('input[name="key-pexels"]', secret);
  await page.click('.service:first-child button[type="submit"]');
  await page.waitForFunction(() => document.querySelector(".service .status.ok")?.textContent === "Configured");
  const save = (await calls()).filter((c) => c.name === "save_api_key");
  assert.deepEqual(save.map((c) => c.args), [{ service: "pexels", key: secret }]);
  const visible = await page.evaluate(() => ({
    html: document.documentElement.outerHTML,
    inputs: Array.from(document.querySelectorAll("input")).map((i) => i.value),
    storage: JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }),
  }));
  assert.ok(!visible.html.includes(secret));
  assert.ok(visible.inputs.every((v) => v === ""));
  assert.ok(!visible.storage.includes(secret));
  assert.ok(logged.every((l) => !l.includes(secret)));
  await page.close();
});

function editAnswer(project: Project) {
  return { value: { project, selection: null, createdSceneId: null, canUndo: true, canRedo: false } };
}

test("edits in the editor send the expected commands", async () => {
  const project = clipProject();
  const { page, errors, calls } = await open(browser, origin, "/projects", {
    load_project_media_index: { value: [] },
    editor_apply_command: editAnswer(project),
    editor_undo: { value: { project, canUndo: false, canRedo: true } },
  });
  await seedProjects(page, [project]);
  await page.goto(`${origin}/editor/_/?p=${project.metadata.id}`, { waitUntil: "load" });
  await ready(page);
  const mainTrack = project.scenes[0].tracks.main.id;

  // A drag of the clip's body by 80 px (one second at the timeline's scale) moves it.
  const clip = (await page.$('[data-element-id="clip-1"] .label'))!;
  const box = (await clip.boundingBox())!;
  await page.mouse.move(box.x + 20, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + 60, box.y + box.height / 2, { steps: 4 });
  await page.mouse.move(box.x + 100, box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  await page.waitForFunction(() => (window as unknown as { __calls: { name: string }[] }).__calls.some((c) => c.name === "editor_apply_command"));

  // A click on the ruler at two seconds moves the playhead; S splits the selected clip there.
  const ruler = (await (await page.$('[data-testid="ruler"]'))!.boundingBox())!;
  await page.mouse.click(ruler.x + 160, ruler.y + ruler.height / 2);
  await page.keyboard.press("s");
  await page.keyboard.down("Control");
  await page.keyboard.press("z");
  await page.keyboard.up("Control");
  await page.waitForFunction(() => (window as unknown as { __calls: { name: string }[] }).__calls.some((c) => c.name === "editor_undo"));

  // Dragging the clip's end edge 40 px left trims half a second off its end.
  const edge = (await (await page.$('[data-element-id="clip-1"] .handle.end'))!.boundingBox())!;
  await page.mouse.move(edge.x + edge.width / 2, edge.y + edge.height / 2);
  await page.mouse.down();
  await page.mouse.move(edge.x + edge.width / 2 - 20, edge.y + edge.height / 2, { steps: 3 });
  await page.mouse.move(edge.x + edge.width / 2 - 40, edge.y + edge.height / 2, { steps: 3 });
  await page.mouse.up();
  await page.waitForFunction(() => (window as unknown as { __calls: { name: string }[] }).__calls.filter((c) => c.name === "editor_apply_command").length === 3);

  const edits = (await calls()).filter((c) => c.name === "editor_apply_command" || c.name === "editor_undo");
  const commands = edits.map((c) => (c.name === "editor_undo" ? "undo" : (c.args as { args: { command: unknown } }).args.command));
  assert.deepEqual(commands, [
    { type: "moveElements", payload: { moves: [{ sourceTrackId: mainTrack, targetTrackId: mainTrack, elementId: "clip-1", newStartTime: 1_000_000 }] } },
    { type: "splitElements", payload: { elements: [{ trackId: mainTrack, elementId: "clip-1" }], splitTime: 2_000_000 } },
    "undo",
    { type: "trimElement", payload: { trackId: mainTrack, elementId: "clip-1", trimStart: 0, trimEnd: 500_000, startTime: 0, duration: 3_500_000 } },
  ]);
  assert.deepEqual((edits[2].args as { args: unknown }).args, { projectId: project.metadata.id });
  const sent = (edits[0].args as { args: { project: Project; skipHistory: boolean } }).args;
  assert.equal(sent.project.metadata.id, project.metadata.id);
  assert.equal(sent.skipHistory, false);
  assert.deepEqual(errors.filter((e) => !e.includes("render")), []);
  await page.close();
});

// Opens the clip project's editor with the assistant's answers, the clip
// renamed so that it differs from the placeholder the repair names when
// nothing is selected ("clip-1").
async function assistantEditor(answers: Answers) {
  const project = clipProject();
  project.scenes[0].tracks.main.elements[0].id = "harbour-1";
  const opened = await open(browser, origin, "/projects", {
    load_project_media_index: { value: [] },
    editor_apply_command: editAnswer(project),
    ...answers,
  });
  await seedProjects(opened.page, [project]);
  await opened.page.goto(`${origin}/editor/_/?p=${project.metadata.id}`, { waitUntil: "load" });
  await ready(opened.page);
  const ask = async (text: string, lines: number) => {
    await opened.page.type(".assistant textarea", text);
    await opened.page.click(".assistant button[type=submit]");
    await opened.page.waitForFunction(
      (n) => document.querySelectorAll(".assistant .chat li").length >= n && document.querySelector(".assistant")?.getAttribute("aria-busy") === "false",
      {}, lines);
    return opened.page.$$eval(".assistant .chat li", (li) => li.map((l) => ({ text: l.textContent, children: l.children.length })));
  };
  return { ...opened, project, ask };
}

// The core's answers for "<i>split</i> at 0:03" with the clip selected.
const splitStep = { id: "step-1", label: "Split clip", parameters: { elementId: "harbour-1", time: "0:03" }, type: "split_clip" };
const executeMode = { value: { mode: "execute", contextMode: "execute", intent: "edit" } };

test("the assistant tells the repair the selection, and applies the planned split", async () => {
  const mainTrack = "00000000-0000-4000-8000-000000000003";
  const { page, calls, errors, project, ask } = await assistantEditor({
    agent_classify_mode: executeMode,
    agent_repair_workflow: { value: [splitStep] },
    agent_validate_workflow: { value: { ok: true, steps: [{ id: "step-1", type: "split_clip", parameters: splitStep.parameters, label: "Split clip" }], issues: [] } },
    agent_dispatch_action: { value: { ok: true, code: "ok", planned: { kind: "splitClip", element_id: "harbour-1", track_id: mainTrack, split_time_ticks: 3_000_000 } } },
  });
  assert.equal(project.scenes[0].tracks.main.id, mainTrack);
  await page.click('[data-element-id="harbour-1"] .label');
  const ruler = (await (await page.$('[data-testid="ruler"]'))!.boundingBox())!;
  await page.mouse.click(ruler.x + 160, ruler.y + ruler.height / 2);
  const chat = await ask("<i>split</i> at 0:03", 2);
  assert.deepEqual(chat.map((c) => c.text), ["<i>split</i> at 0:03", "Done: Split clip."]);
  assert.ok(chat.every((c) => c.children === 0));
  const list = await calls();
  assert.deepEqual(list.map((c) => c.name).filter((n) => n.startsWith("agent_") || n === "editor_apply_command"),
    ["agent_classify_mode", "agent_repair_workflow", "agent_validate_workflow", "agent_dispatch_action", "editor_apply_command"]);
  const args = (name: string) => list.find((c) => c.name === name)!.args;
  assert.deepEqual(args("agent_repair_workflow"), { payload: { workflow: [], message: "<i>split</i> at 0:03", context: { selectedElement: "harbour-1" } } });
  assert.deepEqual(args("agent_validate_workflow"), { workflow: [splitStep] });
  assert.deepEqual(args("agent_dispatch_action"), {
    args: { actionType: "split_clip", parameters: splitStep.parameters, context: { selectedElementId: "harbour-1", selectedTrackId: mainTrack, playheadTimeTicks: 2_000_000 } },
  });
  const applied = list.find((c) => c.name === "editor_apply_command")!.args as { args: { command: unknown } };
  assert.deepEqual(applied.args.command, { type: "splitElements", payload: { elements: [{ trackId: mainTrack, elementId: "harbour-1" }], splitTime: 3_000_000 } });
  assert.deepEqual(errors.filter((e) => !e.includes("render")), []);
  await page.close();
});

test("a repaired step is given the clip and the time the core's check requires from the selection and the playhead", async () => {
  const mainTrack = "00000000-0000-4000-8000-000000000003";
  // The repair keeps a proposed step as it came, parameters and all.
  const proposed = { id: "cut", label: "Split here", parameters: {}, type: "split_clip" };
  const checked = (parameters: Record<string, unknown>) => [{ id: "cut", type: "split_clip", parameters, label: "Split here" }];
  const { page, calls, errors, ask } = await assistantEditor({
    agent_classify_mode: executeMode,
    agent_repair_workflow: { value: [proposed] },
    agent_validate_workflow: [
      { value: { ok: false, steps: checked({ time: 0 }), issues: [{ stepIndex: 0, stepId: "cut", code: "missing_param", message: 'Step "cut" (split_clip) is missing required parameter "elementId"' }] } },
      { value: { ok: true, steps: checked({ elementId: "harbour-1", time: 2 }), issues: [] } },
    ],
    agent_dispatch_action: { value: { ok: true, code: "ok", planned: { kind: "splitClip", element_id: "harbour-1", track_id: mainTrack, split_time_ticks: 2_000_000 } } },
  });
  assert.deepEqual((await ask("split it where the playhead is", 2)).map((c) => c.text),
    ["split it where the playhead is", "Select a clip on the timeline first, then ask again."]);
  await page.click('[data-element-id="harbour-1"] .label');
  const ruler = (await (await page.$('[data-testid="ruler"]'))!.boundingBox())!;
  await page.mouse.click(ruler.x + 160, ruler.y + ruler.height / 2);
  assert.deepEqual((await ask("split it where the playhead is", 4)).slice(2).map((c) => c.text),
    ["split it where the playhead is", "Done: Split here."]);
  const list = await calls();
  assert.deepEqual(list.filter((c) => c.name === "agent_validate_workflow").map((c) => c.args),
    [{ workflow: [{ ...proposed, parameters: { time: 0 } }] }, { workflow: [{ ...proposed, parameters: { elementId: "harbour-1", time: 2 } }] }]);
  const applied = list.find((c) => c.name === "editor_apply_command")!.args as { args: { command: unknown } };
  assert.deepEqual(applied.args.command, { type: "splitElements", payload: { elements: [{ trackId: mainTrack, elementId: "harbour-1" }], splitTime: 2_000_000 } });
  assert.deepEqual(errors.filter((e) => !e.includes("render")), []);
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
  for (const [i, text] of ["hello", "what can you do", "tell me about tea", "cut this clip in two", "export the video"].entries()) {
    const chat = await ask(text, 2 * (i + 1));
    assert.equal(chat.length, 2 * (i + 1), text);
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
  assert.deepEqual(errors.filter((e) => !e.includes("render")), []);
  await page.close();
});

// A preview frame answer of one black pixel.
function onePixelFrame(): string {
  const frame = Buffer.alloc(20 + 4);
  frame.writeUInt32LE(1, 0);
  frame.writeUInt32LE(1, 4);
  frame.writeUInt32LE(4, 16);
  return frame.toString("base64");
}

test("the bin shows the media index, and a dropped file travels in chunks and lands in it as the index holds it", async () => {
  const project = clipProject();
  project.mediaAssets = [];
  const media = `/data/com.zelvane.desktop/projects/${project.metadata.id}/media`;
  const stored = `${media}/upload.wav`;
  const { page, calls, errors } = await open(browser, origin, "/projects", {
    load_project_media_index: { value: [indexEntry("m1", "harbour.mp4", "video", `${media}/m1.mp4`, { mimeType: "video/mp4", duration: 4.0 })] },
    append_project_media_chunk: { value: stored },
    finalize_project_media_file: { value: stored },
    render_init: { value: null },
    render_frame: { bytesBase64: onePixelFrame() },
  });
  await seedProjects(page, [project]);
  await page.goto(`${origin}/editor/_/?p=${project.metadata.id}`, { waitUntil: "load" });
  await ready(page);
  const bin = () => page.$$eval(".assets li", (li) => li.map((l) => [...l.querySelectorAll("span")].map((s) => s.textContent)));
  assert.deepEqual(await bin(), [["harbour.mp4", "video"]]);
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(9)], "voice.wav", { type: "audio/wav" }));
    document.querySelector(".editor")!.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => document.querySelector(".assets")?.textContent?.includes("voice.wav"));
  assert.deepEqual(await bin(), [["harbour.mp4", "video"], ["voice.wav", "audio"]]);
  const upload = (await calls()).filter((c) => c.name.includes("project_media"));
  assert.deepEqual(upload.map((c) => c.name), ["load_project_media_index", "append_project_media_chunk", "finalize_project_media_file"]);
  assert.equal(upload[1].bytes, 9);
  assert.equal(upload[1].headers?.["x-zelvane-first-chunk"], "1");
  assert.equal(upload[1].headers?.["x-zelvane-file-name"], "voice.wav");
  const target = upload[2].args as { projectId: string; assetId: string; fileName: string; mimeType: string };
  assert.deepEqual(target, { projectId: project.metadata.id, assetId: target.assetId, fileName: "voice.wav", mimeType: "audio/wav" });
  // The preview gets both files' paths: the index's and the one finalize answered.
  const want = { m1: `${media}/m1.mp4`, [target.assetId]: stored };
  await page.waitForFunction((w) => (window as unknown as { __calls: { name: string; args: { args: { mediaPaths?: unknown } } }[] }).__calls
    .some((c) => c.name === "render_frame" && JSON.stringify(c.args.args.mediaPaths) === JSON.stringify(w)), {}, want);
  assert.deepEqual(errors, []);
  await page.close();
});

test("deleting a project asks first, then removes its media and its document", async () => {
  for (const confirmed of [false, true]) {
    const project = clipProject();
    const { page, calls, errors } = await open(browser, origin, "/projects", {
      confirm_delete_project: { value: confirmed },
      load_project_media_index: { value: [
        indexEntry("a1", "harbour.mp4", "video", `/data/projects/${project.metadata.id}/media/a1.mp4`),
        indexEntry("a2", "voice.wav", "audio", `/data/projects/${project.metadata.id}/media/a2.wav`, { mimeType: "audio/wav" }),
      ] },
      remove_project_media_asset: { value: null },
    });
    await seedProjects(page, [project]);
    await page.reload({ waitUntil: "load" });
    await ready(page);
    await page.click(".project-list button.danger");
    await page.waitForFunction(() => (window as unknown as { __calls: { name: string }[] }).__calls.some((c) => c.name === "confirm_delete_project"));
    await new Promise((r) => setTimeout(r, 300));
    const names = (await calls()).map((c) => c.name);
    const text = await page.$eval("body", (b) => b.innerText);
    if (confirmed) {
      assert.deepEqual(names, ["confirm_delete_project", "load_project_media_index", "remove_project_media_asset", "remove_project_media_asset"]);
      assert.deepEqual((await calls()).slice(2).map((c) => c.args), [
        { projectId: project.metadata.id, assetId: "a1" },
        { projectId: project.metadata.id, assetId: "a2" },
      ]);
      assert.match(text, /No projects yet/);
    } else {
      assert.deepEqual(names, ["confirm_delete_project"]);
      assert.match(text, /Harbour cut/);
    }
    assert.deepEqual(errors, []);
    await page.close();
  }
});

// A preview audio answer of 4096 stereo frames of `value`, status 1.
function audioBlock(value: number): string {
  const buffer = new ArrayBuffer(36 + 4096 * 8);
  const view = new DataView(buffer);
  [44100, 2, 4096, 1].forEach((v, i) => view.setUint32(i * 4, v, true));
  view.setUint32(32, 1, true);
  for (let i = 0; i < 4096 * 2; i++) view.setFloat32(36 + i * 4, value, true);
  return Buffer.from(buffer).toString("base64");
}

const JOB_ID = "render-00000000-0000-4000-8000-000000000004-1797489452-0";

// A render job as list_render_queue lists it and "render-queue:update" carries it.
function jobView(status: string, progress: number) {
  return {
    id: JOB_ID, label: "Harbour cut", sceneId: null,
    config: { width: 1920, height: 1080, fps: { numerator: 30, denominator: 1 }, format: "mp4", quality: "high", videoCodec: null,
      exportWithAudio: false, audioWavPath: null, hdr: "none", masterDisplay: null, maxCll: null, maxFall: null, alpha: false,
      rateControl: "quality", bitrateKbps: null, crf: null, maxrateKbps: null, bufsizeKbps: null },
    outputPath: "/videos/harbour.mp4", status, progress, frameIndex: Math.round(progress * 120), frameTotal: 120, bytesWritten: null,
    error: null, pipelineNote: null, enqueuedAt: 1_797_489_452, startedAt: 1_797_489_452, finishedAt: null,
  };
}

const exportAnswers: Answers = {
  load_project_media_index: { value: [] },
  list_render_queue: { value: [] },
  "plugin:dialog|save": { value: "/videos/harbour.mp4" },
  enqueue_export: { value: [JOB_ID] },
  audio_preview_frame: { bytesBase64: audioBlock(0.25) },
  append_project_media_chunk: { value: "/data/projects/p/media/export-audio.wav" },
};

test("an export is queued with the project, its sound as a WAV file when it has any, and its bar follows the queue's events", async () => {
  const withSound = clipProject();
  withSound.scenes[0].tracks.audio = [{ id: "music", name: "Music", type: "audio", muted: false, elements: [
    { id: "clip-2", type: "audio", name: "Bed", mediaId: "m2", startTime: 0, duration: 4_000_000, trimStart: 0, trimEnd: 0 },
  ] }];
  withSound.mediaAssets!.push({ id: "m2", localPath: "/media/bed.aac", name: "bed.aac", type: "audio", duration: 4 });
  const silent = clipProject();
  silent.scenes[0].tracks.main.elements[0].muted = true;
  for (const project of [withSound, silent]) {
    const sounds = project === withSound;
    const { page, calls, errors } = await open(browser, origin, "/projects", exportAnswers);
    await seedProjects(page, [project]);
    await page.goto(`${origin}/editor/_/?p=${project.metadata.id}`, { waitUntil: "load" });
    await ready(page);
    await page.click(".export button.primary");
    await page.waitForSelector(".export .job");
    // The answer holds the new job's id: it shows queued under the project's name.
    assert.equal(await page.$eval(".export .job", (j) => (j as HTMLElement).innerText.replace(/\s+/g, " ").trim()), "Harbour cut queued");
    const list = await calls();
    const queued = list.find((c) => c.name === "enqueue_export")!.args as { args: { jobs: Record<string, unknown>[] } };
    assert.equal(queued.args.jobs.length, 1);
    const job = queued.args.jobs[0];
    assert.equal(job.outputPath, "/videos/harbour.mp4");
    assert.deepEqual(job.config, { width: 1920, height: 1080, fps: { numerator: 30, denominator: 1 }, format: "mp4", quality: "high" });
    const blocks = list.filter((c) => c.name === "audio_preview_frame").map((c) => (c.args as { args: Record<string, unknown> }).args);
    const chunks = list.filter((c) => c.name === "append_project_media_chunk");
    if (sounds) {
      assert.deepEqual(job.mediaPaths, { m1: "/media/harbour.mp4", m2: "/media/bed.aac" });
      assert.equal(job.includeAudio, true);
      assert.equal(job.audioWavPath, "/data/projects/p/media/export-audio.wav");
      // 120 frames at 30/1 are 176,398 samples at 44.1 kHz: 43 blocks of 4096 and one of 270.
      assert.equal(blocks.length, 44);
      assert.deepEqual(blocks[0].project, JSON.parse(JSON.stringify(project)));
      assert.deepEqual(blocks[0].mediaPaths, job.mediaPaths);
      assert.ok(blocks.slice(1).every((b) => !("project" in b) && !("mediaPaths" in b) && b.projectId === project.metadata.id));
      assert.deepEqual(blocks.map((b) => b.frameIndex), blocks.map((_, i) => i));
      assert.equal(blocks[43].frameSamples, 270);
      assert.equal(blocks[43].mediaTimeTicks, Math.round((43 * 4096 * 1e6) / 44100));
      assert.equal(chunks.length, 1);
      assert.equal(chunks[0].bytes, 44 + 176_398 * 4);
      assert.equal(chunks[0].headers?.["x-zelvane-first-chunk"], "1");
      assert.equal(chunks[0].headers?.["x-zelvane-project-id"], encodeURIComponent(project.metadata.id));
      assert.match(decodeURIComponent(chunks[0].headers?.["x-zelvane-file-name"] ?? ""), /^export-audio-.+\.wav$/);
      assert.ok(!list.some((c) => c.name === "finalize_project_media_file"));
    } else {
      assert.deepEqual(job.mediaPaths, { m1: "/media/harbour.mp4" });
      assert.equal(job.includeAudio, false);
      assert.ok(!("audioWavPath" in job));
      assert.deepEqual([blocks.length, chunks.length], [0, 0]);
    }
    await page.evaluate((view) =>
      (window as unknown as { __emit: (e: string, p: unknown) => void }).__emit("render-queue:update", view), jobView("running", 0.5));
    await page.waitForFunction(() => document.querySelector('.export .job [role="progressbar"]')?.getAttribute("aria-valuenow") === "50");
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test("an export whose sound cannot be mixed shows why and queues nothing", async () => {
  const project = clipProject();
  const { page, calls } = await open(browser, origin, "/projects", { ...exportAnswers, audio_preview_frame: { reject: "preview project cache lock poisoned" } });
  await seedProjects(page, [project]);
  await page.goto(`${origin}/editor/_/?p=${project.metadata.id}`, { waitUntil: "load" });
  await ready(page);
  await page.click(".export button.primary");
  await page.waitForSelector(".export .error");
  assert.match(await page.$eval(".export .error", (e) => e.textContent ?? ""), /preview project cache lock poisoned/);
  const names = (await calls()).map((c) => c.name);
  assert.ok(names.includes("audio_preview_frame"));
  assert.ok(!names.includes("enqueue_export") && !names.includes("append_project_media_chunk"));
  await page.close();
});

test("a preview frame refused for a stale cache is drawn again with the project", async () => {
  const project = clipProject();
  const frame = onePixelFrame();
  const { page, calls, errors } = await open(browser, origin, "/projects", {
    load_project_media_index: { value: [] },
    list_render_queue: { value: [] },
    render_init: { value: null },
    render_frame: [{ bytesBase64: frame }, { reject: "preview project revision mismatch (have 9, want 1) — resend project" }, { bytesBase64: frame }],
  });
  await seedProjects(page, [project]);
  await page.goto(`${origin}/editor/_/?p=${project.metadata.id}`, { waitUntil: "load" });
  await ready(page);
  await page.waitForFunction(() => (window as unknown as { __calls: { name: string }[] }).__calls.some((c) => c.name === "render_frame"));
  await page.click('[data-testid="ruler"]', { offset: { x: 40, y: 5 } });
  await page.waitForFunction(() => (window as unknown as { __calls: { name: string }[] }).__calls.filter((c) => c.name === "render_frame").length === 3);
  const frames = (await calls()).filter((c) => c.name === "render_frame").map((c) => (c.args as { args: Record<string, unknown> }).args);
  assert.deepEqual(frames.map((f) => "project" in f && "mediaPaths" in f), [true, false, true]);
  assert.equal(frames[2].mediaTimeTicks, frames[1].mediaTimeTicks);
  assert.equal(await page.$(".viewer-error"), null);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a script is asked for with its length as a phrase of text", async () => {
  const { page, calls, errors } = await open(browser, origin, "/longform/explainer", {
    generate_script: [{ value: { script: "Tea grows on hills.", source: "local" } }, { value: { script: "Tea, briefly.", source: null } }],
  });
  await ready(page);
  await page.type(".stack input:not([type])", "tea");
  const scripted = (text: string) => page.waitForFunction((t) => document.querySelector("textarea")?.value === t, {}, text);
  await page.click(".stack button[type=submit]");
  await scripted("Tea grows on hills.");
  await page.$eval('.stack input[type="number"]', (i) => ((i as HTMLInputElement).value = ""));
  await page.type('.stack input[type="number"]', "1");
  await page.click(".stack button[type=submit]");
  await scripted("Tea, briefly.");
  const asked = (await calls()).filter((c) => c.name === "generate_script").map((c) => c.args);
  assert.deepEqual(asked, [
    { payload: { topic: "tea", tone: "clear and friendly", duration: "3 minutes" } },
    { payload: { topic: "tea", tone: "clear and friendly", duration: "1 minute" } },
  ]);
  assert.deepEqual(errors, []);
  await page.close();
});

// ---- screenshots -------------------------------------------------------------

const REFERENCES = process.env.ZELVANE_SCREENSHOTS ?? path.join(process.env.ZELVANE_WEB_ROOT ?? ".", "tests/screenshots");
const UPDATE = process.env.ZELVANE_UPDATE_SCREENSHOTS === "1";

// Mean absolute difference per channel, and the share of pixels that differ
// by more than 24 in some channel.
function compare(a: { width: number; height: number; pixels: Buffer }, b: { width: number; height: number; pixels: Buffer }) {
  assert.equal(`${a.width}x${a.height}`, `${b.width}x${b.height}`);
  let sum = 0;
  let far = 0;
  for (let i = 0; i < a.pixels.length; i += 4) {
    let worst = 0;
    for (let c = 0; c < 3; c++) {
      const d = Math.abs(a.pixels[i + c] - b.pixels[i + c]);
      sum += d;
      worst = Math.max(worst, d);
    }
    if (worst > 24) far++;
  }
  return { mean: sum / ((a.pixels.length / 4) * 3), farShare: far / (a.pixels.length / 4) };
}

test("pages look as their 1280x720 references, within a tolerance", async () => {
  const shots: [string, string, Answers, Project[]][] = [
    ["projects", "/projects", {}, [clipProject()]],
    ["settings", "/settings", settingsAnswers, []],
    ["byok", "/settings/byok", { get_api_keys: { value: { pexels: true, pixabay: false, unsplash: false, fai: false, elevenlabs: true, inworld: false } } }, []],
    ["editor", `/editor/_/?p=${clipProject().metadata.id}`, { load_project_media_index: { value: [] }, render_init: { reject: "failed to initialize GPU: none here" } }, [clipProject()]],
    ["not-found", "/404", {}, []],
    ["welcome", "/welcome", {}, []],
  ];
  const failures: string[] = [];
  const actualDir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvane-screens-"));
  for (const [name, address, answers, projects] of shots) {
    const { page } = await open(browser, origin, "/projects", answers);
    await seedProjects(page, projects);
    await page.goto(origin + address, { waitUntil: "load" });
    await ready(page);
    await page.mouse.move(1279, 719);
    await new Promise((r) => setTimeout(r, 200));
    const png = Buffer.from(await page.screenshot({ type: "png" }));
    await page.close();
    const reference = path.join(REFERENCES, `${name}.png`);
    if (UPDATE) {
      fs.mkdirSync(REFERENCES, { recursive: true });
      fs.writeFileSync(reference, png);
      continue;
    }
    if (!fs.existsSync(reference)) {
      failures.push(`${name}: no reference ${reference} (ZELVANE_UPDATE_SCREENSHOTS=1 writes it)`);
      continue;
    }
    const actual = decodePng(png);
    const { mean, farShare } = compare(actual, decodePng(fs.readFileSync(reference)));
    if (mean > 1.5 || farShare > 0.005) {
      const file = path.join(actualDir, `${name}.png`);
      fs.writeFileSync(file, encodePng(actual.width, actual.height, actual.pixels));
      failures.push(`${name}: mean difference ${mean.toFixed(3)}, ${(farShare * 100).toFixed(2)}% of pixels far off; actual in ${file}`);
    }
  }
  assert.deepEqual(failures, []);
  if (failures.length === 0) fs.rmSync(actualDir, { recursive: true, force: true });
});
