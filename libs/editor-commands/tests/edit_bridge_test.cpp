/*
 * Checks the layer that applies a command to a project held as JSON and keeps undo and redo steps
 * for each project id. A sample document goes in, the returned snapshot is fed back as the next
 * input, and undo and redo then need only the id. The steps of the history test share one
 * EditorHistories and depend on what the earlier ones left on the two lists, so their order
 * matters. The other tests cover projects without history, input that is no project, and the JSON
 * form of a selection.
 */
#include "zelvane/editor_commands/edit_bridge.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fixture.h"
#include "zelvane/editor_commands/snapshot.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::editor_commands {
namespace {

using namespace testing;
using pm::JsonValue;

// ZELVANE_SAMPLES must name the directory that holds the sample project; the path is joined to it
// at run time.
JsonValue sample_doc() {
  std::ifstream in(std::string(ZELVANE_SAMPLES) + "/sample-project.json");
  std::stringstream text;
  text << in.rdbuf();
  return JsonValue::parse(text.str());
}

// Holds copies of the ids, since the project they are read from is gone once first_main_element
// returns.
struct Target {
  std::string track;
  std::string element;
};

// Decodes the document and takes the first clip on the current scene's main track. If no scene has
// the current id, both strings come back empty; if that track has no clips, at(0) throws. The
// sample must therefore keep a clip there.
Target first_main_element(const JsonValue& doc) {
  const auto project = pm::project_from_value_ref(doc);
  for (const auto& s : project->scenes) {
    if (s.id == project->current_scene_id) return {s.tracks.main.id, s.tracks.main.elements.at(0).id()};
  }
  return {};
}

TEST(EditBridge, RecordsStepsThatShareSnapshots) {
  Services s;
  EditorHistories histories;
  const JsonValue doc = sample_doc();
  const auto t = first_main_element(doc);
  // The history is filed under the id inside the document, so undo and redo below find it without
  // being handed the project.
  const std::string id = doc["metadata"]["id"].get<std::string>();

  auto first = apply_command_with_history(histories, doc, cmd(pm::ReverseClipParams{t.track, t.element}),
                                          false, s.edit);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->can_undo);
  EXPECT_FALSE(first->can_redo);
  EXPECT_TRUE(first->selection);

  // The interface sends back what it was given: the step's before is that very snapshot.
  auto second = apply_command_with_history(histories, *first->project,
                                           cmd(pm::ReverseClipParams{t.track, t.element}), false, s.edit);
  ASSERT_TRUE(second);
  histories.with_existing(id, [&](EditorHistory* h) {
    ASSERT_NE(h, nullptr);
    // Steps are added at the back: index 1 is the second edit, and its before state is the result
    // of the first.
    ASSERT_EQ(h->undo.size(), 2u);
    EXPECT_EQ(h->undo[1].before, first->project);
  });

  // Undo twice gives the original document back; redo the first edit.
  auto u1 = editor_undo(histories, id);
  auto u2 = editor_undo(histories, id);
  ASSERT_TRUE(u1 && u2);
  // The document is decoded before the comparison, so the check is on the project's content and
  // not on how the sample file was written.
  EXPECT_TRUE(snapshot_matches_project(*u2->project, *pm::project_from_value_ref(doc)));
  EXPECT_FALSE(u2->can_undo);
  EXPECT_EQ(editor_undo(histories, id).error(), "nothing to undo");
  auto r1 = editor_redo(histories, id);
  ASSERT_TRUE(r1);
  // One edit is undone again at this point: the undo and redo lists hold one step each, and the
  // checks below build on that.
  EXPECT_EQ(r1->project, first->project);

  // A command that changes nothing records nothing and keeps the redo list.
  auto same = apply_command_with_history(histories, *r1->project,
                                         cmd(pm::SetActiveSceneParams{doc["currentSceneId"]}), false, s.edit);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->can_redo);

  // Skipping history records nothing either; a failure changes nothing.
  auto skipped = apply_command_with_history(histories, *r1->project,
                                            cmd(pm::ReverseClipParams{t.track, t.element}), true, s.edit);
  // The edit is applied, but the redo step is still there, where a recorded edit would have
  // dropped it.
  EXPECT_TRUE(skipped->can_redo);
  auto failed = apply_command_with_history(histories, doc, cmd(pm::CloseGapParams{"missing"}), false, s.edit);
  EXPECT_EQ(failed.error(), "track not found: missing");
  // The single step is the redone first edit. The unchanged, skipped and failed commands added
  // none.
  histories.with_existing(id, [](EditorHistory* h) { EXPECT_EQ(h->undo.size(), 1u); });
}

TEST(EditBridge, UnknownProjectsAndBadDocuments) {
  Services s;
  EditorHistories histories;
  // An id that was never edited gives the same message as a list that has run out, so callers need
  // no separate case for it.
  EXPECT_EQ(editor_undo(histories, "never").error(), "nothing to undo");
  EXPECT_EQ(editor_redo(histories, "never").error(), "nothing to redo");
  // A JSON string is valid JSON but no project. The failure comes back as an error result and is
  // not thrown.
  EXPECT_FALSE(apply_command_with_history(histories, JsonValue("text"), cmd(pm::CloseGapParams{"x"}),
                                          false, s.edit));
}

// Unset optional parts are written as null and an empty list as [], so a reader finds all four
// keys even when little is selected.
TEST(EditBridge, SelectionJson) {
  EditorSelection sel{{{"t", "e"}}, {}, std::nullopt, std::nullopt};
  EXPECT_EQ(editor_selection_to_value(sel),
            JsonValue::parse(R"({"selectedElements":[{"trackId":"t","elementId":"e"}],
                                 "selectedKeyframes":[],"keyframeSelectionAnchor":null,
                                 "selectedMaskPoints":null})"));
}

}  // namespace
}  // namespace zelvane::editor_commands
