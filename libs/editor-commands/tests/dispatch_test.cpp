// Command application, batches, scenes and project settings.
#include <set>

#include <gtest/gtest.h>

#include "fixture.h"

namespace zelvane::editor_commands {
namespace {

using namespace testing;
using pm::TrackType;

// Builds a scene whose track and clip ids follow from its own id: scene("a") has main track
// "main-a" holding the one-second clip "v-a". Tests address clips by these derived ids. The
// timestamps are not set here, so they stay empty until a command stamps them.
pm::Scene scene(std::string id, bool is_main = false) {
  pm::Scene s;
  s.id = id;
  s.name = id;
  s.is_main = is_main;
  s.tracks.main = track("main-" + id, TrackType::Video, {video("v-" + id, 0, kSec)});
  return s;
}

// The current id is stored without a check against the list, which lets a test build a project
// whose active scene does not exist, such as "zz" below.
pm::Project scenes(std::vector<pm::Scene> list, std::string current) {
  pm::Project p;
  p.scenes = std::move(list);
  p.current_scene_id = std::move(current);
  return p;
}

std::vector<std::string> ids_of(const pm::Project& p) {
  std::vector<std::string> out;
  for (const auto& s : p.scenes) out.push_back(s.id);
  return out;
}

// Row i of the table must carry tag i, because callers look a command's level up by its index in
// the payload variant. A row out of place would give some commands the wrong level.
TEST(CommandTable, OneRowPerCommandInCatalogueOrder) {
  const auto table = editor_command_table();
  ASSERT_EQ(table.size(), pm::kEditorCommandCount);
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[i].tag, pm::kEditorCommandTags[i]);
    // The batch index is tested first, so it wins on whichever side of 33 it lies. Index 32 counts
    // as a scene command and 33 as a project command, unless one of them is the batch. Adding a
    // scene command to the catalogue ahead of the project commands moves this boundary, and the
    // literal has to move with it.
    const CommandLevel expected = i == pm::kBatchIndex ? CommandLevel::Batch
                                  : i >= 33            ? CommandLevel::Project
                                                       : CommandLevel::Scene;
    EXPECT_EQ(table[i].level, expected);
  }
}

// A scene command and a batch both need the active scene to exist; a project command on its own
// does not.
TEST(Apply, ActiveSceneRules) {
  Services s;
  auto p = scenes({scene("a", true), scene("b")}, "zz");
  const auto before = p;
  EXPECT_EQ(apply_editor_command(p, cmd(pm::CloseGapParams{"main-a"}), s.edit).error(), "active scene not found: zz");
  // The batch holds nothing but a project command, which succeeds alone a few lines below. It
  // still fails here, because a batch resolves the active scene whatever it contains.
  EXPECT_EQ(apply_editor_command(p, cmd(pm::BatchParams{{cmd(pm::AddSceneParams{"x", {}})}}), s.edit).error(),
            "active scene not found: zz");
  EXPECT_EQ(p, before);
  EXPECT_TRUE(apply_editor_command(p, cmd(pm::AddSceneParams{"x", {}}), s.edit));

  // Two scenes share the active id: the first is edited.
  auto twin = scenes({scene("a", true), scene("a")}, "a");
  twin.scenes[1].tracks.main.id = "main-a";
  ASSERT_TRUE(apply_editor_command(twin, cmd(pm::LockTrackParams{"main-a", true}), s.edit));
  // Both tracks come from the same helper with the same arguments, so their names start out equal.
  // Locking marks the track name, so a difference shows that one twin was edited and the other
  // left alone.
  EXPECT_NE(twin.scenes[0].tracks.main.name, twin.scenes[1].tracks.main.name);

  // The level is checked before any lookup: track "x" does not exist either, yet the message is
  // about the level.
  EXPECT_EQ(apply_project_command(p, cmd(pm::CloseGapParams{"x"}), s.edit).error(), "not a project-level command");
}

