/*
 * Checks that cloning a project or an editor command gives an equal value that shares nothing with
 * its source. Equality is mostly judged by writing both sides to JSON text, so a difference in any
 * written member shows. Independence is judged by editing one side, down to nested lists, maps and
 * JSON trees, and writing the other again. Project tests start from the sample project on disk,
 * from a default project or from a small one built in place; command tests parse nested batches
 * from a literal.
 */
#include "zelvane/project_model/snapshot_copies.h"

#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "zelvane/project_model/editor_command_read.h"
#include "zelvane/project_model/editor_command_write.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::project_model {
namespace {

namespace pm = project_model;

// Each value() throws when its step failed, so text that does not parse or does not read as a
// project ends the calling test with an exception, before anything is cloned.
pm::Project read_sample_for_copies() {
  std::ifstream in(std::string(ZELVANE_SAMPLES) + "/sample-project.json");
  std::stringstream text;
  text << in.rdbuf();
  return pm::project_from_value(pm::parse_json_text(text.str()).value()).value();
}

std::string text_of(const pm::Project& project) { return pm::project_to_json_text(project); }

// The reference points into `project`: clearing or growing the lists that hold the element
// invalidates it, so the tests call this again for each edit. at() throws when there is no scene
// or no element.
pm::TimelineElement& first_main_element(pm::Project& project) {
  return project.scenes.at(0).tracks.main.elements.at(0);
}

TEST(ProjectCopy, WritesAsTheSourceAndKeepsItsIds) {
  const pm::Project source = read_sample_for_copies();
  // These guard the `scenes[0]` accesses below and make sure the text comparison covers real
  // elements.
  ASSERT_FALSE(source.scenes.empty());
  ASSERT_FALSE(source.scenes[0].tracks.main.elements.empty());
  const pm::Project copy = clone_project_for_export(source);
  EXPECT_EQ(text_of(copy), text_of(source));
  EXPECT_EQ(copy.metadata.id, source.metadata.id);
  EXPECT_EQ(copy.metadata.state_version, source.metadata.state_version);
  EXPECT_EQ(copy.version, source.version);
  EXPECT_EQ(copy.scenes[0].id, source.scenes[0].id);

  // A project with no scenes must clone too. Here operator== is checked beside the text.
  const pm::Project empty;
  EXPECT_EQ(text_of(clone_project_for_export(empty)), text_of(empty));
  EXPECT_TRUE(clone_project_for_export(empty) == empty);
}

// Texts, params values, times and element lists changed on either side stay
// on that side; the copy outlives its source.
TEST(ProjectCopy, ChangesOnEitherSideDoNotCross) {
  // Held by pointer so that the source can be destroyed below while its copy is still in use.
  auto source = std::make_unique<pm::Project>(read_sample_for_copies());
  const std::string original = text_of(*source);
  pm::Project copy = clone_project_for_export(*source);

  // One edit for each kind of storage: a string, the params map, a plain number. Clearing the
  // elements has to come last, because first_main_element() throws on an empty list.
  first_main_element(copy).name() += " (copy)";
  first_main_element(copy).params()["opacity"] = pm::JsonValue(0.25);
  first_main_element(copy).start_time() += 1'000'000;
  copy.metadata.name = "renamed";
  copy.scenes[0].tracks.main.elements.clear();
  EXPECT_EQ(text_of(*source), original);

  // The source still writes as `original` here, so this second copy can be held against that text
  // even after the source has changed and gone.
  pm::Project second = clone_project_for_export(*source);
  const std::string second_text = text_of(second);
  first_main_element(*source).id() = "changed-in-source";
  // push_back() accepts an element of the same vector, even when it has to reallocate.
  source->scenes.push_back(source->scenes[0]);
  EXPECT_EQ(text_of(second), second_text);
  // With the source destroyed, the second copy can still be written only if it owns all it refers
  // to.
  source.reset();
  EXPECT_EQ(text_of(second), original);
}

// Number kinds survive to the full depth: 1 unsigned, -2 signed, 2.0 a float.
TEST(ProjectCopy, PrepIsCopiedToItsFullDepthWithItsNumberKinds) {
  pm::Project source;
  // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer and not exact as a
  // double, so only the unsigned kind carries it unchanged.
  source.prep =
      pm::JsonBox(pm::parse_json_text(R"({"a":[1,-2,2.0,{"b":[1.5,18446744073709551615,"t",null,true]}]})").value());
  pm::Project copy = clone_project_for_export(source);
  ASSERT_TRUE(copy.prep.has_value());
  EXPECT_TRUE(pm::strict_equal(copy.prep->get(), source.prep->get()));
  const pm::JsonValue& nested = copy.prep->get()["a"];
  EXPECT_TRUE(nested[0].is_number_unsigned());
  EXPECT_TRUE(nested[1].is_number_integer() && !nested[1].is_number_unsigned());
  EXPECT_TRUE(nested[2].is_number_float());
  EXPECT_TRUE(nested[3]["b"][1].is_number_unsigned());

  // This replaces the tree that `nested` refers into, so `nested` must not be used from here on.
  // The source must still hold its "t" four levels down.
  copy.prep = pm::JsonBox(pm::JsonValue::object());
  EXPECT_EQ(source.prep->get()["a"][3]["b"][2], "t");
}

TEST(CommandCopy, BatchesAreCopiedToTheirFullDepth) {
  // A batch holding a batch holding a rename: a clone that copied only the outer list would share
  // the inner one.
  const auto source = pm::editor_command_from_text(
                          R"({"type":"batch","payload":{"commands":[{"type":"batch","payload":{"commands":[
                               {"type":"renameScene","payload":{"sceneId":"s1","name":"deep"}}]}}]}})")
                          .value();
  pm::EditorCommand copy = clone_editor_command(source);
  const std::string written = pm::editor_command_to_json_text(source);
  EXPECT_EQ(pm::editor_command_to_json_text(copy), written);
  EXPECT_TRUE(copy == source);

  // `middle` is the inner batch of the copy. Both its command and its length are changed, and the
  // source must still write as before.
  auto& middle = std::get<pm::BatchParams>(std::get<pm::BatchParams>(copy.payload).commands.at(0).payload);
  std::get<pm::RenameSceneParams>(middle.commands.at(0).payload).name = "changed";
  middle.commands.push_back(middle.commands[0]);
  EXPECT_EQ(pm::editor_command_to_json_text(source), written);

  const pm::EditorCommand empty = pm::BatchParams{};
  const pm::EditorCommand empty_copy = clone_editor_command(empty);
  // Asserted first, because std::get below throws when the variant holds another alternative.
  ASSERT_EQ(empty_copy.index(), pm::kBatchIndex);
  EXPECT_TRUE(std::get<pm::BatchParams>(empty_copy.payload).commands.empty());
}

}  // namespace
}  // namespace zelvane::project_model
