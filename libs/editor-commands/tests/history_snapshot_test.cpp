/*
 * Checks undo and redo over project snapshots, and the comparisons they rest on. The history tests
 * use tiny documents and never apply the command they record, so only the bookkeeping is tested.
 * The snapshot tests compare a JSON document with a typed project, changing one thing at a time in
 * a copy of the sample. The last test joins the parts: write a snapshot, apply an edit, write
 * another, record both, then step back and forward.
 */
#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fixture.h"
#include "zelvane/editor_commands/edit_history.h"
#include "zelvane/editor_commands/snapshot.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::editor_commands {
namespace {

namespace pm = zelvane::project_model;
using pm::JsonValue;

// Each call allocates a new snapshot. Comparing two of them with EXPECT_EQ compares pointers,
// which is how the tests tell a shared snapshot from one that merely has equal content.
ProjectSnapshot doc(int n) { return std::make_shared<const JsonValue>(JsonValue{{"n", n}}); }

EditorCommand any_command() { return testing::cmd(pm::CloseGapParams{"main"}); }

// Undo hands back the very snapshot passed as before, and redo the one passed as after. Each step
// moves the entry to the other stack, and a step on an empty stack returns nothing.
TEST(History, RecordUndoRedo) {
  EditorHistory h;
  const auto a = doc(0);
  const auto b = doc(1);
  record_history_entry(h, any_command(), a, b);
  ASSERT_TRUE(h.can_undo());
  auto undone = undo_step(h);
  ASSERT_TRUE(undone);
  EXPECT_EQ(*undone, a);
  EXPECT_FALSE(h.can_undo());
  EXPECT_TRUE(h.can_redo());
  auto redone = redo_step(h);
  EXPECT_EQ(*redone, b);
  EXPECT_TRUE(h.can_undo());
  EXPECT_FALSE(h.can_redo());
  EXPECT_FALSE(redo_step(h));
}

// The undo first puts an entry on the redo stack. Recording two equal documents must then be
// ignored altogether, since a recorded entry would drop that redo.
TEST(History, NoChangeRecordsNothingAndKeepsRedo) {
  EditorHistory h;
  record_history_entry(h, any_command(), doc(0), doc(1));
  (void)undo_step(h);
  record_history_entry(h, any_command(), doc(5), doc(5));  // equal documents, distinct shares
  EXPECT_TRUE(h.can_redo());
  EXPECT_FALSE(h.can_undo());
}

TEST(History, NewStepAfterUndoDropsRedo) {
  EditorHistory h;
  // Five steps run from document 0 to 5. Undoing two leaves three entries and document 3, so the
  // step from 3 to 9 makes four.
  for (int i = 0; i < 5; ++i) record_history_entry(h, any_command(), doc(i), doc(i + 1));
  (void)undo_step(h);
  (void)undo_step(h);
  record_history_entry(h, any_command(), doc(3), doc(9));
  EXPECT_TRUE(h.redo.empty());
  EXPECT_EQ(h.undo.size(), 4u);
}

// Consecutive steps normally meet at the same state. When the new before equals the last after,
// the stored entry reuses the older snapshot, so the document is not kept twice.
TEST(History, EqualBeforeSharesTheNewestAfter) {
  EditorHistory h;
  record_history_entry(h, any_command(), doc(0), doc(1));
  const auto equal_copy = doc(1);
  record_history_entry(h, any_command(), equal_copy, doc(2));
  EXPECT_EQ(h.undo.back().before, h.undo.front().after);  // the very same snapshot
  EXPECT_NE(h.undo.back().before, equal_copy);
}

TEST(History, HundredStepsDeep) {
  EditorHistory h;
  // One step more than the limit, so the oldest entry, from 0 to 1, is dropped. The deepest undo
  // then ends at document 1, not 0.
  for (int i = 0; i < 101; ++i) record_history_entry(h, any_command(), doc(i), doc(i + 1));
  EXPECT_EQ(h.undo.size(), 100u);
  std::optional<ProjectSnapshot> last;
  for (int i = 0; i < 100; ++i) {
    last = undo_step(h);
    ASSERT_TRUE(last);
  }
  // Compared by content, because this doc(1) is a new allocation and its pointer would differ.
  EXPECT_TRUE(json_values_equal(**last, *doc(1)));  // the second step's before
  EXPECT_FALSE(undo_step(h));
  EXPECT_EQ(h.redo.size(), 100u);
}

// Integers and floats count as different kinds even when their values match. Member order in
// objects is ignored, but order in arrays matters.
TEST(JsonEquality, KindsAndOrder) {
  EXPECT_FALSE(json_values_equal(JsonValue::parse("1"), JsonValue::parse("1.0")));
  EXPECT_FALSE(json_values_equal(JsonValue::parse("-1"), JsonValue::parse("-1.0")));
  EXPECT_TRUE(json_values_equal(JsonValue::parse(R"({"a":1,"b":[true,null]})"),
                                JsonValue::parse(R"({"b":[true,null],"a":1})")));
  EXPECT_FALSE(json_values_equal(JsonValue::parse("[1,2]"), JsonValue::parse("[2,1]")));
}

// The samples directory comes from a macro set by the build. The file is read again on each call,
// so tests can change their document freely.
JsonValue sample() {
  std::ifstream in(std::string(ZELVANE_SAMPLES) + "/sample-project.json");
  std::stringstream text;
  text << in.rdbuf();
  return JsonValue::parse(text.str());
}

TEST(Snapshot, ComparesTypedRecords) {
  const JsonValue doc = sample();
  const auto project = pm::project_from_value_ref(doc);
  ASSERT_TRUE(project) << project.error();
  EXPECT_TRUE(snapshot_matches_project(doc, *project));

  // Undeclared members and null for an absent optional do not count.
  JsonValue extra = doc;
  extra["somethingElse"] = 5;
  extra["timelineViewState"] = nullptr;
  auto without_view = *project;
  without_view.timeline_view_state.reset();
  EXPECT_TRUE(snapshot_matches_project(extra, without_view));

  // A float field written 1 or 1.0 reads the same; inside prep it differs.
  JsonValue zoom = doc;
  // Matches only as long as the sample's zoom level is 2; the point is that the integer form is
  // accepted for a float field.
  zoom["timelineViewState"]["zoomLevel"] = 2;
  EXPECT_TRUE(snapshot_matches_project(zoom, *project));
  JsonValue prep = doc;
  prep["prep"]["beats"][0] = 0.0;
  EXPECT_FALSE(snapshot_matches_project(prep, *project));

  JsonValue changed = doc;
  changed["metadata"]["updatedAt"] = "2030-01-01T00:00:00.000Z";
  EXPECT_FALSE(snapshot_matches_project(changed, *project));
  JsonValue playhead = doc;
  playhead["timelineViewState"]["playheadTime"] = 1;
  EXPECT_FALSE(snapshot_matches_project(playhead, *project));

  // A document without a version reads as version 0, so it matches once the typed project says 0
  // too.
  JsonValue no_version = doc;
  no_version.erase("version");
  auto v0 = *project;
  v0.version = 0;
  EXPECT_TRUE(snapshot_matches_project(no_version, v0));

  // Documents that are not objects, or that lack settings, give false and do not raise an error.
  for (const char* bad : {R"("a string")", "[]"}) {
    EXPECT_FALSE(snapshot_matches_project(JsonValue::parse(bad), *project));
  }
  JsonValue no_settings = doc;
  no_settings.erase("settings");
  EXPECT_FALSE(snapshot_matches_project(no_settings, *project));
  JsonValue bad_version = doc;
  // This is 2^32, one more than 32 unsigned bits can hold, and it would wrap to 0 if cut down. It
  // and the negative version must both count as no match.
  bad_version["version"] = 4294967296ULL;
  EXPECT_FALSE(snapshot_matches_project(bad_version, *project));
  bad_version["version"] = -1;
  EXPECT_FALSE(snapshot_matches_project(bad_version, *project));
}

}  // namespace
}  // namespace zelvane::editor_commands