// A batch returns the last outcome that is not empty, taken whole. Outcomes are not merged: a
// later scene creation drops an earlier selection, and the other way round.
TEST(Batch, OutcomeRules) {
  Services s;
  auto base = scenes({scene("a", true)}, "a");
  const auto select = cmd(pm::ReverseClipParams{"main-a", "v-a"});
  const auto add = cmd(pm::AddSceneParams{"n", {}});
  // The only clip already starts at 0, so closing the gap moves nothing and gives an empty
  // outcome.
  const auto empty = cmd(pm::CloseGapParams{"main-a"});

  auto p = base;
  auto r = apply_editor_command(p, cmd(pm::BatchParams{{select, add}}), s.edit);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->selection);
  EXPECT_TRUE(r->created_scene_id);
  // Each case starts again from a fresh copy, since the batch before it has edited p and reversing
  // a clip twice would turn it back.
  p = base;
  r = apply_editor_command(p, cmd(pm::BatchParams{{add, select}}), s.edit);
  EXPECT_TRUE(r->selection);
  EXPECT_FALSE(r->created_scene_id);
  p = base;
  r = apply_editor_command(p, cmd(pm::BatchParams{{add, empty}}), s.edit);
  // The trailing empty outcome does not wipe the earlier one. With no scene named to insert after,
  // the new scene goes to the end, so back() is the one just created.
  EXPECT_EQ(r->created_scene_id, p.scenes.back().id);
  // Nested batches count as one outcome.
  p = base;
  r = apply_editor_command(p, cmd(pm::BatchParams{{cmd(pm::BatchParams{{select}}), empty}}), s.edit);
  EXPECT_TRUE(r->selection);

  p = base;
  r = apply_editor_command(p, cmd(pm::BatchParams{}), s.edit);
  EXPECT_TRUE(r->is_empty());
  EXPECT_EQ(p, base);

  // A failure stops the batch with its message; earlier edits stay in hand.
  p = base;
  r = apply_editor_command(p, cmd(pm::BatchParams{{select, cmd(pm::CloseGapParams{"nope"}), add}}), s.edit);
  EXPECT_EQ(r.error(), "track not found: nope");
  EXPECT_TRUE(vis(find(p, "main-a", "v-a")).is_reversed);
  // Still one scene: the add that follows the failing command never ran.
  EXPECT_EQ(p.scenes.size(), 1u);
}

