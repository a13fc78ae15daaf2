// Runs the interface's tests with node's test runner: each test file (and
// what it imports from src/) is bundled by esbuild into a temporary folder.
//
//   node scripts/run-tests.mjs unit|pages|core [FILTER]
//
// Page tests read ZELVANE_WEB_OUT (the built interface, default ./out) and
// CHROMIUM (default /usr/bin/chromium); the core's page tests run
// ZELVANE_DEV's bridge, which serves the interface embedded in it.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const [kind = "unit", filter = ""] = process.argv.slice(2);
const folder = path.join(web, "tests", kind);
const files = fs.readdirSync(folder).filter((f) => f.endsWith(".test.ts") && f.includes(filter)).sort();
if (files.length === 0) {
  console.error(`no ${kind} tests match "${filter}"`);
  process.exit(1);
}
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "zelvane-web-tests-"));
try {
  await build({
    entryPoints: files.map((f) => path.join(folder, f)),
    outdir: tmp,
    bundle: true,
    platform: "node",
    format: "esm",
    target: "node18",
    packages: "external",
    outExtension: { ".js": ".mjs" },
    jsx: "automatic",
    jsxImportSource: "preact",
    logLevel: "warning",
    // Node 18 has no global Web Crypto by default; the pages' code uses it.
    banner: { js: `import { webcrypto as __webcrypto } from "node:crypto"; if (!globalThis.crypto) globalThis.crypto = __webcrypto;` },
  });
  // The bundles import packages from this folder's node_modules.
  fs.symlinkSync(path.join(web, "node_modules"), path.join(tmp, "node_modules"), "dir");
  const bundles = files.map((f) => path.join(tmp, f.replace(/\.ts$/, ".mjs")));
  const run = spawnSync(process.execPath, ["--test", ...bundles], { stdio: "inherit", env: { ...process.env, ZELVANE_WEB_ROOT: web } });
  process.exitCode = run.status ?? 1;
} finally {
  fs.rmSync(tmp, { recursive: true, force: true });
}
