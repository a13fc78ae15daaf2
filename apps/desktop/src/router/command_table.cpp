/*
 * Builds the constant table that ties a command name to its road (sync or async), a flag, the
 * names of its arguments, the kind of its answer and the function that carries it out. The name
 * lists come first because the table entries refer to them, and commands that take the same names
 * share one list. Nothing is run or changed here: routed_commands() hands out a read-only view of
 * the finished table. A new command needs one entry, plus a list of its own if no existing one
 * fits.
 */
#include "zelvane/desktop/router/command_table.h"

#include <array>

#include "zelvane/desktop/agent/agent_commands.h"
#include "zelvane/desktop/agent/agent_media_commands.h"
#include "zelvane/desktop/analysis/analysis_commands.h"
#include "zelvane/desktop/audio/audio_commands.h"
#include "zelvane/desktop/cloud/api_key_commands.h"
#include "zelvane/desktop/cloud/cloud_commands.h"
#include "zelvane/desktop/editor/editor_commands.h"
#include "zelvane/desktop/export/export_jobs.h"
#include "zelvane/desktop/export/export_sink.h"
#include "zelvane/desktop/export/render_queue_commands.h"
#include "zelvane/desktop/generative/generative_commands.h"
#include "zelvane/desktop/local_ai/local_ai_commands.h"
#include "zelvane/desktop/local_clients/local_clients_commands.h"
#include "zelvane/desktop/oauth/sign_in_commands.h"
#include "zelvane/desktop/proxy/proxy_commands.h"
#include "zelvane/desktop/render/render_commands.h"
#include "zelvane/desktop/shell/desktop_shell.h"
#include "zelvane/desktop/shell/settings_commands.h"
#include "zelvane/desktop/shell/shell_commands.h"
#include "zelvane/desktop/store/store_commands.h"

