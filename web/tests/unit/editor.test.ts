import { test } from "node:test";
import assert from "node:assert/strict";
import { newProject, type Project } from "../../src/project";
import {
  addTrack, placeAudio, removeTrack, sameEdit, setTitleLook, setTrackFlag, snapShift, splitTargets, DEFAULT_TITLE,
} from "../../src/editor/edits";
import { emptyHistory, recorded, redone, undone } from "../../src/editor/history";
import { FrameSchedule, frameToShow, MAX_AHEAD_TICKS } from "../../src/editor/playback";
import { leftText, rateChoices, secondsLeft, sizeChoices } from "../../src/editor/jobs";
import { edgeShift } from "../../src/editor/timeline";
import { aboutUserFile, durationText } from "../../src/media";

function project(): Project {
  let n = 0;
  const p = newProject(new Date("2026-01-01T00:00:00Z"), () => `id-${++n}`);
  p.scenes[0].tracks.main.elements.push({ id: "clip", type: "video", mediaId: "m", startTime: 1_000_000, duration: 4_000_000, trimStart: 0, trimEnd: 0 });
  return p;
}

test("the history keeps at most its limit, undo and redo walk it, and a new edit drops the redo steps", () => {
  const states = [0, 1, 2, 3, 4].map((i) => ({ ...project(), metadata: { ...project().metadata, name: `v${i}` } }));
  let h = emptyHistory();
  for (let i = 0; i < 4; i++) h = recorded(h, states[i], 3);
  assert.deepEqual(h.past.map((p) => p.metadata.name), ["v1", "v2", "v3"]);
  const back = undone(h, states[4])!;
  assert.equal(back.project.metadata.name, "v3");
  const again = redone(back.history, back.project)!;
  assert.equal(again.project.metadata.name, "v4");
  assert.equal(recorded(back.history, back.project).future.length, 0);
  assert.equal(undone(emptyHistory(), states[0]), undefined);
  assert.equal(redone(h, states[4]), undefined);
});

test("playback asks for frames ahead by the answer time on the frame grid, at most `depth` at once (one unless told), skipping ahead when answers are slow", () => {
  const frame = 40_000; // 25 fps
  const one = new FrameSchedule(frame, 10_000_000);
  assert.deepEqual([one.next(0), one.next(0)], [80_000, undefined]);
  one.answered(0);
  assert.equal(one.next(0), 120_000);
  const s = new FrameSchedule(frame, 10_000_000, 2, 2 * frame);
  assert.deepEqual([s.next(0), s.next(0), s.next(0)], [80_000, 120_000, undefined]);
  // An answer took 200 ms: the next ask lands ahead of the clock by about that.
  s.answered(200_000);
  const t = s.next(100_000)!;
  assert.ok(t % frame === 0 && t > 100_000 + 100_000, String(t));
  // Never the same frame twice, never past the end.
  const end = new FrameSchedule(frame, 200_000, 2, 0);
  assert.deepEqual([end.next(0), end.next(0)], [0, 40_000]);
  end.answered(0);
  end.answered(0);
  assert.deepEqual([end.next(0), end.next(150_000)], [80_000, 160_000]);
  end.answered(0);
  end.answered(0);
  assert.equal(end.next(190_000), undefined);
  assert.deepEqual([s.late(80_000, 119_999), s.late(80_000, 120_000)], [false, true]);
  // A decoder's restart took 3 s: the next ask is still at most half a second ahead.
  const slow = new FrameSchedule(frame, 100_000_000);
  slow.next(0);
  slow.answered(3_000_000);
  assert.equal(slow.next(2_980_000), 2_980_000 + MAX_AHEAD_TICKS);
});

test("of the frames waiting, the latest whose time has come is shown and the ones before it are dropped", () => {
  const waiting = [{ time: 0 }, { time: 40 }, { time: 80 }];
  assert.deepEqual(frameToShow(waiting, 50), { show: { time: 40 }, dropped: [{ time: 0 }], rest: [{ time: 80 }] });
  assert.deepEqual(frameToShow(waiting, -1), { dropped: [], rest: waiting });
});

test("tracks are added where the core puts new ones, and what a kind cannot do is refused", () => {
  const p = project();
  const text = addTrack(p, "text", "t").project;
  const both = addTrack(text, "audio", "a").project;
  assert.deepEqual(both.scenes[0].tracks.overlay.map((t) => t.id), ["t"]);
  assert.deepEqual(both.scenes[0].tracks.audio!.map((t) => [t.id, t.name, t.muted]), [["a", "Audio track", false]]);
  assert.equal(p.scenes[0].tracks.overlay.length, 0, "the given project stays as it was");
  assert.throws(() => removeTrack(both, both.scenes[0].tracks.main.id), /main track cannot be removed/);
  assert.throws(() => setTrackFlag(both, "a", "hidden", true), /audio track cannot be hidden/);
  assert.throws(() => setTrackFlag(both, "t", "muted", true), /text track cannot be muted/);
  assert.throws(() => removeTrack(both, "gone"), /no longer in the project/);
});

