import { test } from "node:test";
import assert from "node:assert/strict";
import { plannedToStep } from "../../src/planned";
import { newProject, type Project } from "../../src/project";

function projectWithClip(): Project {
  let n = 0;
  const p = newProject(new Date("2026-01-01T00:00:00Z"), () => `id-${++n}`);
  p.scenes[0].tracks.main.elements.push({ id: "clip", type: "video", mediaId: "m", startTime: 1_000_000, duration: 4_000_000, trimStart: 0, trimEnd: 250_000 });
  return p;
}

test("planned actions become the editor's steps", () => {
  const project = projectWithClip();
  const main = project.scenes[0].tracks.main.id;
  const cases: [Record<string, unknown>, unknown][] = [
    [{ kind: "historyUndo" }, { road: "history", command: "editor_undo" }],
    [{ kind: "historyRedo" }, { road: "history", command: "editor_redo" }],
    [{ kind: "playbackToggle" }, { road: "playback", action: "toggle" }],
    [{ kind: "seekPlayback", time_ticks: 2_500_000 }, { road: "playback", action: "seek", timeTicks: 2_500_000 }],
    [{ kind: "splitClip", element_id: "clip", track_id: null, split_time_ticks: 3_000_000 },
      { road: "apply", command: { type: "splitElements", payload: { elements: [{ trackId: main, elementId: "clip" }], splitTime: 3_000_000 } } }],
    [{ kind: "deleteElement", element_id: "clip", track_id: "given" },
      { road: "apply", command: { type: "deleteElements", payload: { elements: [{ trackId: "given", elementId: "clip" }] } } }],
    [{ kind: "moveElement", element_id: "clip", source_track_id: null, new_start_time_ticks: 5_000_000, target_track_id: null },
      { road: "apply", command: { type: "moveElements", payload: { moves: [{ sourceTrackId: main, targetTrackId: main, elementId: "clip", newStartTime: 5_000_000 }] } } }],
    [{ kind: "trimClip", element_id: "clip", in_point_ticks: 500_000, out_point_ticks: 2_000_000 },
      { road: "apply", command: { type: "trimElement", payload: { trackId: main, elementId: "clip", trimStart: 500_000, trimEnd: 250_000, duration: 1_500_000 } } }],
    [{ kind: "editorCommand", type: "batch", payload: { commands: [] } }, { road: "apply", command: { type: "batch", payload: { commands: [] } } }],
    [{ kind: "selectElement", element_id: "clip", track_id: main }, { road: "select", elementId: "clip", trackId: main }],
  ];
  for (const [action, want] of cases) assert.deepEqual(plannedToStep(action as never, project), want, String(action.kind));
});

test("a planned action the editor cannot carry out is refused in words", () => {
  const project = projectWithClip();
  const refusals: Record<string, unknown>[] = [
    { kind: "splitClip", element_id: "nowhere", track_id: null, split_time_ticks: 1 },
    { kind: "splitClip", element_id: "clip", track_id: null },
    { kind: "seekPlayback" },
    { kind: "trimClip", element_id: "clip", in_point_ticks: 5, out_point_ticks: 5 },
    { kind: "editorCommand" },
    { kind: "generativeJob", job_type: "t2i", params: {} },
  ];
  for (const action of refusals) {
    const step = plannedToStep(action as never, project);
    assert.equal(step.road, "refuse", String(action.kind));
    assert.ok(step.road === "refuse" && step.reason.length > 0);
  }
});
