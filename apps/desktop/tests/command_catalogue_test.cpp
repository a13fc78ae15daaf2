// The whole catalogue of routed commands against what the interface relies on:
// every name with its road, its state and its argument keys in reading order,
// and the frame's first answer to each when the state is not yet registered.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/router/command_table.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

// What the interface expects of one command, written out by hand so that a change in the routing
// table shows up as a difference. The views point at string literals and stay valid for the whole
// run.
struct CatalogueRow {
  std::string_view name;
  Road road;
  // Compared with the table's `takes_state`: such a command is refused until the state has been
  // registered.
  bool state;
  // The order matters, since the first key is the one named when the payload is an empty object.
  // The list is empty for commands without arguments and also for append_project_media_chunk,
  // which takes a raw body instead of keys.
  std::vector<std::string_view> args;
};

// The editing side, then the service side, each in the order its tables list them.
const std::vector<CatalogueRow>& interface_catalogue() {
  // Built on the first call and then shared, so the returned reference stays valid.
  static const std::vector<CatalogueRow> rows = {
      {"editor_apply_command", Road::sync, true, {"args"}},
      {"editor_undo", Road::sync, true, {"args"}},
      {"editor_redo", Road::sync, true, {"args"}},
      {"editor_evict_history", Road::sync, true, {"args"}},
      {"editor_resolve_placement", Road::sync, false, {"args"}},
      {"render_init", Road::async, true, {}},
      {"render_frame", Road::async, false, {"args"}},
      {"audio_preview_frame", Road::sync, true, {"args"}},
      {"audio_preview_progress", Road::sync, false, {}},
      {"export_start", Road::sync, true, {"args"}},
      {"export_poll", Road::sync, true, {"jobId"}},
      {"export_cancel", Road::sync, true, {"jobId"}},
      {"export_file_open", Road::sync, true, {"path"}},
      {"export_file_write", Road::sync, true, {"handle", "bytes", "position"}},
      {"export_file_close", Road::sync, true, {"handle"}},
      {"export_file_exists", Road::sync, false, {"path"}},
      {"enqueue_export", Road::sync, true, {"args"}},
      {"list_render_queue", Road::sync, true, {}},
      {"cancel_render_job", Road::sync, true, {"jobId"}},
      {"clear_completed", Road::sync, true, {}},
      {"generate_proxy", Road::sync, true, {"sourcePath", "spec"}},
      {"generate_proxies_for_project", Road::sync, true, {"projectId", "spec"}},
      {"cancel_proxy_job", Road::sync, true, {"jobId"}},
      {"toggle_proxies", Road::sync, false, {"enabled"}},
      {"resolve_media_paths", Road::sync, false, {"paths", "mode"}},
      // The bin's facts of a file, before it is placed.
      {"probe_media", Road::async, false, {"path"}},
      {"execute_ffmpeg", Road::async, false, {"payload"}},
      {"write_temp_media", Road::sync, false, {"bytes", "ext"}},
      {"read_temp_media", Road::sync, false, {"path"}},
      {"save_project_media_file",
       Road::sync,
       false,
       {"projectId", "assetId", "fileName", "mimeType", "bytes", "metadata"}},
      {"append_project_media_chunk", Road::sync, false, {}},
      {"finalize_project_media_file", Road::sync, false, {"projectId", "assetId", "fileName", "mimeType", "metadata"}},
      {"read_project_media_file", Road::sync, false, {"path"}},
      {"load_project_media_index", Road::sync, false, {"projectId"}},
      {"remove_project_media_asset", Road::sync, false, {"projectId", "assetId"}},
      {"save_vlm_asset_index", Road::sync, false, {"payload"}},
      {"remove_vlm_asset_index", Road::sync, false, {"projectId", "assetId"}},
      {"rename_vlm_asset_folder", Road::sync, false, {"payload"}},
      {"reveal_in_folder", Road::sync, false, {"path"}},
      {"confirm_delete_project", Road::sync, false, {"payload"}},
      {"agent_classify_mode", Road::sync, false, {"text", "fromHintChip"}},
      {"agent_dispatch_action", Road::sync, false, {"args"}},
      {"agent_validate_workflow", Road::sync, false, {"workflow"}},
      {"agent_repair_workflow", Road::sync, false, {"payload"}},
      {"editor_preflight_before_execute", Road::sync, false, {"args"}},
      {"audio_detect_silence", Road::sync, false, {"args"}},
      {"cv_detect_scene_changes", Road::sync, false, {"args"}},
      {"cv_infer_subject_crop", Road::sync, false, {"args"}},
      {"cv_detect_background", Road::sync, false, {"args"}},
      {"smart_autocut_ranges", Road::sync, false, {"args"}},
      {"multicam_sync_offsets", Road::sync, false, {"args"}},
      {"apply_voice_changer", Road::async, true, {"audioPath", "request", "outputPath"}},
      {"isolate_voice", Road::async, true, {"audioPath", "model"}},
      {"separate_stems", Road::async, true, {"audioPath", "model"}},
      {"set_stem_mix", Road::async, true, {"stemsDir", "gains", "outputPath"}},
      {"cancel_audio_ml_job", Road::sync, true, {"jobId"}},
      {"check_server_health", Road::async, true, {}},
      {"get_server_status", Road::async, true, {}},
      {"check_models_installed", Road::async, true, {}},
      {"start_inference_server", Road::async, true, {}},
      {"chat", Road::async, true, {"payload"}},
      {"generate_script", Road::async, true, {"payload"}},
      {"embed", Road::async, true, {"payload"}},
      {"analyze", Road::async, true, {"payload"}},
      {"download_models", Road::async, true, {}},
      {"download_flux_model", Road::async, true, {}},
      {"download_local_model", Road::async, true, {"modelId"}},
      {"delete_local_model", Road::async, true, {"modelId"}},
      {"cleanup_stale_download", Road::async, true, {}},
      {"generate_music_local", Road::async, true, {"prompt", "durationSeconds"}},
      {"generate_video_local", Road::async, true, {"prompt", "durationSeconds", "imageBase64"}},
      {"upscale_local", Road::async, true, {"inputPath", "scale", "kind"}},
      {"generate_canvas_animate",
       Road::async,
       true,
       {"preset", "width", "height", "durationSeconds", "fps", "backgroundColor", "sceneExit", "layers"}},
      {"generate_image", Road::async, true, {"prompt", "characterImageBase64", "width", "height", "anchorStrength"}},
      {"generate_tts_segments", Road::async, true, {"lines", "engine", "voice", "speed", "gapSeconds", "savedVoiceId"}},
      {"list_tts_engines", Road::async, true, {}},
      {"transcribe_audio", Road::async, true, {"audioPath", "language", "wordTimestamps"}},
      {"get_gpu_info", Road::sync, false, {}},
      {"get_image_gen_capability", Road::sync, true, {}},
      {"get_local_model_status", Road::sync, true, {}},
      {"get_local_services", Road::sync, true, {}},
      {"list_saved_tts_voices", Road::sync, true, {}},
      {"save_tts_voice", Road::sync, true, {"name", "engine", "audioBase64", "filename", "transcript"}},
      {"delete_tts_voice", Road::sync, true, {"id"}},
      {"generate_tts",
       Road::async,
       true,
       {"text", "voiceInstruction", "durationSeconds", "engine", "voice", "speed", "savedVoiceId"}},
      {"fetch_media", Road::async, true, {"source", "query", "count", "mediaType"}},
      {"ddg_search", Road::async, false, {"query", "count"}},
      {"download_media", Road::async, false, {"url"}},
      {"get_api_keys", Road::async, true, {}},
      {"save_api_key", Road::async, true, {"service", "key"}},
      {"delete_api_key", Road::async, true, {"service"}},
      {"get_generative_providers", Road::async, true, {}},
      {"generative_dispatch_job", Road::async, false, {"jobType", "params"}},
      {"generate_t2v_production", Road::async, true, {"prompt", "durationSeconds", "resolution"}},
      {"generate_i2v_production", Road::async, true, {"prompt", "imageBase64", "durationSeconds", "resolution"}},
      {"generate_t2i_production", Road::async, true, {"prompt", "width", "height"}},
      {"start_production", Road::async, true, {"projectId", "style", "payload"}},
      {"poll_production", Road::async, true, {"jobId"}},
      {"update_production_status", Road::async, true, {"jobId", "stage", "progress", "scenes", "error"}},
      {"start_oauth_google", Road::async, false, {"clientId", "scope"}},
      {"start_oauth_apple", Road::async, false, {"clientId", "scope"}},
      {"get_local_inference_settings", Road::async, true, {}},
      {"set_local_tts", Road::async, true, {"enabled"}},
      {"set_local_image_gen", Road::async, true, {"enabled"}},
      {"set_prefer_on_device_ai", Road::async, true, {"enabled"}},
      {"set_default_tts_provider", Road::async, true, {"provider"}},
  };
  return rows;
}

