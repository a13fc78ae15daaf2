// Page tests' harness: the built interface served on 127.0.0.1 with the
// window's lookup rules, Debian's Chromium driven headless, and a stand-in
// bridge that answers commands from a table and records every call.
import http from "node:http";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import type { AddressInfo } from "node:net";
import puppeteer, { type Browser, type Page } from "puppeteer-core";

export const OUT = path.resolve(process.env.ZELVANE_WEB_OUT ?? path.join(process.env.ZELVANE_WEB_ROOT ?? ".", "out"));
const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";

const TYPES: Record<string, string> = {
  html: "text/html", js: "text/javascript", css: "text/css", json: "application/json", png: "image/png",
  svg: "image/svg+xml", ico: "image/vnd.microsoft.icon", woff2: "font/woff2", mp4: "video/mp4", aac: "audio/aac",
};

// The four candidates of the window's page scheme: the path, with ".html",
// with "/index.html", and the start page.
function lookup(urlPath: string): string | undefined {
  let p = decodeURIComponent(urlPath.split(/[?#]/)[0]);
  if (p.endsWith("/")) p = p.slice(0, -1);
  p = p.replace(/^\/+/, "") || "index.html";
  for (const candidate of [p, `${p}.html`, `${p}/index.html`, "index.html"]) {
    const file = path.join(OUT, ...candidate.split("/").filter((s) => s && s !== "."));
    if (file.startsWith(OUT) && fs.existsSync(file) && fs.statSync(file).isFile()) return file;
  }
  return undefined;
}

export async function serve(): Promise<{ origin: string; close(): Promise<void> }> {
  const server = http.createServer((req, res) => {
    const file = lookup(req.url ?? "/");
    if (!file) {
      res.writeHead(500, { "Content-Type": "text/plain" }).end("asset not found");
      return;
    }
    res.writeHead(200, { "Content-Type": TYPES[path.extname(file).slice(1)] ?? "application/octet-stream" });
    res.end(fs.readFileSync(file));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return { origin: `http://127.0.0.1:${port}`, close: () => new Promise((resolve) => server.close(() => resolve())) };
}

// `protocolTimeout` bounds each wait on the page (puppeteer's default: 180 s).
export async function launch(options: { protocolTimeout?: number } = {}): Promise<{ browser: Browser; close(): Promise<void> }> {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "zelvane-chromium-"));
  const browser = await puppeteer.launch({
    ...options,
    executablePath: CHROMIUM,
    headless: true,
    userDataDir: profile,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--no-first-run", "--font-render-hinting=none", "--force-color-profile=srgb", "--hide-scrollbars"],
    defaultViewport: { width: 1280, height: 720 },
    env: { ...process.env, TZ: "UTC", LANG: "en_GB.UTF-8" },
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// An answer of the stand-in: a JSON value, a rejection text, or bytes.
export type Answer = { value: unknown } | { reject: string } | { bytesBase64: string };
export type Answers = Record<string, Answer | Answer[]>;

export interface Call {
  name: string;
  args: unknown;
  headers?: Record<string, string>;
  bytes?: number;
}

// Installed before any page script: answers from the table (a list answers
// in turn, its last entry again), "Command NAME not found" for the rest.
function standIn(answers: Answers) {
  const calls: Call[] = [];
  const used: Record<string, number> = {};
  const listeners = new Map<string, Set<(e: unknown) => void>>();
  (window as unknown as { __calls: Call[] }).__calls = calls;
  (window as unknown as { __emit: (event: string, payload: unknown) => void }).__emit = (event, payload) => {
    for (const cb of listeners.get(event) ?? []) cb({ event, payload });
  };
  const bridge = {
    async invoke(name: string, args?: unknown, options?: { headers?: Record<string, string> }) {
      const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      calls.push({ name, args: raw ? null : JSON.parse(JSON.stringify(args ?? {})), headers: options?.headers,
        bytes: raw ? (args as ArrayBuffer).byteLength : undefined });
      const entry = answers[name];
      if (!entry) throw `Command ${name} not found`;
      const list = Array.isArray(entry) ? entry : [entry];
      const n = used[name] ?? 0;
      used[name] = n + 1;
      const answer = list[Math.min(n, list.length - 1)];
      await new Promise((r) => setTimeout(r, 0));
      if ("reject" in answer) throw answer.reject;
      if ("bytesBase64" in answer) return Uint8Array.from(atob(answer.bytesBase64), (c) => c.charCodeAt(0)).buffer;
      return JSON.parse(JSON.stringify(answer.value));
    },
    listen(event: string, cb: (e: unknown) => void) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(cb);
      return () => listeners.get(event)?.delete(cb);
    },
    fileUrl: (p: string) => `zelvane-file://localhost/${encodeURIComponent(p)}`,
  };
  Object.defineProperty(window, "__ZELVANE__", { value: Object.freeze(bridge), writable: false, configurable: false });
}

export interface Opened {
  page: Page;
  errors: string[];
  calls(): Promise<Call[]>;
}

export async function open(browser: Browser, origin: string, address: string, answers: Answers = {}): Promise<Opened> {
  const page = await browser.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(String((e as Error).message ?? e)));
  page.on("console", (m) => {
    if (m.type() === "error" && !m.text().includes("Failed to load resource")) errors.push(`console: ${m.text()}`);
  });
  await page.evaluateOnNewDocument(standIn, answers);
  await page.goto(origin + address, { waitUntil: "load" });
  return { page, errors, calls: () => page.evaluate(() => (window as unknown as { __calls: Call[] }).__calls) };
}

export async function ready(page: Page): Promise<void> {
  await page.waitForFunction(() => document.documentElement.dataset.ready === "1", { timeout: 15000 });
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
}

// Replaces the projects in the page origin's IndexedDB, stored the way the pages do.
export async function seedProjects(page: Page, projects: unknown[]): Promise<void> {
  await page.evaluate(async (list) => {
    const db: IDBDatabase = await new Promise((resolve, reject) => {
      const r = indexedDB.open("zelvane", 1);
      r.onupgradeneeded = () => r.result.createObjectStore("projects");
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    await new Promise<void>((resolve, reject) => {
      const tx = db.transaction("projects", "readwrite");
      tx.objectStore("projects").clear();
      for (const p of list as { metadata: { id: string } }[]) tx.objectStore("projects").put(p, p.metadata.id);
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
    });
    db.close();
  }, projects);
}
