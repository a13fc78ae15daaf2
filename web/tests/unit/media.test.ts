import { test } from "node:test";
import assert from "node:assert/strict";
import { assetOf, indexEntries } from "../../src/media";

test("the media index's answer is read as its list of entries", () => {
  const entry = { id: "a1", name: "clip.mp4", type: "video", size: 5, lastModified: 1, localPath: "/m/a1.mp4", duration: 4.5 };
  assert.deepEqual(indexEntries([entry, { id: "a2", name: "x" }, null]).map(assetOf), [
    { id: "a1", localPath: "/m/a1.mp4", name: "clip.mp4", type: "video", duration: 4.5 },
  ]);
  assert.deepEqual(indexEntries([]), []);
  // The index file's own shape is not what the command answers.
  assert.throws(() => indexEntries({ version: 1, assets: { a1: entry } }), /unknown shape/);
});
