// Real-core page tests' harness: `zelvane-dev bridge` (the core's router behind
// the window's page and command schemes, over loopback HTTP) in a fresh home
// folder, and pages in headless Chromium whose `window.__ZELVANE__` speaks to
// it as the window's own bridge speaks to the window: JSON or raw bodies with
// their x-zelvane-* headers, JSON or binary answers, rejections as the core's
// text, and the core's events. Only the shell's dialogs answer from the test.
import { spawn, type ChildProcess } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import type { Browser, Page } from "puppeteer-core";

const ZELVANE_DEV = process.env.ZELVANE_DEV ?? "zelvane-dev";

export interface Core {
  origin: string;
  home: string;
  stop(): Promise<void>;
}

// Starts the bridge in a home folder of its own; resolves once it listens.
export async function startCore(): Promise<Core> {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "zelvane-core-"));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    TMPDIR: path.join(home, "tmp"),
  };
  fs.mkdirSync(env.TMPDIR, { recursive: true });
  const child: ChildProcess = spawn(ZELVANE_DEV, ["bridge"], { env, stdio: ["pipe", "pipe", "inherit"] });
  const exited = new Promise<number | null>((resolve) => child.on("exit", (code) => resolve(code)));
  const origin = await new Promise<string>((resolve, reject) => {
    const lines = createInterface({ input: child.stdout! });
    lines.once("line", (line) => {
      const match = /^bridge (http:\/\/127\.0\.0\.1:\d+)$/.exec(line);
      if (match) resolve(match[1]);
      else reject(new Error(`zelvane-dev bridge printed: ${line}`));
    });
    child.once("error", reject);
    void exited.then((code) => reject(new Error(`zelvane-dev bridge ended with ${code} before it listened`)));
  });
  return {
    origin,
    home,
    async stop() {
      child.stdin!.end();
      const code = await exited;
      fs.rmSync(home, { recursive: true, force: true });
      if (code !== 0) throw new Error(`zelvane-dev bridge ended with ${code}`);
    },
  };
}

// One call as the page made it, with the core's answer: a JSON value, the
// length of a binary answer, or the rejection text.
export interface CoreCall {
  name: string;
  args: unknown;
  headers?: Record<string, string>;
  bytes?: number;
  answer?: { value: unknown } | { byteLength: number } | { rejected: string };
}

interface Gate {
  held: boolean;
  waiting: (() => void)[];
}

// Installed before any page script. `shell` answers the shell's operations
// ("plugin:dialog|save": the path the user picked). window.__hold(NAME) makes
// the answers of NAME wait, their requests going out at once, until
// window.__release(NAME); window.__events resolves once the event stream is
// open.
function coreBridge(shell: Record<string, unknown>) {
  const calls: CoreCall[] = [];
  const listeners = new Map<string, Set<(e: unknown) => void>>();
  const gates = new Map<string, Gate>();
  const w = window as unknown as Record<string, unknown>;
  w.__calls = calls;
  w.__hold = (name: string) => gates.set(name, { held: true, waiting: [] });
  w.__release = (name: string) => {
    const gate = gates.get(name);
    gates.delete(name);
    for (const go of gate?.waiting ?? []) go();
  };
  const stream = new EventSource("/.zelvane/events");
  w.__events = new Promise<void>((resolve) => stream.addEventListener("open", () => resolve(), { once: true }));
  stream.onmessage = (m) => {
    const e = JSON.parse(m.data) as { event: string; payload: unknown };
    for (const callback of Array.from(listeners.get(e.event) ?? [])) callback(e);
  };
  const isBytes = (v: unknown): v is ArrayBuffer | ArrayBufferView => v instanceof ArrayBuffer || ArrayBuffer.isView(v);

  async function invoke(name: string, args?: unknown, options?: { headers?: Record<string, string> }) {
    const call: CoreCall = {
      name,
      args: isBytes(args) ? null : JSON.parse(JSON.stringify(args ?? {})),
      headers: options?.headers,
      bytes: isBytes(args) ? args.byteLength : undefined,
    };
    calls.push(call);
    if (name.startsWith("plugin:")) {
      if (!(name in shell)) throw `${name} is not answered in this test`;
      call.answer = { value: shell[name] };
      return shell[name];
    }
    const headers: Record<string, string> = { "Content-Type": isBytes(args) ? "application/octet-stream" : "application/json" };
    Object.assign(headers, options?.headers ?? {});
    const response = await fetch("/.zelvane/invoke/" + encodeURIComponent(name), {
      method: "POST",
      body: isBytes(args) ? (args as BodyInit) : JSON.stringify(args === undefined ? {} : args),
      headers,
    });
    let outcome: { value: unknown } | { error: unknown };
    if (response.ok) {
      if ((response.headers.get("Content-Type") ?? "").startsWith("application/json")) {
        const value = await response.json();
        call.answer = { value };
        outcome = { value };
      } else {
        const value = await response.arrayBuffer();
        call.answer = { byteLength: value.byteLength };
        outcome = { value };
      }
    } else {
      const text = await response.text();
      let message: unknown = text;
      try {
        message = JSON.parse(text);
      } catch {
        // plain text
      }
      call.answer = { rejected: String(message) };
      outcome = { error: message };
    }
    const gate = gates.get(name);
    if (gate?.held) await new Promise<void>((go) => gate.waiting.push(go));
    if ("error" in outcome) throw outcome.error;
    return outcome.value;
  }

  const bridge = {
    invoke,
    listen(event: string, callback: (e: unknown) => void) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(callback);
      return () => listeners.get(event)?.delete(callback);
    },
    fileUrl: (p: string) => `zelvane-file://localhost/${encodeURIComponent(p)}`,
  };
  Object.defineProperty(window, "__ZELVANE__", { value: Object.freeze(bridge), writable: false, configurable: false });
}

export interface OnCore {
  page: Page;
  errors: string[];
  calls(): Promise<CoreCall[]>;
  // Waits until `count` calls of `name` have their answers.
  answered(name: string, count?: number): Promise<CoreCall[]>;
}

export async function openOnCore(browser: Browser, core: Core, address: string, shell: Record<string, unknown> = {}): Promise<OnCore> {
  const page = await browser.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(String((e as Error).message ?? e)));
  page.on("console", (m) => {
    if (m.type() === "error" && !m.text().includes("Failed to load resource")) errors.push(`console: ${m.text()}`);
  });
  await page.evaluateOnNewDocument(coreBridge, shell);
  await page.goto(core.origin + address, { waitUntil: "load" });
  const calls = () => page.evaluate(() => (window as unknown as { __calls: CoreCall[] }).__calls);
  const answered = async (name: string, count = 1) => {
    await page.waitForFunction(
      (n, c) => (window as unknown as { __calls: CoreCall[] }).__calls.filter((x) => x.name === n && x.answer).length >= c,
      { timeout: 600_000 }, name, count);
    return (await calls()).filter((c) => c.name === name);
  };
  return { page, errors, calls, answered };
}
