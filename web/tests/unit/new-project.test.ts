import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { deleteCommand, moveCommand, newProject, splitCommand, trimCommand } from "../../src/project";

test("a new project has the editor's defaults", () => {
  const p = newProject(new Date("2026-03-04T05:06:07Z"));
  assert.match(p.metadata.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.equal(p.metadata.name, "Untitled project");
  assert.deepEqual(p.settings.canvasSize, { width: 1920, height: 1080 });
  assert.deepEqual(p.settings.fps, { numerator: 30, denominator: 1 });
  assert.equal(p.scenes.length, 1);
  assert.equal(p.scenes[0].isMain, true);
  assert.equal(p.currentSceneId, p.scenes[0].id);
  const ids = [p.metadata.id, p.scenes[0].id, p.scenes[0].tracks.main.id];
  assert.equal(new Set(ids).size, 3);
});

// The core's own reader takes the new document and the commands the editor sends.
test("the core reads a new project and the editor's commands", (t) => {
  const tool = process.env.ZELVANE_DEV;
  if (!tool) return t.skip("ZELVANE_DEV (the zelvane-dev program) is not set");
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvane-new-project-"));
  try {
    const p = newProject(new Date("2026-03-04T05:06:07Z"));
    const file = path.join(dir, "project.json");
    fs.writeFileSync(file, JSON.stringify(p));
    const read = JSON.parse(execFileSync(tool, ["read-project", file], { encoding: "utf8" }));
    assert.equal(read.metadata.id, p.metadata.id);
    assert.equal(read.metadata.name, "Untitled project");
    assert.deepEqual(read.settings.canvasSize, { width: 1920, height: 1080 });
    assert.deepEqual(read.settings.fps, { numerator: 30, denominator: 1 });
    assert.equal(read.scenes[0].isMain, true);
    assert.equal(read.currentSceneId, p.scenes[0].id);

    const element = { id: "e", type: "video", startTime: 0, duration: 2_000_000, trimStart: 0, trimEnd: 0 };
    const commands = [splitCommand("t", "e", 1_000_000), deleteCommand("t", "e"), moveCommand("t", "u", "e", 5), trimCommand("t", element, 100, 0)];
    for (const command of commands) {
      const cfile = path.join(dir, `${command.type}.json`);
      fs.writeFileSync(cfile, JSON.stringify(command));
      const back = JSON.parse(execFileSync(tool, ["read-command", cfile], { encoding: "utf8" }));
      assert.equal(back.type, command.type);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
