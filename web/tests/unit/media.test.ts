import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { planChunks } from "../../src/chunks";
import { assetOf, indexEntries, uploadedAsset, uploadMetadata, type MediaFacts } from "../../src/media";

test("the media index's answer is read as its list of entries", () => {
  const entry = { id: "a1", name: "clip.mp4", type: "video", size: 5, lastModified: 1, localPath: "/m/a1.mp4", duration: 4.5 };
  assert.deepEqual(indexEntries([entry, { id: "a2", name: "x" }, null]).map(assetOf), [
    { id: "a1", localPath: "/m/a1.mp4", name: "clip.mp4", type: "video", duration: 4.5 },
  ]);
  assert.deepEqual(indexEntries([]), []);
  // The index file's own shape is not what the command answers.
  assert.throws(() => indexEntries({ version: 1, assets: { a1: entry } }), /unknown shape/);
});

// Each upload goes through the core's store as the editor sends it; the bin's
// asset built from finalize's path is the asset the index then lists.
test("an uploaded file's asset is what the core's media index lists for it", (t) => {
  const tool = process.env.ZELVANE_DEV;
  if (!tool) return t.skip("ZELVANE_DEV (the zelvane-dev program) is not set");
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvane-media-"));
  const env = { ...process.env, XDG_DATA_HOME: path.join(dir, "data"), XDG_CACHE_HOME: path.join(dir, "cache"), XDG_CONFIG_HOME: path.join(dir, "config") };
  const file = path.join(dir, "args.json");
  const invoke = (name: string, args: unknown, options: string[] = []) => {
    if (args !== undefined) fs.writeFileSync(file, JSON.stringify(args));
    return JSON.parse(execFileSync(tool, ["invoke", ...options, name, ...(args === undefined ? [] : [file])], { encoding: "utf8", env }));
  };
  try {
    // Name, type, the kind the store gives it, and what the page read of the file.
    const uploads: [string, string, string, MediaFacts][] = [
      ["voice.wav", "audio/wav", "audio", {}],
      ["Clip. MOV ", "", "video", {}],
      ["photo.JPEG", "", "image", {}],
      ["take", "audio/mpeg", "audio", {}],
      ["still.frame-01", "image/png", "image", {}],
      ["notes.", "video/mp4", "other", {}],
      ["data.bin", "application/octet-stream", "other", {}],
      ["harbour.mp4", "video/mp4", "video", { duration: 2.5, width: 320, height: 180 }],
      ["bed.mp3", "", "audio", { duration: 61.25 }],
      ["logo.png", "image/png", "image", { width: 64, height: 32 }],
    ];
    const projectId = "00000000-0000-4000-8000-00000000000a";
    const want = [];
    for (const [i, [fileName, mimeType, kind, facts]] of uploads.entries()) {
      const target = { projectId, assetId: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`, fileName, mimeType };
      const bytes = path.join(dir, "chunk");
      fs.writeFileSync(bytes, "abc");
      const [chunk] = planChunks(3, target);
      const headers = Object.entries(chunk.headers).flatMap(([k, v]) => ["--header", `${k}:${v}`]);
      invoke("append_project_media_chunk", undefined, ["--bytes", bytes, ...headers]);
      const metadata = uploadMetadata(target, 3, facts, 1_797_489_446_208);
      assert.equal(metadata === undefined, Object.keys(facts).length === 0, fileName);
      const stored = invoke("finalize_project_media_file", metadata ? { ...target, metadata } : target);
      assert.equal(typeof stored, "string", fileName);
      const asset = uploadedAsset(target, stored, facts);
      assert.equal(asset.type, kind, fileName);
      want.push(asset);
    }
    const entries = indexEntries(invoke("load_project_media_index", { projectId }));
    assert.deepEqual(entries.map(assetOf).sort((a, b) => a.id.localeCompare(b.id)), want);
    // The picture sizes the page read are kept too, and the core's own facts of the file.
    const logo = entries.find((e) => e.name === "logo.png")!;
    assert.deepEqual([logo.width, logo.height, logo.size, logo.mimeType], [64, 32, 3, "image/png"]);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
