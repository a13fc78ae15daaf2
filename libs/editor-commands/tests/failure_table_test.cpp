// Every command's failures: the message, and the project left as it was.
#include <gtest/gtest.h>

#include "fixture.h"

namespace zelvane::editor_commands {
namespace {

using namespace testing;
using pm::TrackType;

// Lays out v from 0 to 1 s and w from 1 s to 2 s on main, text x on t, audio m on a, and a video
// track with no elements. The failing rows depend on which id sits on which track, so moving or
// renaming one changes what they prove. Two calls build equal projects, which lets the test
// compare against a fresh one.
pm::Project base() {
  auto p = project_with({video("v", 0, 1'000'000), video("w", 1'000'000, 1'000'000)});
  lanes(p).overlay.push_back(track("t", TrackType::Text, {text("x", 0, 1'000'000)}));
  lanes(p).audio.push_back(track("a", TrackType::Audio, {audio("m", 0, 1'000'000)}));
  lanes(p).overlay.push_back(track("empty", TrackType::Video));
  return p;
}

TEST(Failures, EveryMessageLeavesTheProjectUnchanged) {
  pm::InsertElementParams no_media;
  no_media.element.type = pm::ElementType::Video;
  no_media.placement.mode = pm::InsertPlacement::Auto{};
  // Copied while media_id is still unset and then given one, so this insert gets past the mediaId
  // check and fails on the track type instead.
  pm::InsertElementParams wrong_kind = no_media;
  wrong_kind.element.media_id = "m";
  wrong_kind.placement.mode = pm::InsertPlacement::Auto{TrackType::Audio, {}};
  // main is a Video track, so text aimed at it has no place to go.
  pm::AddTextParams on_video;
  on_video.track_id = "main";
  on_video.content = "Hi";
  pm::SetSpeedCurveParams bad_preset;
  bad_preset.track_id = "main";
  bad_preset.element_id = "v";
  bad_preset.speed_curve = "fast";

  // Many rows name an element that exists, but on another track: v lives on main, so asking for it
  // on t, a or nope must fail rather than find it elsewhere. The roll row uses x, which ends at 0
  // + 1,000,000 ticks and is alone on t, hence the cut position in its message.
  const struct {
    EditorCommand command;
    const char* message;
  } rows[] = {
      {cmd(no_media), "element requires mediaId"},
      {cmd(wrong_kind), "Video elements cannot be placed on Audio tracks"},
      {cmd(on_video), "no compatible placement"},
      {cmd(pm::MoveElementsParams{{{"main", "a", "v", 0}}, {}}), "Video elements cannot be placed on Audio tracks"},
      {cmd(pm::TrimElementParams{"main", "x", 0, 0, {}, {}}), "element not found: x on main"},
      {cmd(pm::FadeElementParams{"t", "v", 1, pm::FadeDirection::In}), "element not found: v on t"},
      {cmd(pm::ChangeSpeedParams{"nope", "v", 2}), "element not found: v on nope"},
      {cmd(pm::ReverseClipParams{"a", "v"}), "element not found: v on a"},
      {cmd(pm::SlipClipParams{"a", "v", 5}), "element not found: v on a"},
      {cmd(pm::RollEditParams{"t", "x", {}, 5}),
       "roll_edit: no clip adjacent to the right of x (cut at 1000000 ticks)"},
      {cmd(bad_preset), "set_speed_curve: unknown preset 'fast' (linear|montage|hero|bullet)"},
      {cmd(pm::ApplyEffectParams{"a", "m", "blur", {}}), "element m does not support effects"},
      {cmd(pm::RemoveEffectParams{"main", "v", "fx"}), "effect not found: fx"},
      {cmd(pm::RemoveKeyframeParams{"main", "v", "opacity", "k"}), "keyframe not found: k"},
      {cmd(pm::SetElementMutedParams{"t", "m", true}), "element not found: m on t"},
      {cmd(pm::SetElementLoopParams{"t", "m", true}), "element not found: m on t"},
      {cmd(pm::FreezeFrameParams{"t", "m", 1, 1}), "element not found: m on t"},
      {cmd(pm::DetachAudioParams{"t", "m"}), "element not found: m on t"},
      {cmd(pm::CloseGapParams{"q"}), "track not found: q"},
      {cmd(pm::SoloTrackParams{"empty"}), "no elements on track empty"},
      {cmd(pm::LockTrackParams{"q", true}), "track not found: q"},
      {cmd(pm::GroupElementsParams{{{"main", "v"}, {"t", "v"}}}), "element not found: v on t"},
      {cmd(pm::UngroupElementsParams{"zz", {}}), "element not found: zz"},
      {cmd(pm::AlignElementsParams{{}, "left"}), "no elements to align"},
      {cmd(pm::DeleteSceneParams{"s1"}), "cannot delete main scene"},
      {cmd(pm::RenameSceneParams{"q", "n"}), "scene not found: q"},
      {cmd(pm::UpdateProjectSettingsParams{}), "updateProjectSettings requires at least one setting"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    // New services and a new project for each row keep one command's effects out of the next.
    Services s;
    auto p = base();
    const auto r = apply_editor_command(p, row.command, s.edit);
    // ASSERT ends the whole test, so rows after an unexpected success do not run.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), row.message);
    EXPECT_EQ(p, base());
  }
}

}  // namespace
}  // namespace zelvane::editor_commands