test("a sound is placed only on an audio track with room for its whole length", () => {
  const p = addTrack(project(), "audio", "a").project;
  const asset = { id: "s", localPath: "/s.wav", name: "s.wav" };
  const placed = placeAudio(p, "a", asset, 0, 1_500_000, "e1");
  assert.equal(placed.scenes[0].tracks.audio![0].elements[0].sourceDuration, 1_500_000);
  assert.throws(() => placeAudio(placed, "a", asset, 1_000_000, 1_500_000, "e2"), /no room on Audio track/);
  assert.throws(() => placeAudio(p, p.scenes[0].tracks.main.id, asset, 0, 1_500_000, "e3"), /audio track/);
  assert.throws(() => placeAudio(p, "a", asset, 0, 0, "e4"), /no length/);
  assert.throws(() => setTitleLook(p, "a", "none", DEFAULT_TITLE), /no longer on the timeline/);
});

test("a split cuts the clips running across the playhead, of one track or of all", () => {
  const p = addTrack(project(), "audio", "a").project;
  const scene = placeAudio(p, "a", { id: "s", localPath: "" }, 0, 2_000_000, "bed").scenes[0];
  assert.deepEqual(splitTargets(scene, 1_500_000).map((t) => t.elementId), ["clip", "bed"]);
  assert.deepEqual(splitTargets(scene, 1_500_000, "a").map((t) => t.elementId), ["bed"]);
  assert.deepEqual(splitTargets(scene, 1_000_000).map((t) => t.elementId), ["bed"], "not at a clip's very edge");
  assert.deepEqual(splitTargets(scene, 9_000_000), []);
});

test("edges snap to the nearest point within reach, and trims stop at the source's ends", () => {
  assert.equal(snapShift([1_050_000, 5_050_000], [0, 5_000_000], 80_000), -50_000);
  assert.equal(snapShift([1_050_000], [0, 2_000_000], 80_000), undefined);
  const clip = { id: "c", type: "video", startTime: 1_000_000, duration: 2_000_000, trimStart: 500_000, trimEnd: 300_000 };
  const title = { id: "t", type: "text", startTime: 1_000_000, duration: 2_000_000 };
  const cases: [typeof clip | typeof title, "trim-start" | "trim-end", number, number][] = [
    [clip, "trim-start", -2_000_000, -500_000],
    [clip, "trim-start", 5_000_000, 1_999_999],
    [clip, "trim-end", 1_000_000, 300_000],
    [clip, "trim-end", -5_000_000, -1_999_999],
    [title, "trim-start", -2_000_000, -1_000_000],
    [title, "trim-end", 9_000_000, 9_000_000],
  ];
  for (const [element, mode, delta, want] of cases) assert.equal(edgeShift(mode, element, delta), want, `${element.type} ${mode} ${delta}`);
});

test("an edit that changes nothing compares equal whatever the order of keys, and a rename does not", () => {
  const p = project();
  const reversed = (v: unknown): unknown => Array.isArray(v) ? v.map(reversed)
    : v && typeof v === "object" ? Object.fromEntries(Object.entries(v).reverse().map(([k, x]) => [k, reversed(x)])) : v;
  const shuffled = reversed(p) as Project;
  assert.notEqual(JSON.stringify(shuffled), JSON.stringify(p));
  assert.equal(sameEdit(p, shuffled), true);
  assert.equal(sameEdit(p, { ...p, metadata: { ...p.metadata, updatedAt: "later" } }), true);
  assert.equal(sameEdit(p, { ...p, metadata: { ...p.metadata, name: "Other" } }), false);
});

test("export sizes keep the project's shape, rates start with its own, and the time left reads as words", () => {
  assert.deepEqual(sizeChoices({ width: 1920, height: 1080 }).map((s) => `${s.width}x${s.height}`), ["1920x1080", "3840x2160", "2560x1440", "1280x720", "854x480"]);
  assert.deepEqual(sizeChoices({ width: 1080, height: 1920 }).slice(1, 3).map((s) => `${s.width}x${s.height}`), ["2160x3840", "1440x2560"]);
  assert.deepEqual(rateChoices({ numerator: 30000, denominator: 1001 }).map((r) => r.label)[0], "Project rate (29.97 fps)");
  assert.equal(rateChoices({ numerator: 25, denominator: 1 }).length, 5);
  assert.equal(secondsLeft({ at: 0, progress: 0.1 }, { at: 1000, progress: 0.105 }), undefined, "too little seen");
  assert.equal(secondsLeft({ at: 0, progress: 0.1 }, { at: 4000, progress: 0.5 }), 5);
  assert.deepEqual([5, 42, 130, 900].map(leftText), ["a few seconds left", "about 40 s left", "about 2 min 10 s left", "about 15 min left"]);
});

test("lengths read as clock times, and a message about the store's copy names the user's file", () => {
  assert.deepEqual([2.5, 10.01, 65, 3725, 0].map(durationText), ["0:02.5", "0:10", "1:05", "1:02:05", "0:00"]);
  assert.equal(aboutUserFile("/store/ab12.mp4 is empty", "/store/ab12.mp4", "holiday film.mp4"), "holiday film.mp4 is empty");
});