// A batch fixes the active scene's id and the frame rate once, at its start. Commands inside it
// can change both in the project, but later commands of the same batch go on using the first
// values.
TEST(Batch, KeepsTheSceneAndFrameRateItBeganWith) {
  Services s;
  auto p = scenes({scene("a", true), scene("b")}, "a");
  // Track "main-a" exists only in scene a. If the second command followed the switch to b, it
  // would fail with a missing track.
  auto r = apply_editor_command(
      p, cmd(pm::BatchParams{{cmd(pm::SetActiveSceneParams{"b"}), cmd(pm::ReverseClipParams{"main-a", "v-a"})}}),
      s.edit);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(p.current_scene_id, "b");
  EXPECT_TRUE(vis(&p.scenes[0].tracks.main.elements[0]).is_reversed);

  pm::UpdateProjectSettingsParams fps;
  fps.fps = pm::FrameRate{25, 1};
  p = scenes({scene("a", true)}, "a");
  // A time of 50'000 ticks is 1.5 frames at 30/1 and rounds up to frame 2, which is 66'666. At
  // 25/1 it would be 1.25 frames and round down to frame 1, which is 40'000, so the result tells
  // the two rates apart.
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::BatchParams{{cmd(fps), cmd(pm::AddBookmarkParams{50'000})}}), s.edit));
  EXPECT_EQ(p.scenes[0].bookmarks[0].time, 66'666);  // snapped at 30/1, not 25/1

  // A scene added before the active one does not redirect later commands.
  p = scenes({scene("a", true), scene("b")}, "b");
  // The new scene goes in after "a", giving a, first, b. Scene b moves from index 1 to 2, so an
  // index remembered from the start of the batch would now point at "first".
  ASSERT_TRUE(apply_editor_command(p,
                                   cmd(pm::BatchParams{{cmd(pm::AddSceneParams{"first", std::string("a")}),
                                                        cmd(pm::ReverseClipParams{"main-b", "v-b"})}}),
                                   s.edit));
  EXPECT_EQ(p.scenes[2].id, "b");
  EXPECT_TRUE(vis(&p.scenes[2].tracks.main.elements[0]).is_reversed);
  // Deleting the active scene inside the batch fails the later scene command.
  p = scenes({scene("a", true), scene("b")}, "b");
  r = apply_editor_command(
      p, cmd(pm::BatchParams{{cmd(pm::DeleteSceneParams{"b"}), cmd(pm::ReverseClipParams{"main-b", "v-b"})}}), s.edit);
  // After the delete the project does have another current scene, but the batch still looks for b,
  // and the message names b.
  EXPECT_EQ(r.error(), "active scene not found: b");
}

// The same insert command is applied twice in one batch, so the two elements can differ in id only
// if each insert draws a new one.
TEST(Batch, EveryInsertDrawsItsOwnId) {
  auto p = scenes({scene("a", true)}, "a");
  pm::InsertElementParams ins;
  ins.element.type = pm::ElementType::Text;
  ins.placement.mode = pm::InsertPlacement::FirstAvailable{};
  // No services are passed here, unlike in the other tests, so the ids do not come from the
  // fixture's numbered source.
  auto r = apply_editor_command(p, cmd(pm::BatchParams{{cmd(ins), cmd(ins)}}));
  ASSERT_TRUE(r) << r.error();
  std::set<std::string> ids;
  for (const auto& t : p.scenes[0].tracks.overlay) {
    for (const auto& e : t.elements) ids.insert(e.id());
  }
  // The set drops duplicates, so a shared id would leave one entry. An element placed outside the
  // overlay tracks would be missed too.
  EXPECT_EQ(ids.size(), 2u);
}

// One Services object serves the whole test, so drawn ids keep counting and the clock stands still
// until it is moved by hand. The later index checks depend on the scenes added earlier.
TEST(Scenes, AddDeleteRenameActivate) {
  Services s;
  auto p = scenes({scene("A", true), scene("B")}, "A");
  auto r = apply_editor_command(p, cmd(pm::AddSceneParams{"new", {}}), s.edit);
  ASSERT_TRUE(r);
  EXPECT_EQ(ids_of(p), (std::vector<std::string>{"A", "B", "new-1"}));
  EXPECT_EQ(r->created_scene_id, "new-1");
  EXPECT_FALSE(r->selection);
  // Adding a scene reports its id but does not make it current.
  EXPECT_EQ(p.current_scene_id, "A");
  const auto& fresh = p.scenes[2];
  EXPECT_FALSE(fresh.is_main);
  EXPECT_EQ(fresh.created_at, "2024-03-09T07:05:02.041Z");
  EXPECT_EQ(fresh.created_at, fresh.updated_at);
  EXPECT_EQ(fresh.tracks.main.name, "Main Track");
  // The scene draws its id before its main track does, hence new-1 and then new-2. Swapping the
  // two draws would break both checks.
  EXPECT_EQ(fresh.tracks.main.id, "new-2");
  EXPECT_TRUE(fresh.tracks.overlay.empty() && fresh.tracks.audio.empty());
  EXPECT_FALSE(fresh.tracks.graphic || fresh.tracks.effect);

  // Inserting after "A" gives A, mid, B, new-1, which is why B is read at index 2 further down.
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::AddSceneParams{"mid", std::string("A")}), s.edit));
  EXPECT_EQ(p.scenes[1].name, "mid");
  const auto before = p;
  EXPECT_EQ(apply_editor_command(p, cmd(pm::AddSceneParams{"x", std::string("Q")}), s.edit).error(),
            "scene not found: Q");
  EXPECT_EQ(apply_editor_command(p, cmd(pm::DeleteSceneParams{"A"}), s.edit).error(), "cannot delete main scene");
  EXPECT_EQ(apply_editor_command(p, cmd(pm::DeleteSceneParams{"Q"}), s.edit).error(), "scene not found: Q");
  EXPECT_EQ(p, before);

  // Deleting the current scene: the main scene becomes current, even when
  // other scenes come before it.
  auto q = scenes({scene("x"), scene("cur"), scene("M", true)}, "cur");
  ASSERT_TRUE(apply_editor_command(q, cmd(pm::DeleteSceneParams{"cur"}), s.edit));
  EXPECT_EQ(q.current_scene_id, "M");
  // No scene here is marked main, so the fallback is the first one left, x. Deleting y afterwards
  // leaves the current id alone, because y was not current.
  q = scenes({scene("x"), scene("cur"), scene("y")}, "cur");
  ASSERT_TRUE(apply_editor_command(q, cmd(pm::DeleteSceneParams{"cur"}), s.edit));
  EXPECT_EQ(q.current_scene_id, "x");
  ASSERT_TRUE(apply_editor_command(q, cmd(pm::DeleteSceneParams{"y"}), s.edit));
  EXPECT_EQ(q.current_scene_id, "x");
  // This scene is not marked main, so it gets past the main scene check and reaches the rule that
  // a project keeps at least one scene.
  q = scenes({scene("only")}, "only");
  EXPECT_EQ(apply_editor_command(q, cmd(pm::DeleteSceneParams{"only"}), s.edit).error(),
            "no scenes remain after delete");

  s.clock.millis += 1000;
  // Renaming to the same name still counts as an edit and stamps updated_at one second later. The
  // creation time stays empty, as the helper left it.
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::RenameSceneParams{"B", "B"}), s.edit));
  EXPECT_EQ(p.scenes[2].updated_at, "2024-03-09T07:05:03.041Z");
  EXPECT_EQ(p.scenes[2].created_at, "");
  EXPECT_EQ(apply_editor_command(p, cmd(pm::SetActiveSceneParams{"nope"}), s.edit).error(), "scene not found: nope");
  ASSERT_TRUE(apply_editor_command(p, cmd(pm::SetActiveSceneParams{"B"}), s.edit)->is_empty());
  EXPECT_EQ(p.current_scene_id, "B");
}

