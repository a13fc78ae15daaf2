import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { planChunks } from "../../src/chunks";
import type { MediaFacts } from "../../src/commands";
import { aboutUserFile, assetOf, indexEntries, indexMetadata, withFacts } from "../../src/media";

test("the media index's answer is read as its list of entries", () => {
  const entry = { id: "a1", name: "clip.mp4", type: "video", size: 5, lastModified: 1, localPath: "/m/a1.mp4", duration: 4.5 };
  assert.deepEqual(indexEntries([entry, { id: "a2", name: "x" }, null]).map(assetOf), [
    { id: "a1", localPath: "/m/a1.mp4", name: "clip.mp4", type: "video", duration: 4.5, size: 5 },
  ]);
  assert.deepEqual(indexEntries([]), []);
  // The index file's own shape is not what the command answers.
  assert.throws(() => indexEntries({ version: 1, assets: { a1: entry } }), /unknown shape/);
});

// Each upload goes through the core's store as the editor sends it: the
// chunk, the probe of the stored copy, finalize with the probe's facts; the
// bin's asset is then what the index lists. A file the probe cannot read is
// refused in words the editor turns to the user's file name.
test("an uploaded file's facts are the probe's and the index keeps them, and a file no probe reads is refused about the user's file", (t) => {
  const tool = process.env.ZELVANE_DEV;
  if (!tool) return t.skip("ZELVANE_DEV (the zelvane-dev program) is not set");
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvane-media-"));
  const env = { ...process.env, XDG_DATA_HOME: path.join(dir, "data"), XDG_CACHE_HOME: path.join(dir, "cache"), XDG_CONFIG_HOME: path.join(dir, "config") };
  const file = path.join(dir, "args.json");
  const run = (name: string, args: unknown, options: string[] = []) => {
    if (args !== undefined) fs.writeFileSync(file, JSON.stringify(args));
    return execFileSync(tool, ["invoke", ...options, name, ...(args === undefined ? [] : [file])], { encoding: "utf8", env });
  };
  const invoke = (name: string, args: unknown, options: string[] = []) => JSON.parse(run(name, args, options));
  const ffmpeg = (...args: string[]) => execFileSync("ffmpeg", ["-v", "error", "-y", ...args], { stdio: "ignore" });
  try {
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=1.5", path.join(dir, "tone.wav"));
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-f", "lavfi", "-i", "sine=duration=2", "-shortest",
      "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", path.join(dir, "harbour walk.mp4"));
    fs.writeFileSync(path.join(dir, "notes.mp4"), "these are notes, not a film");
    const projectId = "00000000-0000-4000-8000-00000000000a";
    const want = [];
    const uploads: [string, string][] = [["tone.wav", "audio/wav"], ["harbour walk.mp4", "video/mp4"], ["notes.mp4", "video/mp4"]];
    for (const [i, [fileName, mimeType]] of uploads.entries()) {
      const target = { projectId, assetId: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`, fileName, mimeType };
      const bytes = fs.readFileSync(path.join(dir, fileName));
      const chunkFile = path.join(dir, "chunk");
      fs.writeFileSync(chunkFile, bytes);
      const [chunk] = planChunks(bytes.length, target, bytes.length + 1);
      const headers = Object.entries(chunk.headers).flatMap(([k, v]) => ["--header", `${k}:${v}`]);
      const stored: string = invoke("append_project_media_chunk", undefined, ["--bytes", chunkFile, ...headers]);
      let facts: MediaFacts;
      try {
        facts = invoke("probe_media", { path: stored });
      } catch (e) {
        // zelvane-dev prints a rejection's text on standard output and exits 1.
        const message = String((e as { stdout?: string }).stdout ?? "").trim();
        assert.equal(fileName, "notes.mp4", message);
        assert.match(aboutUserFile(message, stored, fileName), /^notes\.mp4 is not a media file ffprobe can read: \S/);
        invoke("remove_project_media_asset", { projectId, assetId: target.assetId });
        continue;
      }
      const path_ = invoke("finalize_project_media_file", { ...target, metadata: indexMetadata(fileName, mimeType, bytes.length, facts) });
      want.push(withFacts({ id: target.assetId, localPath: path_, name: fileName, size: bytes.length }, facts));
    }
    assert.deepEqual(want.map((a) => [a.type, a.width, a.height, a.fps, a.hasAudio, Math.round((a.duration ?? 0) * 10) / 10]),
      [["audio", undefined, undefined, undefined, true, 1.5], ["video", 320, 180, 25, true, 2]]);
    const listed = indexEntries(invoke("load_project_media_index", { projectId })).map(assetOf);
    assert.deepEqual(listed.sort((a, b) => a.id.localeCompare(b.id)), want);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