namespace zelvane::desktop {
namespace {

// The declared length of these lists has to match the names given: one name too many does not
// compile, but one too few leaves an empty name at the end without an error. A length of 3 with
// two names, for example, gives a third name of size 0. The lists have static storage, so a view
// of one stays valid for the whole run.
constexpr std::array<std::string_view, 1> kArgsOnly{"args"};
// Shared by commands from quite different areas, such as agent_repair_workflow, execute_ffmpeg and
// chat, so renaming the argument here changes it for all of them at once. A command that needs
// another name gets its own list.
constexpr std::array<std::string_view, 1> kPayloadOnly{"payload"};
constexpr std::array<std::string_view, 2> kClassifyModeArgs{"text", "fromHintChip"};
// Carries the content and an extension but no path, whereas read_temp_media, the reading
// counterpart, is given a path through kPathOnly.
constexpr std::array<std::string_view, 2> kWriteTempMediaArgs{"bytes", "ext"};
// Sharing a list does not mean sharing an answer kind, which is chosen in the entry:
// read_project_media_file answers with bytes, while read_temp_media, with this same list, answers
// with json.
constexpr std::array<std::string_view, 1> kPathOnly{"path"};
// Belongs to agent_validate_workflow alone. agent_repair_workflow takes payload instead, so
// arguments built for one do not fit the other.
constexpr std::array<std::string_view, 1> kWorkflowOnly{"workflow"};
constexpr std::array<std::string_view, 1> kProjectIdOnly{"projectId"};
// One pair of names serves both remove_project_media_asset and remove_vlm_asset_index, so the same
// arguments can be sent to either.
constexpr std::array<std::string_view, 2> kRemoveMediaArgs{"projectId", "assetId"};
// The content travels along in bytes. kFinalizeMediaArgs repeats the other five names, so an
// argument meant for both ways of storing an asset has to be added to each list.
constexpr std::array<std::string_view, 6> kSaveMediaArgs{"projectId", "assetId", "fileName",
                                                         "mimeType",  "bytes",   "metadata"};
// Five names against the six of kSaveMediaArgs: bytes is left out, so finalize_project_media_file
// gets no content through its named arguments.
constexpr std::array<std::string_view, 5> kFinalizeMediaArgs{"projectId", "assetId", "fileName", "mimeType",
                                                             "metadata"};
constexpr std::array<std::string_view, 2> kResolveMediaPathsArgs{"paths", "mode"};
// Used on both roads: set_local_tts, set_local_image_gen and set_prefer_on_device_ai are async
// entries flagged true, toggle_proxies is a sync entry flagged false. A change to this list
// reaches all four.
constexpr std::array<std::string_view, 1> kEnabledOnly{"enabled"};
// set_default_tts_provider has the same road, flag and answer kind as the set_ entries just before
// it and differs in its argument, which is provider and not enabled.
constexpr std::array<std::string_view, 1> kProviderOnly{"provider"};
// Names a single source file. kGenerateProxiesArgs keeps spec but puts projectId in place of
// sourcePath, so an argument for both proxy commands belongs in both lists.
constexpr std::array<std::string_view, 2> kGenerateProxyArgs{"sourcePath", "spec"};
// The name does not tell what kind of job is meant; that depends solely on the command it is sent
// with. Five of the entries that use it, such as export_poll and cancel_render_job, are sync,
// while poll_production is async.
constexpr std::array<std::string_view, 1> kJobIdOnly{"jobId"};
constexpr std::array<std::string_view, 2> kGenerateProxiesArgs{"projectId", "spec"};
// The caller names both the input and the output, as in kStemMixArgs. kSeparationArgs has no
// outputPath, so separate_stems and isolate_voice are not told a destination by name.
constexpr std::array<std::string_view, 3> kVoiceChangerArgs{"audioPath", "request", "outputPath"};
constexpr std::array<std::string_view, 3> kStemMixArgs{"stemsDir", "gains", "outputPath"};
constexpr std::array<std::string_view, 2> kSeparationArgs{"audioPath", "model"};
// export_file_open takes a path, while the write and close commands go by handle.
// export_file_exists takes a path again, so it can be asked without a handle.
constexpr std::array<std::string_view, 1> kHandleOnly{"handle"};
// position stands beside bytes, so each write states its own position and does not leave it to the
// order of the calls.
constexpr std::array<std::string_view, 3> kExportFileWriteArgs{"handle", "bytes", "position"};
// Overlaps kTtsSegmentsArgs in engine, voice, speed and savedVoiceId, so a change to one of those
// usually concerns both lists. Of the two, this one alone has text, voiceInstruction and
// durationSeconds, and the other alone has lines and gapSeconds.
constexpr std::array<std::string_view, 7> kGenerateTtsArgs{
    "text", "voiceInstruction", "durationSeconds", "engine", "voice", "speed", "savedVoiceId"};
// Has query and count in common with kDdgSearchArgs and adds source and mediaType. The entries
// differ as well: fetch_media is flagged true, ddg_search false.
constexpr std::array<std::string_view, 4> kFetchMediaArgs{"source", "query", "count", "mediaType"};
constexpr std::array<std::string_view, 2> kDdgSearchArgs{"query", "count"};
constexpr std::array<std::string_view, 1> kUrlOnly{"url"};
// A general form with a jobType and its params, where the three generate_..._production commands
// each spell out their arguments in a list of their own.
constexpr std::array<std::string_view, 2> kGenerativeJobArgs{"jobType", "params"};
// The name is spelled filename here but fileName in the project media lists. These are different
// strings, so neither spelling can stand in for the other.
constexpr std::array<std::string_view, 5> kSaveVoiceArgs{"name", "engine", "audioBase64", "filename", "transcript"};
// delete_tts_voice takes id, while the two synthesis lists call their argument savedVoiceId; a
// caller has to switch names between them.
constexpr std::array<std::string_view, 1> kIdOnly{"id"};
// save_api_key is the one command with a key among its named arguments: delete_api_key gets by
// with the service, and get_api_keys has an empty list.
constexpr std::array<std::string_view, 2> kSaveApiKeyArgs{"service", "key"};
constexpr std::array<std::string_view, 1> kServiceOnly{"service"};
// Starting goes by projectId, but poll_production and update_production_status go by jobId.
constexpr std::array<std::string_view, 3> kStartProductionArgs{"projectId", "style", "payload"};
// One list covers progress and failure alike, since error stands beside stage, progress and
// scenes.
constexpr std::array<std::string_view, 5> kUpdateProductionArgs{"jobId", "stage", "progress", "scenes", "error"};
// The size is given as width and height, where the two production video lists have resolution and
// durationSeconds.
constexpr std::array<std::string_view, 3> kT2iProductionArgs{"prompt", "width", "height"};
constexpr std::array<std::string_view, 3> kT2vProductionArgs{"prompt", "durationSeconds", "resolution"};
// This is kT2vProductionArgs with imageBase64 put in second place. kVideoArgs, for the local
// command, has the image last and no resolution, so the two lists cannot be swapped.
constexpr std::array<std::string_view, 4> kI2vProductionArgs{"prompt", "imageBase64", "durationSeconds", "resolution"};
// Shared by start_oauth_google and start_oauth_apple, so the provider is told by the choice of
// command and not by an argument.
constexpr std::array<std::string_view, 2> kSignInArgs{"clientId", "scope"};
// download_local_model and delete_local_model name their model this way, whereas
// download_flux_model and download_models have an empty list.
constexpr std::array<std::string_view, 1> kModelIdOnly{"modelId"};
constexpr std::array<std::string_view, 3> kTranscribeArgs{"audioPath", "language", "wordTimestamps"};
constexpr std::array<std::string_view, 6> kTtsSegmentsArgs{"lines", "engine",     "voice",
                                                           "speed", "gapSeconds", "savedVoiceId"};
// Has the prompt, width and height of kT2iProductionArgs and adds characterImageBase64 and
// anchorStrength, the former between prompt and width, so the positions of the shared names
// differ.
constexpr std::array<std::string_view, 5> kGenerateImageArgs{"prompt", "characterImageBase64", "width", "height",
                                                             "anchorStrength"};
constexpr std::array<std::string_view, 2> kMusicArgs{"prompt", "durationSeconds"};
// generate_video_local is a single command with an image argument, where production has separate
// t2v and i2v entries.
constexpr std::array<std::string_view, 3> kVideoArgs{"prompt", "durationSeconds", "imageBase64"};
constexpr std::array<std::string_view, 3> kUpscaleArgs{"inputPath", "scale", "kind"};
// The longest list here, with eight names: each setting is an argument of its own and not packed
// into one payload, as it is for chat or embed.
constexpr std::array<std::string_view, 8> kCanvasAnimateArgs{
    "preset", "width", "height", "durationSeconds", "fps", "backgroundColor", "sceneExit", "layers"};

// Length and element type are deduced from the entries, so adding a command changes no count, but
// each entry has to be written out as a RoutedCommand. An empty {} in fourth place names no
// arguments. Road and flag are set independently: render_init is async and true, probe_media async
// and false. Three commands answer with bytes, namely read_project_media_file, render_frame and
// audio_preview_frame; the others answer with json. Keep each name to a single entry.
constexpr std::array kRoutedCommands{
    RoutedCommand{"editor_apply_command", Road::sync, true, kArgsOnly, AnswerKind::json, &editor_apply_command},
    RoutedCommand{"editor_undo", Road::sync, true, kArgsOnly, AnswerKind::json, &editor_undo},
    RoutedCommand{"editor_redo", Road::sync, true, kArgsOnly, AnswerKind::json, &editor_redo},
    RoutedCommand{"editor_evict_history", Road::sync, true, kArgsOnly, AnswerKind::json, &editor_evict_history},
    RoutedCommand{"editor_resolve_placement", Road::sync, false, kArgsOnly, AnswerKind::json,
                  &editor_resolve_placement},
    RoutedCommand{"agent_dispatch_action", Road::sync, false, kArgsOnly, AnswerKind::json, &agent_dispatch_action},
    RoutedCommand{"agent_repair_workflow", Road::sync, false, kPayloadOnly, AnswerKind::json, &agent_repair_workflow},
    RoutedCommand{"agent_classify_mode", Road::sync, false, kClassifyModeArgs, AnswerKind::json, &agent_classify_mode},
    RoutedCommand{"agent_validate_workflow", Road::sync, false, kWorkflowOnly, AnswerKind::json,
                  &agent_validate_workflow},
    RoutedCommand{"append_project_media_chunk", Road::sync, false, {}, AnswerKind::json, &append_project_media_chunk},
    RoutedCommand{"save_project_media_file", Road::sync, false, kSaveMediaArgs, AnswerKind::json,
                  &save_project_media_file},
    RoutedCommand{"finalize_project_media_file", Road::sync, false, kFinalizeMediaArgs, AnswerKind::json,
                  &finalize_project_media_file},
    RoutedCommand{"load_project_media_index", Road::sync, false, kProjectIdOnly, AnswerKind::json,
                  &load_project_media_index},
    RoutedCommand{"read_project_media_file", Road::sync, false, kPathOnly, AnswerKind::bytes, &read_project_media_file},
    RoutedCommand{"remove_project_media_asset", Road::sync, false, kRemoveMediaArgs, AnswerKind::json,
                  &remove_project_media_asset},
    RoutedCommand{"save_vlm_asset_index", Road::sync, false, kPayloadOnly, AnswerKind::json, &save_vlm_asset_index},
    RoutedCommand{"rename_vlm_asset_folder", Road::sync, false, kPayloadOnly, AnswerKind::json,
                  &rename_vlm_asset_folder},
    RoutedCommand{"remove_vlm_asset_index", Road::sync, false, kRemoveMediaArgs, AnswerKind::json,
                  &remove_vlm_asset_index},
    RoutedCommand{"reveal_in_folder", Road::sync, false, kPathOnly, AnswerKind::json, &reveal_in_folder},
    RoutedCommand{"confirm_delete_project", Road::sync, false, kPayloadOnly, AnswerKind::json, &confirm_delete_project},
    RoutedCommand{"editor_preflight_before_execute", Road::sync, false, kArgsOnly, AnswerKind::json,
                  &editor_preflight_before_execute},
    RoutedCommand{
        "get_local_inference_settings", Road::async, true, {}, AnswerKind::json, &get_local_inference_settings},
    RoutedCommand{"set_local_tts", Road::async, true, kEnabledOnly, AnswerKind::json, &set_local_tts},
    RoutedCommand{"set_local_image_gen", Road::async, true, kEnabledOnly, AnswerKind::json, &set_local_image_gen},
    RoutedCommand{"set_prefer_on_device_ai", Road::async, true, kEnabledOnly, AnswerKind::json,
                  &set_prefer_on_device_ai},
    RoutedCommand{"set_default_tts_provider", Road::async, true, kProviderOnly, AnswerKind::json,
                  &set_default_tts_provider},
    RoutedCommand{"audio_detect_silence", Road::sync, false, kArgsOnly, AnswerKind::json, &audio_detect_silence},
    RoutedCommand{"cv_detect_scene_changes", Road::sync, false, kArgsOnly, AnswerKind::json, &cv_detect_scene_changes},
    RoutedCommand{"cv_infer_subject_crop", Road::sync, false, kArgsOnly, AnswerKind::json, &cv_infer_subject_crop},
    RoutedCommand{"cv_detect_background", Road::sync, false, kArgsOnly, AnswerKind::json, &cv_detect_background},
    RoutedCommand{"smart_autocut_ranges", Road::sync, false, kArgsOnly, AnswerKind::json, &smart_autocut_ranges},
    RoutedCommand{"multicam_sync_offsets", Road::sync, false, kArgsOnly, AnswerKind::json, &multicam_sync_offsets},
    RoutedCommand{"render_init", Road::async, true, {}, AnswerKind::json, &render_init},
    // Its blocking part takes the state itself.
    RoutedCommand{"render_frame", Road::async, false, kArgsOnly, AnswerKind::bytes, &render_frame},
    RoutedCommand{"execute_ffmpeg", Road::async, false, kPayloadOnly, AnswerKind::json, &execute_ffmpeg},
    RoutedCommand{"write_temp_media", Road::sync, false, kWriteTempMediaArgs, AnswerKind::json, &write_temp_media},
    RoutedCommand{"read_temp_media", Road::sync, false, kPathOnly, AnswerKind::json, &read_temp_media},
    RoutedCommand{"resolve_media_paths", Road::sync, false, kResolveMediaPathsArgs, AnswerKind::json,
                  &resolve_media_paths},
    RoutedCommand{"probe_media", Road::async, false, kPathOnly, AnswerKind::json, &probe_media},
    RoutedCommand{"toggle_proxies", Road::sync, false, kEnabledOnly, AnswerKind::json, &toggle_proxies},
    RoutedCommand{"generate_proxy", Road::sync, true, kGenerateProxyArgs, AnswerKind::json, &generate_proxy},
    RoutedCommand{"cancel_proxy_job", Road::sync, true, kJobIdOnly, AnswerKind::json, &cancel_proxy_job},
    RoutedCommand{"generate_proxies_for_project", Road::sync, true, kGenerateProxiesArgs, AnswerKind::json,
                  &generate_proxies_for_project},
    RoutedCommand{"audio_preview_frame", Road::sync, true, kArgsOnly, AnswerKind::bytes, &audio_preview_frame},
    RoutedCommand{"audio_preview_progress", Road::sync, false, {}, AnswerKind::json, &audio_preview_progress},
    RoutedCommand{"cancel_audio_ml_job", Road::sync, true, kJobIdOnly, AnswerKind::json, &cancel_audio_ml_job},
    RoutedCommand{"apply_voice_changer", Road::async, true, kVoiceChangerArgs, AnswerKind::json, &apply_voice_changer},
    RoutedCommand{"set_stem_mix", Road::async, true, kStemMixArgs, AnswerKind::json, &set_stem_mix},
    RoutedCommand{"separate_stems", Road::async, true, kSeparationArgs, AnswerKind::json, &separate_stems},
    RoutedCommand{"isolate_voice", Road::async, true, kSeparationArgs, AnswerKind::json, &isolate_voice},
    RoutedCommand{"export_file_open", Road::sync, true, kPathOnly, AnswerKind::json, &export_file_open},
    RoutedCommand{"export_file_write", Road::sync, true, kExportFileWriteArgs, AnswerKind::json, &export_file_write},
    RoutedCommand{"export_file_close", Road::sync, true, kHandleOnly, AnswerKind::json, &export_file_close},
    RoutedCommand{"export_file_exists", Road::sync, false, kPathOnly, AnswerKind::json, &export_file_exists},
    RoutedCommand{"export_start", Road::sync, true, kArgsOnly, AnswerKind::json, &export_start},
    RoutedCommand{"export_poll", Road::sync, true, kJobIdOnly, AnswerKind::json, &export_poll},
    RoutedCommand{"export_cancel", Road::sync, true, kJobIdOnly, AnswerKind::json, &export_cancel},
    RoutedCommand{"enqueue_export", Road::sync, true, kArgsOnly, AnswerKind::json, &enqueue_export},
    RoutedCommand{"list_render_queue", Road::sync, true, {}, AnswerKind::json, &list_render_queue},
    RoutedCommand{"cancel_render_job", Road::sync, true, kJobIdOnly, AnswerKind::json, &cancel_render_job},
    RoutedCommand{"clear_completed", Road::sync, true, {}, AnswerKind::json, &clear_completed},
    RoutedCommand{"generate_tts", Road::async, true, kGenerateTtsArgs, AnswerKind::json, &generate_tts},
    RoutedCommand{"fetch_media", Road::async, true, kFetchMediaArgs, AnswerKind::json, &fetch_media},
    RoutedCommand{"ddg_search", Road::async, false, kDdgSearchArgs, AnswerKind::json, &ddg_search},
    RoutedCommand{"download_media", Road::async, false, kUrlOnly, AnswerKind::json, &download_media},
    RoutedCommand{"generative_dispatch_job", Road::async, false, kGenerativeJobArgs, AnswerKind::json,
                  &generative_dispatch_job},
    // Its probes use the state's machine when one is registered.
    RoutedCommand{"get_gpu_info", Road::sync, false, {}, AnswerKind::json, &get_gpu_info},
    RoutedCommand{"get_local_model_status", Road::sync, true, {}, AnswerKind::json, &get_local_model_status},
    RoutedCommand{"list_saved_tts_voices", Road::sync, true, {}, AnswerKind::json, &list_saved_tts_voices},
    RoutedCommand{"save_tts_voice", Road::sync, true, kSaveVoiceArgs, AnswerKind::json, &save_tts_voice},
    RoutedCommand{"delete_tts_voice", Road::sync, true, kIdOnly, AnswerKind::json, &delete_tts_voice},
    RoutedCommand{"get_api_keys", Road::async, true, {}, AnswerKind::json, &get_api_keys},
    RoutedCommand{"save_api_key", Road::async, true, kSaveApiKeyArgs, AnswerKind::json, &save_api_key},
    RoutedCommand{"delete_api_key", Road::async, true, kServiceOnly, AnswerKind::json, &delete_api_key},
    RoutedCommand{"get_generative_providers", Road::async, true, {}, AnswerKind::json, &get_generative_providers},
    RoutedCommand{"generate_t2v_production", Road::async, true, kT2vProductionArgs, AnswerKind::json,
                  &generate_t2v_production},
    RoutedCommand{"generate_i2v_production", Road::async, true, kI2vProductionArgs, AnswerKind::json,
                  &generate_i2v_production},
    RoutedCommand{"generate_t2i_production", Road::async, true, kT2iProductionArgs, AnswerKind::json,
                  &generate_t2i_production},
    RoutedCommand{"start_production", Road::async, true, kStartProductionArgs, AnswerKind::json, &start_production},
    RoutedCommand{"poll_production", Road::async, true, kJobIdOnly, AnswerKind::json, &poll_production},
    RoutedCommand{"update_production_status", Road::async, true, kUpdateProductionArgs, AnswerKind::json,
                  &update_production_status},
    RoutedCommand{"start_oauth_google", Road::async, false, kSignInArgs, AnswerKind::json, &start_oauth_google},
    RoutedCommand{"start_oauth_apple", Road::async, false, kSignInArgs, AnswerKind::json, &start_oauth_apple},
    RoutedCommand{"download_local_model", Road::async, true, kModelIdOnly, AnswerKind::json, &download_local_model},
    RoutedCommand{"download_flux_model", Road::async, true, {}, AnswerKind::json, &download_flux_model},
    RoutedCommand{"download_models", Road::async, true, {}, AnswerKind::json, &download_models},
    RoutedCommand{"delete_local_model", Road::async, true, kModelIdOnly, AnswerKind::json, &delete_local_model},
    RoutedCommand{"cleanup_stale_download", Road::async, true, {}, AnswerKind::json, &cleanup_stale_download},
    // The local AI servers (local_clients/).
    RoutedCommand{"get_local_services", Road::sync, true, {}, AnswerKind::json, &get_local_services},
    RoutedCommand{"get_image_gen_capability", Road::sync, true, {}, AnswerKind::json, &get_image_gen_capability},
    RoutedCommand{"check_server_health", Road::async, true, {}, AnswerKind::json, &check_server_health},
    RoutedCommand{"get_server_status", Road::async, true, {}, AnswerKind::json, &get_server_status},
    RoutedCommand{"check_models_installed", Road::async, true, {}, AnswerKind::json, &check_models_installed},
    RoutedCommand{"start_inference_server", Road::async, true, {}, AnswerKind::json, &start_inference_server},
    RoutedCommand{"chat", Road::async, true, kPayloadOnly, AnswerKind::json, &chat},
    RoutedCommand{"generate_script", Road::async, true, kPayloadOnly, AnswerKind::json, &generate_script},
    RoutedCommand{"embed", Road::async, true, kPayloadOnly, AnswerKind::json, &embed},
    RoutedCommand{"analyze", Road::async, true, kPayloadOnly, AnswerKind::json, &analyze},
    RoutedCommand{"transcribe_audio", Road::async, true, kTranscribeArgs, AnswerKind::json, &transcribe_audio},
    RoutedCommand{"list_tts_engines", Road::async, true, {}, AnswerKind::json, &list_tts_engines},
    RoutedCommand{"generate_tts_segments", Road::async, true, kTtsSegmentsArgs, AnswerKind::json,
                  &generate_tts_segments},
    RoutedCommand{"generate_image", Road::async, true, kGenerateImageArgs, AnswerKind::json, &generate_image},
    RoutedCommand{"generate_music_local", Road::async, true, kMusicArgs, AnswerKind::json, &generate_music_local},
    RoutedCommand{"generate_video_local", Road::async, true, kVideoArgs, AnswerKind::json, &generate_video_local},
    RoutedCommand{"upscale_local", Road::async, true, kUpscaleArgs, AnswerKind::json, &upscale_local},
    RoutedCommand{"generate_canvas_animate", Road::async, true, kCanvasAnimateArgs, AnswerKind::json,
                  &generate_canvas_animate},
};

}  // namespace

// The array converts to a span of const entries, so nothing is copied and a caller cannot change
// the table. The span can be kept, as the array lives for the whole run. The table and its lists
// sit in the unnamed namespace, which makes this function the way to reach them from elsewhere.
std::span<const RoutedCommand> routed_commands() noexcept { return kRoutedCommands; }

}  // namespace zelvane::desktop
