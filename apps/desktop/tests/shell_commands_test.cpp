/*
 * Checks two commands by the exact text they answer. The preflight decides from its arguments
 * alone whether an editor action may run: a listed action is blocked while the timeline has no
 * clip, and other names pass. It therefore works on a router without any state. The settings
 * command does need the state and answers an error until one is managed. Arguments are accepted as
 * objects or as arrays in field order, and faults in them come back wrapped with the command's
 * name.
 */
#include "zelvane/desktop/shell/shell_commands.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_dirs.h"
#include "zelvane/agent_dispatch/preflight.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

// The expected refusal, with the action's name put in unchanged. The apostrophe, the quotes and
// the dash are typographic characters, so plain ASCII ones would not match.
std::string blocked(std::string_view action) {
  return fmt::format(R"({{"ok":false,"message":"Can’t run “{}” — add a clip to the timeline first."}})", action);
}

// Assets and a selection are present, and only the clip count is zero, so a refusal can come from
// that count alone.
constexpr std::string_view kReadiness0 =
    R"({"asset_count":12,"audio_asset_count":0,"video_asset_count":0,"timeline_clip_count":0,"has_selection":true})";

TEST(EditorPreflight, EveryTimelineActionNeedsAClip) {
  CommandRouter router;  // no state: the preflight does not need it
  const auto actions = agent_dispatch::timeline_required_actions();
  // The size and both ends pin the list down, so an action added or dropped has to be changed here
  // too.
  ASSERT_EQ(actions.size(), 26u);
  EXPECT_EQ(actions.front(), "trim_clip");
  EXPECT_EQ(actions.back(), "ffmpeg");
  for (std::string_view action : actions) {
    SCOPED_TRACE(std::string(action));
    const auto empty =
        router.call("editor_preflight_before_execute",
                    parse(fmt::format(R"({{"args":{{"readiness":{},"actionType":"{}"}}}})", kReadiness0, action)));
    EXPECT_EQ(empty.text, blocked(action));
    // The same arguments as arrays. The fourth number is the clip count, now 1, and the assets and
    // the selection are absent: one clip is enough. The sixth entry may be null.
    const auto one_clip = router.call("editor_preflight_before_execute",
                                      parse(fmt::format(R"({{"args":[[0,0,0,1,false,null],"{}"]}})", action)));
    EXPECT_EQ(one_clip.text, R"({"ok":true})");
  }
  // Names are compared exactly, so a capital letter or a trailing space makes a different action,
  // which passes even without clips.
  for (std::string_view other : {"generate_script", "add_text", "Split_Clip", "split_clip ", ""}) {
    SCOPED_TRACE(std::string(other));
    const auto answer =
        router.call("editor_preflight_before_execute",
                    parse(fmt::format(R"({{"args":{{"readiness":{},"actionType":"{}"}}}})", kReadiness0, other)));
    EXPECT_EQ(answer.text, R"({"ok":true})");
  }
}

TEST(EditorPreflight, ArgumentFaultsAreWrappedReaderMessages) {
  CommandRouter router;
  const std::string wrap = "invalid args `args` for command `editor_preflight_before_execute`: ";
  struct Row {
    const char* payload;
    std::string want;
  };
  // Among the rows, 4294967296 is 2 to the power of 32, one more than a u32 can hold, and -1 is
  // just below its range. The 5 in sixth place fails because that optional entry has to be a
  // string. An outer array needs exactly two elements, and too few and too many give different
  // messages.
  const Row rows[] = {
      {R"({})", wrap + "command editor_preflight_before_execute missing required key args"},
      {R"({"args":{"actionType":"x","readiness":{"asset_count":0,"audio_asset_count":0,"video_asset_count":0,"timeline_clip_count":0}}})",
       wrap + "missing field `has_selection`"},
      {R"({"args":{"readiness":{"asset_count":-1,"audio_asset_count":0,"video_asset_count":0,"timeline_clip_count":0,"has_selection":true},"actionType":"x"}})",
       wrap + "invalid value: integer `-1`, expected u32"},
      {R"({"args":{"readiness":[0,0,0,4294967296,true],"actionType":"x"}})",
       wrap + "invalid value: integer `4294967296`, expected u32"},
      {R"({"args":{"readiness":[0,0,0,0,true,5],"actionType":"x"}})",
       wrap + "invalid type: integer `5`, expected a string"},
      {R"({"args":{"readiness":[0,0,0,0,true]}})", wrap + "missing field `actionType`"},
      {R"({"args":[[0,0,0,0,true]]})", wrap + "invalid length 1, expected struct EditorPreflightArgs with 2 elements"},
      {R"({"args":[[0,0,0,0,true],"x","y"]})", wrap + "invalid length 3, expected fewer elements in array"},
      {R"({"args":"split_clip"})", wrap + "invalid type: string \"split_clip\", expected struct EditorPreflightArgs"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.payload);
    const auto answer = router.call("editor_preflight_before_execute", parse(row.payload));
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.text, row.want);
  }
  // A key the JSON text repeats counts once, with its last value.
  const auto repeated = router.call(
      "editor_preflight_before_execute",
      parse(R"({"args":{"actionType":"generate_script","readiness":[0,0,0,0,false],"actionType":"split_clip"}})"));
  // With the first value, generate_script, the answer would have been ok, so the refusal shows
  // that the last one was used.
  EXPECT_EQ(repeated.text, blocked("split_clip"));
}

TEST(LocalInferenceSettings, AnswersTheFourSettingsNeverTheKeys) {
  CommandRouter router;
  // Nothing has been managed yet, so the command is refused before it can read a setting.
  EXPECT_EQ(router.call("get_local_inference_settings", JsonValue::object()).text,
            "state not managed for field `state` on command `get_local_inference_settings`. You must call "
            "`.manage()` before using this command");
  AppStateSettings settings;
  // A key is stored so that it could leak. The comparison below covers the whole answer, so any
  // extra field would fail it.
  settings.config.api_keys = {{"pexels", "secret"}};
  settings.config.default_tts_provider = "elevenlabs";
  settings.config.local_tts_enabled = true;
  ASSERT_TRUE(router.manage(std::make_shared<AppState>(std::move(settings))));
  const auto answer = router.call("get_local_inference_settings", JsonValue::object());
  EXPECT_EQ(answer.text,
            R"({"default_tts_provider":"elevenlabs","local_image_gen_enabled":false,"local_tts_enabled":true,)"
            R"("prefer_on_device_ai":false})");
  // The command takes no arguments, so a raw body in place of a JSON object gives the same answer.
  EXPECT_EQ(router.call(CommandMessage{"get_local_inference_settings", RawBody{}}).text, answer.text);
}

}  // namespace
}  // namespace zelvane::desktop
