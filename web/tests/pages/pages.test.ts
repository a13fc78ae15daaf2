import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import type { Browser } from "puppeteer-core";
import { decodePng, encodePng } from "../../scripts/png.mjs";
import { launch, open, ready, seedProjects, serve, type Answers } from "./harness";
import { routes } from "../../src/routes";
import type { Project } from "../../src/project";
import { clipProject, indexEntry } from "./fixtures";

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

test("an address with no page lands on \"Page not found\" with one history entry", async () => {
  const oneLoad = await historyOfOneLoad();
  const { page, errors } = await open(browser, origin, "/no/such/page");
  await page.waitForFunction(() => location.pathname === "/404");
  await ready(page);
  assert.equal(await page.$eval("h1", (h) => h.textContent), "Page not found");
  assert.equal(await page.evaluate(() => history.length), oneLoad);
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

test("settings name every fact of this computer in words, and the narration list is dark like the page", async () => {
  const { page, errors } = await open(browser, origin, "/settings", {
    ...settingsAnswers,
    get_image_gen_capability: { value: { total_ram_mb: 24103, min_ram_mb: 8000, local_available: false, models_installed: false, max_scene_width: 1280,
      gpu: { vendor: "unknown", name: "", vram_mb: 0, supports_image_high_tier: false, supports_i2v: false, supports_tts_studio: false } } },
  });
  await ready(page);
  const rows = await page.$$eval(".facts dt", (dt) => dt.map((d) => [d.textContent, d.nextElementSibling?.textContent]));
  const shown = Object.fromEntries(rows);
  assert.equal(shown["Graphics memory"], "None found");
  assert.equal(shown["Video from a picture"], "No");
  assert.equal(shown["Memory"], "24.1 GB");
  assert.equal(shown["Widest generated picture"], "1280 pixels");
  assert.ok(rows.every(([label, value]) => !/_|\bMb\b|Vram|I2v/.test(label ?? "") && !/^[[{]/.test(value ?? "")), JSON.stringify(rows));
  const select = await page.$eval("label.field select", (s) => ({ background: getComputedStyle(s).backgroundColor, scheme: getComputedStyle(s).colorScheme }));
  assert.notEqual(select.background, "rgb(255, 255, 255)");
  assert.equal(select.scheme, "dark");
  assert.deepEqual(errors, []);
  await page.close();
});

test("the long-form pages link to each other, and a script the local server cannot write points to the models in Settings", async () => {
  const { page, errors } = await open(browser, origin, "/longform/explainer", {
    generate_script: { reject: "Failed to reach inference server: connection refused" },
  });
  await ready(page);
  const links = await page.$$eval(".subnav a", (a) => a.map((x) => [x.textContent, x.getAttribute("href")]));
  assert.deepEqual(links, [["Explainer video", "/longform/explainer"], ["Sleep story", "/longform/sleep"], ["Stock footage video", "/longform/stock"]]);
  await page.type(".stack input:not([type])", "tea");
  await page.click(".stack button[type=submit]");
  await page.waitForSelector(".hint");
  assert.equal(await page.$eval(".hint", (h) => h.textContent),
    "Scripts are written on this computer. Install the on-device models in Settings, then try again.");
  assert.equal(await page.$eval(".hint a", (a) => a.getAttribute("href")), "/settings");
  assert.match(await page.$eval(".error", (e) => e.textContent ?? ""), /Failed to reach inference server/);
  await Promise.all([page.waitForNavigation(), page.click('.subnav a[href="/longform/sleep"]')]);
  await ready(page);
  assert.equal(await page.$eval("h1", (h) => h.textContent), "Sleep story");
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
