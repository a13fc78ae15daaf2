import { test } from "node:test";
import assert from "node:assert/strict";
import { planChunks, CHUNK_BYTES, mediaKind } from "../../src/chunks";
import { documentKey, editorAddress, editorProjectId, roomAddress, roomId, routeFor, routes } from "../../src/routes";

test("editor and room ids come from the segment unless it is the placeholder", () => {
  const cases: [string, string, string | undefined][] = [
    ["/editor/_/", "?p=abc", "abc"],
    ["/editor/%5F/", "?p=abc", "abc"],
    ["/editor/%5f/", "?p=abc", "abc"],
    ["/editor/_/index.html", "?p=abc&x=1", "abc"],
    ["/editor/p-123", "?p=abc", "p-123"],
    ["/editor/a%20b/", "", "a b"],
    ["/editor/_/", "", undefined],
    ["/editor/_/", "?p=", undefined],
    ["/editor/", "?p=q", "q"],
  ];
  for (const [path, search, want] of cases) assert.equal(editorProjectId(path, search), want, `${path}${search}`);
  const rooms: [string, string, string][] = [
    ["/rooms/_/", "?r=r%201", "r 1"],
    ["/rooms/%5F/", "", ""],
    ["/rooms/live", "?r=other", "live"],
  ];
  for (const [path, search, want] of rooms) assert.equal(roomId(path, search), want, `${path}${search}`);
  const id = "a b/c?d";
  assert.equal(editorProjectId("/editor/_/", new URL(editorAddress(id), "http://x").search), id);
  assert.equal(roomId("/rooms/_/", new URL(roomAddress(id), "http://x").search), id);
});

test("every route has one document and the table has no duplicates", () => {
  const keys = routes.map(documentKey);
  assert.equal(new Set(keys).size, keys.length);
  assert.equal(documentKey(routeFor("/")!), "/index.html");
  assert.equal(routeFor("/settings/byok/")?.heading, "Your AI service keys");
  assert.equal(routeFor("/editor/_/index.html")?.page, "editor");
  assert.equal(routeFor("/nowhere"), undefined);
  for (const r of routes) assert.ok(r.title === "Zelvane" || r.title.endsWith(" - Zelvane"), r.path);
});

test("chunk planning covers the file in 4 MiB pieces, the first one marked", () => {
  const target = { projectId: "p 1", assetId: "a/1", fileName: "clip ü.mp4", mimeType: "video/mp4" };
  const sizes = [0, 1, CHUNK_BYTES - 1, CHUNK_BYTES, CHUNK_BYTES + 1, 3 * CHUNK_BYTES];
  for (const size of sizes) {
    const plan = planChunks(size, target);
    assert.equal(plan.length, Math.max(1, Math.ceil(size / CHUNK_BYTES)), `size ${size}`);
    assert.equal(plan[0].start, 0);
    assert.equal(plan[plan.length - 1].end, size);
    for (let i = 1; i < plan.length; i++) assert.equal(plan[i].start, plan[i - 1].end);
    assert.ok(plan.every((c) => c.end - c.start <= CHUNK_BYTES));
    assert.deepEqual(plan.map((c) => c.headers["x-zelvane-first-chunk"]), plan.map((_, i) => (i === 0 ? "1" : undefined)));
  }
  const [first] = planChunks(10, target);
  assert.equal(first.headers["x-zelvane-project-id"], "p%201");
  assert.equal(first.headers["x-zelvane-asset-id"], "a%2F1");
  assert.equal(first.headers["x-zelvane-file-name"], "clip%20%C3%BC.mp4");
  assert.equal(first.headers["x-zelvane-mime-type"], "video%2Fmp4");
  assert.equal(planChunks(1, { ...target, mimeType: "" })[0].headers["x-zelvane-mime-type"], undefined);
  assert.throws(() => planChunks(-1, target), /invalid file size/);
  assert.throws(() => planChunks(1.5, target), /invalid file size/);
});

test("a file's kind follows its type, else its name", () => {
  assert.equal(mediaKind("audio/mpeg", "x.mp4"), "audio");
  assert.equal(mediaKind("", "Photo.JPG"), "image");
  assert.equal(mediaKind("", "voice.m4a"), "audio");
  assert.equal(mediaKind("application/octet-stream", "clip.mov"), "video");
});
