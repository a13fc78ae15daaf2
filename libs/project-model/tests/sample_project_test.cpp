// The bundled sample project reads and covers every kind and part.
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "read_case.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::project_model {
namespace {

using testing::slurp;

// Checks the bundled sample in two stages: it must read without error, then a walk over its
// scenes, tracks, elements and keys records what occurs, and the closing expectations demand full
// coverage.
TEST(SampleProject, ReadsAndCoversEveryKindAndPart) {
  auto project = project_from_json_text(slurp(std::filesystem::path(ZELVANE_SAMPLES) / "sample-project.json"));
  // Stops here on failure, since the lines below dereference project. An unreadable sample file
  // reaches the reader as empty text, because slurp reports no error itself.
  ASSERT_TRUE(project.has_value()) << project.error();
  EXPECT_EQ(project->scenes.size(), 2u);
  EXPECT_TRUE(project->timeline_view_state && project->prep && project->multicam && project->clip_intelligence);
  // This is 2^64 - 1, which neither a signed 64-bit integer nor a double holds exactly, so a
  // detour through either would show.
  EXPECT_EQ(project->metadata.quorval_project_id, 18446744073709551615ull);

  std::set<TrackType> track_kinds;
  std::set<ElementType> element_kinds;
  // Each flag is OR-ed over the whole project and never reset, so one occurrence in one scene is
  // enough.
  bool effect_timing = false, transitions = false, ramp_ease = false, handles = false, masks = false, matte = false,
       shadow = false, key = false;
  for (const auto& scene : project->scenes) {
    // Holds pointers into project, which must stay unmodified during the walk.
    std::vector<const Track*> tracks{&scene.tracks.main};
    for (const auto& t : scene.tracks.overlay) tracks.push_back(&t);
    for (const auto& t : scene.tracks.audio) tracks.push_back(&t);
    // These two lanes are optional; an absent one is skipped.
    for (const auto* lane : {&scene.tracks.graphic, &scene.tracks.effect}) {
      if (*lane) {
        for (const auto& t : **lane) tracks.push_back(&t);
      }
    }
    for (const auto* track : tracks) {
      track_kinds.insert(track->type);
      for (const auto& e : track->elements) {
        element_kinds.insert(e.type);
        if (const auto* v = e.get_if<VisualElement>()) {
          if (v->effects) {
            for (const auto& fx : *v->effects) effect_timing |= fx.timing.has_value();
          }
          // A list that is present but empty does not count as coverage.
          transitions |= v->transitions && !v->transitions->empty();
          if (v->retime && v->retime->speed_ramp) {
            for (const auto& p : *v->retime->speed_ramp) ramp_ease |= p.ease.has_value();
          }
          masks |= !v->masks.empty();
          matte |= v->matte.has_value();
          shadow |= v->drop_shadow.has_value();
          key |= v->difference_key.has_value();
        }
        // Outside the VisualElement branch, so keys on other elements count too.
        if (e.animations()) {
          for (const auto& [name, channel] : *e.animations()) {
            for (const auto& k : channel.keys) handles |= k.left_handle || k.right_handle;
          }
        }
      }
    }
  }
  // The sets drop duplicates, so these are counts of distinct kinds; a new kind added to the
  // sample means raising the number.
  EXPECT_EQ(track_kinds.size(), 5u);
  EXPECT_EQ(element_kinds.size(), 8u);
  EXPECT_TRUE(effect_timing && transitions && ramp_ease && handles && masks && matte && shadow && key);
}

TEST(SampleProject, DeepNestingIsRefusedNotCrashing) {
  // The brackets are never closed, so the exact message below shows the depth limit was hit before
  // the end of the text.
  std::string deep(100000, '[');
  auto project = project_from_json_text(deep);
  ASSERT_FALSE(project.has_value());
  EXPECT_EQ(project.error(), "JSON nested deeper than 128 levels");
}

}  // namespace
}  // namespace zelvane::project_model
