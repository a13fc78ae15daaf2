#include "zelvane/desktop/export/export_jobs.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "zelvane/desktop/router/arg_codecs.h"
#include "zelvane/desktop/router/background_jobs.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/export_pipeline/export_config_codec.h"
#include "zelvane/export_pipeline/export_settings.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/temp_folder.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/number_text.h"
#include "zelvane/project_model/project.h"

namespace zelvane::desktop {

namespace ep = export_pipeline;
namespace pm = project_model;
using Kind = ExportProgress::Kind;

namespace {

struct ExportStartArgs {
  JsonValue project;
  ep::ExportConfig config;
  std::optional<std::string> output_path;
  MediaPathMap media_paths;
  bool include_audio = false;
  std::optional<std::string> scene_id;
  std::optional<std::string> audio_wav_path;
};

// Any JSON value, taken over unread.
struct DocumentCodec {
  template <class Src>
  static bool read(JsonValue& out, const Src& src, pm::ReadContext& ctx) {
    out = ctx.take_over ? src.take_json() : src.to_json();
    return true;
  }
  static JsonValue write(const JsonValue& v) { return v; }
};

constexpr pm::Field<ExportStartArgs> kStartFields[] = {
    pm::field<&ExportStartArgs::project, DocumentCodec>("project", pm::Presence::Required),
    pm::field<&ExportStartArgs::config>("config", pm::Presence::Required),
    pm::field<&ExportStartArgs::output_path>("outputPath", pm::Presence::Optional),
    pm::field<&ExportStartArgs::media_paths, TextMapCodec<MediaPathMap>>("mediaPaths", pm::Presence::Defaulted),
    pm::field<&ExportStartArgs::include_audio>("includeAudio", pm::Presence::Defaulted),
    pm::field<&ExportStartArgs::scene_id>("sceneId", pm::Presence::Optional),
    pm::field<&ExportStartArgs::audio_wav_path>("audioWavPath", pm::Presence::Optional),
};
constexpr pm::RecordDesc<ExportStartArgs> kStartDesc{"ExportStartArgs", kStartFields};

std::uint64_t unix_seconds() {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

std::expected<ExportJobHandles, std::string> job_arg(CommandContext& context, AppState& state) {
  auto id = codec_arg<std::string>(context, "jobId");
  if (!id) return std::unexpected(std::move(id).error());
  auto found = find_export_job(state.export_jobs, *id);
  if (!found) return std::unexpected(std::move(found).error());
  if (!*found) return std::unexpected("export job not found: " + *id);
  return **found;
}

}  // namespace

SharedExportSnapshot make_export_snapshot(ExportJobSnapshot snapshot) {
  return std::make_shared<base::PoisonableLock<ExportJobSnapshot>>(std::string(kExportJobSnapshotPoisoned),
                                                                   std::move(snapshot));
}

std::expected<void, std::string> update_export_snapshot(base::PoisonableLock<ExportJobSnapshot>& snapshot,
                                                        const ExportProgress& event) {
  auto held = snapshot.lock();
  if (!held) return std::unexpected(std::move(held).error());
  ExportJobSnapshot& s = **held;
  switch (event.kind) {
    case Kind::Started:
      s.status = "running";
      s.frame_total = event.frame_total;
      s.frame_index = 0;
      s.progress = 0.0;
      s.error.reset();
      break;
    case Kind::Frame:
      s.status = "running";
      s.frame_index = event.index + 1;
      s.frame_total = event.frame_total;
      s.progress = event.progress;
      break;
    case Kind::Done:
      s.status = "completed";
      s.progress = 1.0;
      s.bytes_written = event.bytes_written;
      break;
    case Kind::Failed:
      s.status = "error";
      s.error = event.message;
      break;
    case Kind::Cancelled: s.status = "cancelled"; break;
  }
  return {};
}

std::expected<void, std::string> set_export_snapshot_note(base::PoisonableLock<ExportJobSnapshot>& snapshot,
                                                          const std::string& note) {
  auto held = snapshot.lock();
  if (!held) return std::unexpected(std::move(held).error());
  (*held)->pipeline_note = note;
  return {};
}

std::string export_snapshot_json(const ExportJobSnapshot& s) {
  std::string out = R"({"jobId":)";
  pm::append_json_string(out, s.job_id);
  out += R"(,"status":)";
  pm::append_json_string(out, s.status);
  out += R"(,"progress":)";
  pm::append_json_float(out, s.progress);
  out += R"(,"frameIndex":)";
  pm::append_integer(out, s.frame_index);
  out += R"(,"frameTotal":)";
  pm::append_integer(out, s.frame_total);
  const auto text = [&](std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    out += ",\"";
    out += key;
    out += "\":";
    pm::append_json_string(out, *value);
  };
  text("outputPath", s.output_path);
  if (s.bytes_written) {
    out += R"(,"bytesWritten":)";
    pm::append_integer(out, *s.bytes_written);
  }
  text("error", s.error);
  text("pipelineNote", s.pipeline_note);
  out += '}';
  return out;
}

std::string unique_export_job_id(std::string_view project_id, std::uint64_t unix_secs,
                                 const std::map<std::string, ExportJobHandles, std::less<>>& taken) {
  const std::string base = "export-" + std::string(project_id) + "-" + std::to_string(unix_secs);
  std::string id = base;
  for (std::uint64_t n = 2; taken.contains(id); ++n) id = base + "-" + std::to_string(n);
  return id;
}

void export_job_thread(const ExportRunner& runner, const JsonValue& project, const std::string& scene_id,
                       const ep::ExportConfig& config, const std::string& output_path, const MediaPathMap& media_paths,
                       const ExportJobHandles& job) {
  base::PoisonableLock<ExportJobSnapshot>& snapshot = *job.snapshot;
  const ExportHooks hooks{
      [&snapshot](const ExportProgress& event) { (void)update_export_snapshot(snapshot, event); },
      [flag = job.cancel] { return flag->load(); },
      [&snapshot](const std::string& note) { (void)set_export_snapshot_note(snapshot, note); },
  };
  auto result = runner(project, scene_id, config, output_path, media_paths, hooks);
  if (result) return;
  auto held = snapshot.lock();
  if (!held) return;
  if (result.error().kind == ep::ExportError::Kind::Cancelled) {
    (*held)->status = "cancelled";
  } else {
    (*held)->status = "error";
    (*held)->error = result.error().message();
  }
}

std::expected<std::optional<ExportJobHandles>, std::string> find_export_job(ExportJobRegistry& jobs,
                                                                            std::string_view job_id) {
  auto held = jobs.lock();
  if (!held) return std::unexpected(std::move(held).error());
  const auto it = (*held)->find(job_id);
  if (it == (*held)->end()) return std::optional<ExportJobHandles>();
  return std::optional<ExportJobHandles>(it->second);
}

CommandAnswer export_start(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto args = context.record_arg<ExportStartArgs, ArgsRecordCodec<ExportStartArgs, kStartDesc>>("args");
  if (!args) return CommandAnswer::rejected(std::move(args).error());

  auto record = read_project_record(args->project);
  if (!record) return CommandAnswer::rejected("invalid project: " + record.error());
  const std::uint64_t secs = unix_seconds();
  const std::string scene_id = args->scene_id.value_or((*record)->current_scene_id);
  ep::ExportConfig config = args->config;
  if (args->include_audio) config.export_with_audio = true;
  if (args->audio_wav_path) config.audio_wav_path = args->audio_wav_path;
  if (auto valid = ep::validate_export_codec_config(config); !valid) {
    return CommandAnswer::rejected(ep::ExportError::unsupported(valid.error()).message());
  }
  std::optional<std::filesystem::path> temp;
  if (!args->output_path) {
    auto dir = process::private_temp_dir();
    if (!dir) return CommandAnswer::rejected(std::move(dir).error());
    temp = std::move(*dir);
  }

  ExportJobHandles job;
  std::string job_id;
  std::string output_path;
  {
    auto held = (*state)->export_jobs.lock();
    if (!held) return CommandAnswer::rejected(std::move(held).error());
    job_id = unique_export_job_id((*record)->metadata.id, secs, **held);
    output_path = args->output_path ? *args->output_path
                                    : process::path_text(*temp / ("zelvane-export-" + job_id + "." +
                                                                  std::string(ep::format_extension(config.format))));
    ExportJobSnapshot snapshot;
    snapshot.job_id = job_id;
    snapshot.output_path = output_path;
    job = {make_export_snapshot(std::move(snapshot)), std::make_shared<std::atomic<bool>>(false)};
    (*held)->emplace(job_id, job);
  }

  try {
    std::thread([ticket = context.background_jobs().begin(), runner = (*state)->export_runner,
                 project = std::move(args->project), scene_id, config, output_path,
                 media_paths = std::move(args->media_paths), job] {
      export_job_thread(runner, project, scene_id, config, output_path, media_paths, job);
    }).detach();
  } catch (const std::system_error& e) {
    if (auto held = (*state)->export_jobs.lock()) (*held)->erase(job_id);
    return CommandAnswer::rejected(std::string("failed to spawn export thread: ") + e.what());
  }

  std::string out = R"({"jobId":)";
  pm::append_json_string(out, job_id);
  out += R"(,"outputPath":)";
  pm::append_json_string(out, output_path);
  out += '}';
  return CommandAnswer::json(std::move(out));
}

CommandAnswer export_poll(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto job = job_arg(context, **state);
  if (!job) return CommandAnswer::rejected(std::move(job).error());
  ExportJobSnapshot copy;
  {
    auto held = job->snapshot->lock();
    if (!held) return CommandAnswer::rejected(std::move(held).error());
    copy = **held;
  }
  return CommandAnswer::json(export_snapshot_json(copy));
}

CommandAnswer export_cancel(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto job = job_arg(context, **state);
  if (!job) return CommandAnswer::rejected(std::move(job).error());
  job->cancel->store(true);
  return CommandAnswer::json("null");
}

}  // namespace zelvane::desktop