// Compares in both directions: each expected row must be found through the router and match, and
// each routed name must be in the expected list. One direction alone would miss either a dropped
// command or an unannounced one.
TEST(CommandCatalogue, EveryCommandIsRoutedWithItsRoadStateAndKeys) {
  const auto& expected = interface_catalogue();
  // A fixed count, so a command added to the list or removed from it means changing this number as
  // well. It guards against a row lost by accident from the table and the list together.
  ASSERT_EQ(expected.size(), 106u);
  std::map<std::string_view, const RoutedCommand*> table;
  // `emplace` reports false when the name is already there, which exposes two routes under one
  // name; a lookup by name could not tell them apart.
  for (const auto& row : routed_commands()) EXPECT_TRUE(table.emplace(row.name, &row).second) << row.name;
  EXPECT_EQ(table.size(), expected.size());
  std::set<std::string_view> listed;
  CommandRouter router;
  for (const auto& want : expected) {
    SCOPED_TRACE(std::string(want.name));
    // Guards the hand-written list in the same way. With a name listed twice, the count could
    // still come to 106 while another command was left out.
    EXPECT_TRUE(listed.insert(want.name).second) << "listed twice";
    // Looked up through the router and not in the map above, so that its own search is tested too.
    // A null result ends the test here because the next checks read through the pointer.
    const RoutedCommand* row = router.find(want.name);
    ASSERT_NE(row, nullptr) << "not routed";
    EXPECT_EQ(row->road, want.road);
    EXPECT_EQ(row->takes_state, want.state);
    // Copied into a vector so that keys, number and order are compared in one step; the same keys
    // in another order fail.
    EXPECT_EQ(std::vector<std::string_view>(row->arguments.begin(), row->arguments.end()), want.args);
  }
  // After the loop `listed` holds every expected name, so whatever is missing from it exists only
  // in the routing table.
  for (const auto& [name, row] : table) EXPECT_TRUE(listed.contains(name)) << name << " is routed but not listed";
}