// Each setting is optional, and one left unset keeps its stored value. A command with none set is
// rejected.
TEST(Scenes, UpdateProjectSettings) {
  Services s;
  auto p = scenes({scene("A", true)}, "A");
  p.settings.canvas_size = {1920, 1080};
  EXPECT_EQ(apply_editor_command(p, cmd(pm::UpdateProjectSettingsParams{}), s.edit).error(),
            "updateProjectSettings requires at least one setting");
  pm::UpdateProjectSettingsParams bg;
  bg.background = pm::Background{pm::Background::Blur{4.0}};
  ASSERT_TRUE(apply_editor_command(p, cmd(bg), s.edit));
  EXPECT_EQ(p.settings.background.type(), pm::BackgroundType::Blur);
  EXPECT_EQ(p.settings.canvas_size, (pm::CanvasSize{1920, 1080}));
  EXPECT_EQ(p.settings.fps, (pm::FrameRate{30, 1}));
  pm::UpdateProjectSettingsParams mode;
  mode.canvas_size_mode = pm::CanvasSizeMode::Custom;
  ASSERT_TRUE(apply_editor_command(p, cmd(mode), s.edit));
  EXPECT_EQ(p.settings.canvas_size_mode, pm::CanvasSizeMode::Custom);
  // Switching to custom mode alone does not record the present canvas size as the last custom one.
  EXPECT_FALSE(p.settings.last_custom_canvas_size);
}

TEST(Groups, GroupUngroupAlignThroughCommands) {
  Services s;
  // The clips are stored out of time order, with a at 5 and b at 2, so aligning to the start has
  // to find the smallest start, 2, and not take the first clip's.
  auto p = project_with({video("a", 5, kSec), video("b", 2, kSec)});
  auto r = apply_editor_command(p, cmd(pm::GroupElementsParams{{{"main", "a"}, {"main", "b"}}}), s.edit);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->selection->selected_elements, (std::vector<ElementRef>{{"main", "a"}, {"main", "b"}}));
  EXPECT_EQ(find(p, "main", "a")->params().at("editor.groupId").get(), pm::JsonValue("new-1"));
  r = apply_editor_command(p, cmd(pm::AlignElementsParams{{{"main", "a"}, {"main", "b"}}, "start"}), s.edit);
  EXPECT_EQ(find(p, "main", "a")->start_time(), 2);
  // Naming one member without its track is enough: its group is looked up, both members are
  // released, and both come back as the selection.
  r = apply_editor_command(p, cmd(pm::UngroupElementsParams{"b", std::nullopt}), s.edit);
  EXPECT_EQ(r->selection->selected_elements, (std::vector<ElementRef>{{"main", "a"}, {"main", "b"}}));
  EXPECT_FALSE(find(p, "main", "b")->params().contains("editor.groupId"));
  const auto before = p;
  EXPECT_EQ(apply_editor_command(p, cmd(pm::AlignElementsParams{{{"main", "a"}}, "centre"}), s.edit).error(),
            "unsupported alignment: centre");
  EXPECT_EQ(p, before);
}

}  // namespace
}  // namespace zelvane::editor_commands