namespace zelvane::editor_commands {
namespace {

// The bridge's road: snapshot, apply, record, undo, redo, with documents
// written by the project writer.
TEST(History, UndoRoundTripOnTheSampleProject) {
  const auto original = pm::project_from_value_ref(sample());
  ASSERT_TRUE(original) << original.error();
  pm::Project project = *original;
  // The snapshot has to be written before the command runs, because the command edits project in
  // place. original stays as the untouched reference.
  const auto before = std::make_shared<const JsonValue>(pm::project_to_value(project));
  EXPECT_TRUE(snapshot_matches_project(*before, *original));

  const auto& scene = *std::find_if(project.scenes.begin(), project.scenes.end(),
                                    [&](const auto& s) { return s.id == project.current_scene_id; });
  // scene refers into project, so the ids are copied out before the edit. The sample must have a
  // current scene with at least one element on its main track.
  const std::string track = scene.tracks.main.id;
  const std::string element = scene.tracks.main.elements.at(0).id();
  const EditorCommand command = testing::cmd(pm::ReverseClipParams{track, element});
  ASSERT_TRUE(apply_editor_command(project, command));
  const auto after = std::make_shared<const JsonValue>(pm::project_to_value(project));
  // Proves that the edit changed something; otherwise nothing would be recorded and the undo below
  // would have no step.
  EXPECT_FALSE(snapshot_matches_project(*before, project));

  EditorHistory history;
  record_history_entry(history, command, before, after);
  const auto undone = undo_step(history);
  ASSERT_TRUE(undone);
  EXPECT_TRUE(json_values_equal(**undone, *before));
  EXPECT_TRUE(snapshot_matches_project(**undone, *original));
  const auto redone = redo_step(history);
  ASSERT_TRUE(redone);
  EXPECT_TRUE(snapshot_matches_project(**redone, project));
}

}  // namespace
}  // namespace zelvane::editor_commands