// Before the state is registered, with {}: a command that takes the state is
// refused for it, any other for its first key; the chunk upload wants its raw
// body, and the two without state or arguments answer.
TEST(CommandCatalogue, WithoutStateAndArgumentsEachCommandGivesItsFirstRefusal) {
  // Left without a `manage()` call on purpose; with a state registered, the refusals expected in
  // the first branch would not come.
  CommandRouter router;
  std::vector<std::string_view> answered;
  for (const auto& row : routed_commands()) {
    SCOPED_TRACE(std::string(row.name));
    const auto answer = router.call(row.name, project_model::JsonValue::object());
    // The state is checked before any argument. `chat` lacks both its state and its `payload`
    // here, and the answer speaks only of the state.
    if (row.takes_state) {
      EXPECT_EQ(answer.text, fmt::format("state not managed for field `state` on command `{}`. You must call "
                                         "`.manage()` before using this command",
                                         row.name));
    } else if (row.name == "append_project_media_chunk") {
      // This command has neither state nor listed keys, so without a branch of its own it would
      // fall through to the last one and be expected to succeed with a JSON payload.
      EXPECT_EQ(answer.text, "append_project_media_chunk expects a raw binary body");
    } else if (!row.arguments.empty()) {
      // Only the first key is named, however many are missing: ddg_search reads `query` and then
      // `count`, and its answer ends in "missing required key query".
      EXPECT_EQ(answer.text, fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                                         row.arguments[0], row.name, row.name, row.arguments[0]));
    } else {
      EXPECT_TRUE(answer.ok()) << answer.text;
      // Collected instead of being accepted one by one, so that another command that starts to
      // answer without state or arguments fails the comparison below.
      answered.push_back(row.name);
    }
  }
  // The order is that of the routing table, with the editing side before the service side, so
  // moving these two past each other fails as well.
  EXPECT_EQ(answered, (std::vector<std::string_view>{"audio_preview_progress", "get_gpu_info"}));
}

// Names are matched byte for byte: a change of case, one character more,
// less or different is another name.
TEST(CommandCatalogue, NamesOneCharacterOffAreNotFound) {
  CommandRouter router;
  EXPECT_EQ(router.call("Chat", project_model::JsonValue::object()).text, "Command Chat not found");
  EXPECT_NE(router.find("chat"), nullptr);
  // Holds all the real names, both to derive the variants from and to recognise a variant that is
  // itself a command.
  std::set<std::string_view> names;
  for (const auto& row : routed_commands()) names.insert(row.name);
  std::size_t tried = 0;
  for (std::string_view name : names) {
    const std::string n(name);
    // For "chat" these are "hat", "cha", "chats", "_chat" and "chat " with a trailing blank. The
    // blank shows that names are not trimmed.
    std::vector<std::string> variants = {n.substr(1), n.substr(0, n.size() - 1), n + "s", "_" + n, n + " "};
    std::string upper = n;
    // The arithmetic holds only for a first letter from a to z, which each name in the catalogue
    // has: 'c' - 'a' + 'A' is 'C'.
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    variants.push_back(upper);
    std::string swapped = n;
    // Changes the middle character and keeps the length: "chat" becomes "chxt". An x already in
    // that place becomes y, so the result always differs from the name.
    swapped[n.size() / 2] = swapped[n.size() / 2] == 'x' ? 'y' : 'x';
    variants.push_back(swapped);
    for (const std::string& off : variants) {
      // A variant may happen to be another real command, and that one is rightly found.
      if (names.contains(off)) continue;
      SCOPED_TRACE(off);
      ++tried;
      // Both ways in are checked, the lookup and the call, and the call must quote the name
      // exactly as given, blanks and case included.
      EXPECT_EQ(router.find(off), nullptr);
      EXPECT_EQ(router.call(off, project_model::JsonValue::object()).text, fmt::format("Command {} not found", off));
    }
  }
  // Seven variants of 106 names make 742 tries at most. More than 630 must have run, which leaves
  // room for a few skipped ones but fails if the loop hardly tested anything, for instance with an
  // empty table.
  EXPECT_GT(tried, 105u * 6);
}

}  // namespace
}  // namespace zelvane::desktop
