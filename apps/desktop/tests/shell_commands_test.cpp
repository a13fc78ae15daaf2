#include "zelvane/desktop/shell/shell_commands.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_dirs.h"
#include "zelvane/agent_dispatch/preflight.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/media_store/upload_headers.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
using media_store::RequestHeaders;

std::string blocked(std::string_view action) {
  return fmt::format(R"({{"ok":false,"message":"Can’t run “{}” — add a clip to the timeline first."}})", action);
}

constexpr std::string_view kReadiness0 =
    R"({"asset_count":12,"audio_asset_count":0,"video_asset_count":0,"timeline_clip_count":0,"has_selection":true})";

TEST(EditorPreflight, EveryTimelineActionNeedsAClip) {
  CommandRouter router;  // no state: the preflight does not need it
  const auto actions = agent_dispatch::timeline_required_actions();
  ASSERT_EQ(actions.size(), 26u);
  EXPECT_EQ(actions.front(), "trim_clip");
  EXPECT_EQ(actions.back(), "ffmpeg");
  for (std::string_view action : actions) {
    SCOPED_TRACE(std::string(action));
    const auto empty =
        router.call("editor_preflight_before_execute",
                    parse(fmt::format(R"({{"args":{{"readiness":{},"actionType":"{}"}}}})", kReadiness0, action)));
    EXPECT_EQ(empty.text, blocked(action));
    const auto one_clip = router.call("editor_preflight_before_execute",
                                      parse(fmt::format(R"({{"args":[[0,0,0,1,false,null],"{}"]}})", action)));
    EXPECT_EQ(one_clip.text, R"({"ok":true})");
  }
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
  EXPECT_EQ(repeated.text, blocked("split_clip"));
}

class MediaChunks : public DataHomeTest {
 protected:
  fs::path media() const { return dir_.path() / "com.zelvane.desktop" / "projects" / "p1" / "media"; }

  CommandAnswer chunk(std::vector<std::uint8_t> bytes, RequestHeaders headers) {
    return router_.call(CommandMessage{"append_project_media_chunk", RawBody{std::move(bytes)}, std::move(headers)});
  }
  static RequestHeaders ids(std::string file_name, const char* first = nullptr) {
    RequestHeaders h{{"X-Zelvane-Project-Id", "p1"}, {"x-zelvane-asset-id", "a1"}, {"x-zelvane-file-name", file_name}};
    if (first != nullptr) h["x-zelvane-first-chunk"] = first;
    return h;
  }

  CommandRouter router_;
};

TEST_F(MediaChunks, FirstChunkRestartsLaterChunksAppend) {
  const std::string path = (media() / "a1.mp4").string();
  const std::string answer = "\"" + path + "\"";
  EXPECT_EQ(chunk({'l', 'a'}, ids("clip.MP4")).text, answer);  // a later chunk before any first one
  EXPECT_EQ(slurp(path), "la");
  EXPECT_EQ(chunk({'a', 'b'}, ids("clip.MP4", "1")).text, answer);
  EXPECT_EQ(chunk({'c'}, ids("clip.MP4", "%31")).text, answer);
  EXPECT_EQ(chunk({'d'}, ids("clip.MP4", " 1")).text, answer);
  EXPECT_EQ(chunk({}, ids("clip.MP4", "true")).text, answer);
  EXPECT_EQ(slurp(path), "abcd");
  EXPECT_EQ(chunk({'x'}, ids("clip.MP4", "1")).text, answer);  // sent twice, the first chunk restarts
  EXPECT_EQ(slurp(path), "x");
  EXPECT_EQ(chunk({}, ids("clip.MP4", "1")).text, answer);
  EXPECT_EQ(slurp(path), "");

  // Name from the decoded header, extension from the MIME type when the name has none.
  auto h = ids("my%20clip");
  h["x-zelvane-mime-type"] = "video%2Fquicktime";
  EXPECT_EQ(chunk({'q'}, h).text, "\"" + (media() / "a1.mov").string() + "\"");
  h["x-zelvane-mime-type"] = "video/mp4%";  // a faulty MIME header is no MIME type
  EXPECT_EQ(chunk({'q'}, h).text, "\"" + (media() / "a1").string() + "\"");
}

