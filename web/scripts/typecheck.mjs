// Type-checks the interface (tsc --noEmit over tsconfig.json), then the
// page–core boundary itself: each case below is a small module that calls
// `invoke`; a case with an expected error must fail to compile with a message
// that matches it, the others must compile. Then declarations that
// commands.ts must refuse (a command or key the table lacks).
//
//   node scripts/typecheck.mjs
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

const CASES = [
  { name: "a routed command with its arguments", code: `const ok: boolean = await invoke("cancel_render_job", { jobId: "render-1" });` },
  { name: "a command without arguments", code: `const jobs = await invoke("list_render_queue"); jobs[0]?.status satisfies string;` },
  { name: "a bytes answer", code: `const frame: ArrayBuffer = await invoke("render_frame", { args: { mediaTimeTicks: 0 } });` },
  { name: "a raw body with its headers", code: `await invoke("append_project_media_chunk", new Uint8Array(3), { headers: { "x-zelvane-project-id": "p", "x-zelvane-asset-id": "a", "x-zelvane-file-name": "f" } });` },
  { name: "a row declared nowhere takes its own keys", code: `await invoke("ddg_search", { query: "harbour", count: 3 });` },
  { name: "a row declared nowhere answers bytes by the table", code: `const file: ArrayBuffer = await invoke("read_project_media_file", { path: "/x" });` },
  { name: "attempt takes the same", code: `const r = await attempt("editor_undo", { args: { projectId: "p" } }); if (r.ok) r.value.canRedo satisfies boolean;` },
  {
    name: "a command the core does not have",
    code: `await invoke("a_command_that_does_not_exist", { jobId: "render-1" });`,
    error: /"a_command_that_does_not_exist"' is not assignable to parameter of type 'keyof CommandTable'/,
  },
  { name: "a name in another case", code: `await invoke("Chat", {});`, error: /"Chat"' is not assignable to parameter of type/ },
  {
    name: "a key its row does not list",
    code: `await invoke("cancel_render_job", { jobId: "render-1", force: true });`,
    error: /'force' does not exist in type '\{ jobId: string; \}'/,
  },
  {
    name: "a key its row does not list, in a row declared nowhere",
    code: `await invoke("ddg_search", { query: "harbour", limit: 3 });`,
    error: /'limit' does not exist in type/,
  },
  { name: "a required argument left out", code: `await invoke("cancel_render_job", {});`, error: /Property 'jobId' is missing/ },
  { name: "an argument of the wrong type", code: `await invoke("cancel_render_job", { jobId: 5 });`, error: /Type 'number' is not assignable to type 'string'/ },
  {
    name: "a raw body where the command reads keys",
    code: `await invoke("load_project_media_index", new ArrayBuffer(1));`,
    error: /'ArrayBuffer' is not assignable to parameter of type '\{ projectId: string; \}'/,
  },
  {
    name: "the answer is the declared type, not a cast",
    code: `const path: number = await invoke("finalize_project_media_file", { projectId: "p", assetId: "a", fileName: "f", mimeType: "" });`,
    error: /Type 'string' is not assignable to type 'number'/,
  },
  { name: "an event the pages do not know", code: `listen("render-queue:updated", () => {});`, error: /"render-queue:updated"' is not assignable/ },
];

// Declarations that commands.ts must refuse: each merged into its Signatures
// in a program of its own, where the file's checks against the table fail.
const DECLARATIONS = [
  {
    name: "a declared command the table lacks",
    code: `not_a_command: { args: { projectId: string }; answer: null };`,
    error: /Type '"not_a_command"' does not satisfy the constraint '"ok"'/,
  },
  {
    name: "a declared key its row does not list",
    code: `export_poll: { args: { jobId: string; verbose: boolean }; answer: unknown };`,
    error: /Type '"export_poll: verbose"' does not satisfy the constraint '"ok"'/,
  },
  {
    name: "a JSON answer declared for a bytes row",
    code: `read_project_media_file: { args: { path: string }; answer: number[] };`,
    error: /Type '"read_project_media_file"' does not satisfy the constraint '"ok"'/,
  },
];

function configured() {
  const file = path.join(web, "tsconfig.json");
  const read = ts.readConfigFile(file, ts.sys.readFile);
  if (read.error) throw new Error(ts.flattenDiagnosticMessageText(read.error.messageText, "\n"));
  return ts.parseJsonConfigFileContent(read.config, ts.sys, web, undefined, file);
}

function format(diagnostics) {
  return ts.formatDiagnostics(diagnostics, {
    getCanonicalFileName: (f) => f,
    getCurrentDirectory: () => web,
    getNewLine: () => "\n",
  });
}

let failed = false;
const config = configured();

// The interface as tsc --noEmit -p . checks it.
const whole = ts.createProgram({ rootNames: config.fileNames, options: config.options });
const found = ts.getPreEmitDiagnostics(whole);
if (found.length > 0) {
  process.stdout.write(format(found));
  failed = true;
} else {
  console.log(`ok: ${config.fileNames.length} files type-check`);
}

// The boundary cases, one module each, in one program of their own.
const dir = fs.mkdtempSync(path.join(web, ".typecheck-"));
try {
  const invokeModule = path.relative(dir, path.join(web, "src/invoke")).split(path.sep).join("/");
  const files = CASES.map((c, i) => {
    const file = path.join(dir, `case-${i}.ts`);
    fs.writeFileSync(file, `import { attempt, invoke, listen } from "${invokeModule}";\nvoid attempt; void listen;\nexport async function run() {\n  ${c.code}\n}\n`);
    return file;
  });
  // Each program takes the unchanged files over from the one before.
  const options = { ...config.options, noUnusedLocals: false };
  let program = ts.createProgram({ rootNames: files, options, oldProgram: whole });
  CASES.forEach((c, i) => {
    const source = program.getSourceFile(files[i]);
    const diagnostics = [...program.getSyntacticDiagnostics(source), ...program.getSemanticDiagnostics(source)];
    const text = diagnostics.map((d) => ts.flattenDiagnosticMessageText(d.messageText, "\n")).join("\n");
    if (!c.error && diagnostics.length > 0) {
      console.log(`FAIL ${c.name}: should compile, but\n${format(diagnostics)}`);
      failed = true;
    } else if (c.error && diagnostics.length === 0) {
      console.log(`FAIL ${c.name}: compiled, but should not\n  ${c.code}`);
      failed = true;
    } else if (c.error && !c.error.test(text)) {
      console.log(`FAIL ${c.name}: failed for another reason than ${c.error}\n${text}`);
      failed = true;
    } else {
      console.log(`ok: ${c.name}${c.error ? ` (refused: ${text.split("\n")[0]})` : ""}`);
    }
  });
  for (const d of DECLARATIONS) {
    const file = path.join(dir, "declaration.ts");
    const commandsModule = path.relative(dir, path.join(web, "src/commands")).split(path.sep).join("/");
    fs.writeFileSync(file, `import "${commandsModule}";\ndeclare module "${commandsModule}" {\n  interface Signatures {\n    ${d.code}\n  }\n}\n`);
    program = ts.createProgram({ rootNames: [file], options, oldProgram: program });
    const text = ts.getPreEmitDiagnostics(program).map((x) => ts.flattenDiagnosticMessageText(x.messageText, "\n")).join("\n");
    if (!d.error.test(text)) {
      console.log(`FAIL ${d.name}: expected ${d.error}, got\n${text || "no error"}`);
      failed = true;
    } else {
      console.log(`ok: ${d.name} (refused: ${text.split("\n").find((l) => d.error.test(l)) ?? text.split("\n")[0]})`);
    }
  }
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
process.exitCode = failed ? 1 : 0;
