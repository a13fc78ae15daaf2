// The footprint of every command tells a change exactly when the project's
// written text changed, and the command leaves the rest of the project as it
// was: a handler that reaches past its footprint fails here.
#include "zelvane/editor_commands/edit_footprint.h"

#include <set>

#include <gtest/gtest.h>

#include "fixture.h"
#include "zelvane/editor_commands/bookmarks.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::editor_commands {
namespace {

using namespace testing;
using pm::TrackType;

// Gives each row of the table something to work on: v and w back to back on the main track, text
// x, touching images p and q for the roll, an audio clip, a bookmark, and a second scene to
// rename, activate or delete. Changing a time or id here can break rows that name it.
pm::Project footprint_base() {
  auto p = project_with({video("v", 0, 4 * kSec), video("w", 4 * kSec, 2 * kSec)});
  lanes(p).overlay.push_back(track("t", TrackType::Text, {text("x", 0, kSec)}));
  lanes(p).overlay.push_back(track("i", TrackType::Video, {image("p", 0, kSec), image("q", kSec, kSec)}));
  lanes(p).audio.push_back(track("a", TrackType::Audio, {audio("m", 0, kSec)}));
  pm::Bookmark mark;
  // The bookmark rows refer to this mark by kSec, so it is stored where that time lands on the
  // frame grid. At 30/1 one second is exactly frame 30 and the value does not move.
  mark.time = snap_to_frame(kSec, p.settings.fps.numerator, p.settings.fps.denominator);  // where kSec snaps
  mark.note = "one";
  p.scenes.front().bookmarks.push_back(std::move(mark));
  pm::Scene other;
  other.id = "s2";
  other.name = "Two";
  other.tracks.main = track("main2", TrackType::Video, {video("o", 0, kSec)}, "Main Track");
  p.scenes.push_back(std::move(other));
  return p;
}

// Tells whether a command, or one nested at any depth in a batch, works at project level. The
// table cannot answer this for a batch, since its row says Batch whatever it holds. An empty batch
// gives false.
bool reaches_project(const EditorCommand& c) {
  if (const auto* b = std::get_if<pm::BatchParams>(&c.payload)) {
    for (const auto& inner : b->commands) {
      if (reaches_project(inner)) return true;
    }
    return false;
  }
  // Relies on the table having its rows in variant order, which the CommandTable test checks.
  return editor_command_table()[c.index()].level == CommandLevel::Project;
}

// The project with the part that the command may change blanked out; an
// empty project where the command may change anything (or the scene list).
pm::Project outside(pm::Project p, const EditorCommand& c) {
  // Points into the by-value copy p, so edits through it land in the returned project and leave
  // the caller's alone. It gives null for an unknown id, and the callers below use the result
  // unchecked, so a row must name a scene that exists both before and after its command.
  const auto scene_at = [&p](const std::string& id) -> pm::Scene* {
    for (auto& s : p.scenes) {
      if (s.id == id) return &s;
    }
    return nullptr;
  };
  const auto& payload = c.payload;
  // The narrow project commands have to be matched before the reaches_project test further down.
  // That test is true for them as well and would return an empty project, leaving nothing to
  // compare.
  if (const auto* r = std::get_if<pm::RenameSceneParams>(&payload)) {
    pm::Scene* s = scene_at(r->scene_id);
    s->name.clear();
    // The rename also stamps the update time, so both fields belong to what it may change. The
    // rest of the scene stays in the comparison.
    s->updated_at.clear();
  } else if (std::holds_alternative<pm::SetActiveSceneParams>(payload)) {
    p.current_scene_id.clear();
  } else if (std::holds_alternative<pm::UpdateProjectSettingsParams>(payload)) {
    p.settings = {};
  } else if (std::holds_alternative<pm::AddSceneParams>(payload) ||
             std::holds_alternative<pm::DeleteSceneParams>(payload) || reaches_project(c)) {
    return {};
  } else {
    *scene_at(p.current_scene_id) = pm::Scene{};
  }
  // For a scene command, or a batch of only those, the active scene has been replaced by an empty
  // one. What is left to compare is the other scenes, the settings and the current scene id.
  return p;
}

// Each row runs on a fresh project: prepare, take the footprint, apply the command, then compare.
// The written text decides whether something changed; the footprint must agree with it, and so
// must the answer noted in the row.
TEST(EditFootprint, EveryCommandTellsAChangeAsTheWrittenProjectDoes) {
  pm::InsertElementParams insert;
  insert.element.type = pm::ElementType::Video;
  insert.element.media_id = "m2";
  insert.placement.mode = pm::InsertPlacement::Auto{};
  pm::AddTextParams add_text;
  add_text.track_id = "t";
  // Text x ends at one second, so a start at five seconds leaves the new text clear of it on the
  // same track.
  add_text.start_time = 5 * kSec;
  add_text.duration = kSec;
  add_text.content = "Hi";
  pm::SetSpeedCurveParams curve;
  curve.track_id = "main";
  curve.element_id = "v";
  curve.speed_curve = "montage";
  pm::UpdateProjectSettingsParams fps;
  fps.fps = pm::FrameRate{25, 1};
  pm::UpdateProjectSettingsParams same_fps;
  // Copied from the base project, so this command sets a value that is already there and must
  // count as no change.
  same_fps.fps = footprint_base().settings.fps;
  const auto batch = [](std::vector<EditorCommand> commands) { return cmd(pm::BatchParams{std::move(commands)}); };
  // An empty batch succeeds and edits nothing, so rows without preparation can go through the same
  // call as the others. It also serves as a row of its own.
  const EditorCommand nothing = cmd(pm::BatchParams{});

  // Some commands need a state that the base lacks: slipping needs trimmed media on both sides,
  // closing a gap needs a gap, and removing an effect needs one applied. The "as it was" rows
  // repeat a command or set a present value, so that the second run has nothing to change.
  const struct {
    const char* what;
    EditorCommand prepare;  // applied first; `nothing` for none
    EditorCommand command;
    // The expected answer, written by hand. Without it a command that silently did nothing would
    // pass, because the text and the footprint would agree on no change.
    bool changes;
  } rows[] = {
      {"insertElement", nothing, cmd(insert), true},
      {"addText", nothing, cmd(add_text), true},
      {"splitElements", nothing, cmd(pm::SplitElementsParams{{{"main", "v"}}, kSec, {}}), true},
      {"deleteElements", nothing, cmd(pm::DeleteElementsParams{{{"main", "w"}}}), true},
      {"duplicateElements", nothing, cmd(pm::DuplicateElementsParams{{{"t", "x"}}}), true},
      {"moveElements", nothing, cmd(pm::MoveElementsParams{{{"t", "t", "x", 3 * kSec}}, {}}), true},
      {"trimElement", nothing, cmd(pm::TrimElementParams{"main", "v", 100'000, 0, {}, {}}), true},
      {"fadeElement", nothing, cmd(pm::FadeElementParams{"main", "v", 200'000, pm::FadeDirection::In}), true},
      {"changeSpeed", nothing, cmd(pm::ChangeSpeedParams{"main", "v", 2}), true},
      {"reverseClip", nothing, cmd(pm::ReverseClipParams{"main", "v"}), true},
      {"slipClip", cmd(pm::TrimElementParams{"main", "v", kSec, kSec, {}, {}}),
       cmd(pm::SlipClipParams{"main", "v", 100'000}), true},
      {"rollEdit", nothing, cmd(pm::RollEditParams{"i", "p", {}, 100'000}), true},
      {"setSpeedCurve", nothing, cmd(curve), true},
      {"updateElements", nothing, cmd(pm::UpdateElementsParams{{{"t", "x", 2 * kSec, {}}}}), true},
      {"batch of scene commands", nothing,
       batch({cmd(pm::AddBookmarkParams{3 * kSec}), cmd(pm::SetElementMutedParams{"main", "v", true})}), true},
      {"empty batch", nothing, nothing, false},
      {"addBookmark", nothing, cmd(pm::AddBookmarkParams{2 * kSec}), true},
      {"removeBookmark", nothing, cmd(pm::RemoveBookmarkParams{kSec}), true},
      {"renameBookmark", nothing, cmd(pm::RenameBookmarkParams{kSec, "renamed"}), true},
      {"moveBookmark", nothing, cmd(pm::MoveBookmarkParams{kSec, 2 * kSec}), true},
      {"applyEffect", nothing, cmd(pm::ApplyEffectParams{"main", "v", "blur", {}}), true},
      {"removeEffect", cmd(pm::ApplyEffectParams{"main", "v", "blur", {}}),
       cmd(pm::RemoveEffectParams{"main", "v", "new-1"}), true},
      {"addKeyframe", nothing, cmd(pm::AddKeyframeParams{"main", "v", "opacity", 0, 0.5, "k"}), true},
      {"removeKeyframe", cmd(pm::AddKeyframeParams{"main", "v", "opacity", 0, 0.5, "k"}),
       cmd(pm::RemoveKeyframeParams{"main", "v", "opacity", "k"}), true},
      {"setElementMuted", nothing, cmd(pm::SetElementMutedParams{"main", "v", true}), true},
      {"setElementMuted as it was", cmd(pm::SetElementMutedParams{"main", "v", true}),
       cmd(pm::SetElementMutedParams{"main", "v", true}), false},
      {"setElementLoop", nothing, cmd(pm::SetElementLoopParams{"main", "v", true}), true},
      {"freezeFrame", nothing, cmd(pm::FreezeFrameParams{"main", "v", 1.5, 1}), true},
      {"detachAudio", nothing, cmd(pm::DetachAudioParams{"main", "v"}), true},
      {"closeGap", cmd(pm::DeleteElementsParams{{{"main", "v"}}}), cmd(pm::CloseGapParams{"main"}), true},
      {"soloTrack", nothing, cmd(pm::SoloTrackParams{"t"}), true},
      {"lockTrack", nothing, cmd(pm::LockTrackParams{"t", true}), true},
      {"lockTrack as it was", cmd(pm::LockTrackParams{"t", true}), cmd(pm::LockTrackParams{"t", true}), false},
      {"groupElements", nothing, cmd(pm::GroupElementsParams{{{"main", "v"}, {"t", "x"}}}), true},
      {"ungroupElements", cmd(pm::GroupElementsParams{{{"main", "v"}, {"t", "x"}}}),
       cmd(pm::UngroupElementsParams{"v", "main"}), true},
      {"alignElements", nothing, cmd(pm::AlignElementsParams{{{"main", "w"}, {"t", "x"}}, "left"}), true},
      {"addScene", nothing, cmd(pm::AddSceneParams{"Three", {}}), true},
      {"deleteScene", nothing, cmd(pm::DeleteSceneParams{"s2"}), true},
      {"renameScene", nothing, cmd(pm::RenameSceneParams{"s2", "Deux"}), true},
      {"renameScene as it was (same clock)", cmd(pm::RenameSceneParams{"s2", "Deux"}),
       cmd(pm::RenameSceneParams{"s2", "Deux"}), false},
      {"setActiveScene", nothing, cmd(pm::SetActiveSceneParams{"s2"}), true},
      {"setActiveScene as it was", nothing, cmd(pm::SetActiveSceneParams{"s1"}), false},
      {"updateProjectSettings", nothing, cmd(fps), true},
      {"updateProjectSettings as it was", nothing, cmd(same_fps), false},
      {"batch with a project command", nothing,
       batch({cmd(pm::RenameSceneParams{"s2", "Deux"}), cmd(pm::AddBookmarkParams{3 * kSec})}), true},
      {"batch with a project command, no change", nothing,
       batch({cmd(pm::SetActiveSceneParams{"s1"}), cmd(pm::LockTrackParams{"t", false})}), false},
  };
  std::set<std::size_t> kinds;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // New services for each row restart the ids at new-1, the id by which the removeEffect row
    // names the effect made in its preparation. The clock stands still within a row, so repeating
    // a rename writes the same time.
    Services s;
    auto p = footprint_base();
    ASSERT_TRUE(apply_editor_command(p, row.prepare, s.edit));
    // Copied after the preparation, so that its edits are not counted as the command's.
    const pm::Project before = p;
    // Must be taken before the command runs, since it records the state that changed() later
    // compares with.
    const auto footprint = EditFootprint::of(p, row.command);
    const auto r = apply_editor_command(p, row.command, s.edit);
    ASSERT_TRUE(r) << r.error();
    const std::string written = pm::project_to_json_text(p);
    const bool written_changed = pm::project_to_json_text(before) != written;
    EXPECT_EQ(written_changed, row.changes);
    // The written text is handed over along with the project, so the footprint may use it and need
    // not write the project again.
    EXPECT_EQ(footprint.changed(p, written), written_changed);
    // With the permitted part blanked on both sides, the rest must match to the letter. A
    // difference means that the command touched something its footprint does not cover.
    EXPECT_EQ(pm::project_to_json_text(outside(before, row.command)),
              pm::project_to_json_text(outside(p, row.command)));
    kinds.insert(row.command.index());
  }
  // Counts the kinds tested as a row's main command; those used only in a preparation or inside a
  // batch do not count. A new command without a row of its own fails here.
  EXPECT_EQ(kinds.size(), pm::kEditorCommandCount);
}

}  // namespace
}  // namespace zelvane::editor_commands