TEST_F(MediaChunks, HeaderFaultsAreReportedInOrder) {
  struct Row {
    RequestHeaders headers;
    std::string want;
  };
  const Row rows[] = {
      {{}, "Missing x-zelvane-project-id header"},
      {{{"x-zelvane-project-id", "p1"}}, "Missing x-zelvane-asset-id header"},
      {{{"x-zelvane-project-id", "p\x01"}, {"x-zelvane-asset-id", "a"}, {"x-zelvane-file-name", "f"}},
       "Invalid x-zelvane-project-id header: failed to convert header to a str"},
      {{{"x-zelvane-project-id", "p\xc3\xa9"}, {"x-zelvane-asset-id", "a"}, {"x-zelvane-file-name", "f"}},
       "Invalid x-zelvane-project-id header: failed to convert header to a str"},
      {{{"x-zelvane-project-id", "p1"}, {"x-zelvane-asset-id", "a%2"}, {"x-zelvane-file-name", "f"}},
       "Malformed percent escape in header: a%2"},
      {{{"x-zelvane-project-id", "p1"}, {"x-zelvane-asset-id", "a%zz"}, {"x-zelvane-file-name", "f"}},
       "Malformed percent escape in header: a%zz"},
      {{{"x-zelvane-project-id", "p1"}, {"x-zelvane-asset-id", "a"}, {"x-zelvane-file-name", "f%FF"}},
       "Header is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 1"},
      {{{"x-zelvane-project-id", "p1"}, {"x-zelvane-asset-id", "a"}, {"x-zelvane-file-name", "f%E2%82"}},
       "Header is not valid UTF-8: incomplete utf-8 byte sequence from index 1"},
      {{{"x-zelvane-project-id", ".."}, {"x-zelvane-asset-id", "a"}, {"x-zelvane-file-name", "f"}},
       "Invalid project id: .."},
      {{{"x-zelvane-project-id", "p1"}, {"x-zelvane-asset-id", "a%2Fb"}, {"x-zelvane-file-name", "f"}},
       "Invalid asset id: a/b"},
      {{{"x-zelvane-project-id", "p1"}, {"x-zelvane-asset-id", "a%C2%85"}, {"x-zelvane-file-name", "f"}},
       "Invalid asset id: a\xc2\x85"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.want);
    const auto answer = chunk({'z'}, row.headers);
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.text, row.want);
  }
  EXPECT_FALSE(fs::exists(media()));

  const auto json = router_.call(CommandMessage{"append_project_media_chunk", JsonValue::object(), ids("f.mp4", "1")});
  EXPECT_EQ(json.text, "append_project_media_chunk expects a raw binary body");
}

TEST(LocalInferenceSettings, AnswersTheFourSettingsNeverTheKeys) {
  CommandRouter router;
  EXPECT_EQ(router.call("get_local_inference_settings", JsonValue::object()).text,
            "state not managed for field `state` on command `get_local_inference_settings`. You must call "
            "`.manage()` before using this command");
  AppStateSettings settings;
  settings.config.api_keys = {{"pexels", "secret"}};
  settings.config.default_tts_provider = "elevenlabs";
  settings.config.local_tts_enabled = true;
  ASSERT_TRUE(router.manage(std::make_shared<AppState>(std::move(settings))));
  const auto answer = router.call("get_local_inference_settings", JsonValue::object());
  EXPECT_EQ(answer.text,
            R"({"default_tts_provider":"elevenlabs","local_image_gen_enabled":false,"local_tts_enabled":true,)"
            R"("prefer_on_device_ai":false})");
  EXPECT_EQ(router.call(CommandMessage{"get_local_inference_settings", RawBody{}}).text, answer.text);
}

}  // namespace
}  // namespace zelvane::desktop
