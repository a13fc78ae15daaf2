// Costs of the editor commands on a project of about 10 MB, beside the time
// nlohmann needs to parse and to dump the same project text.
//
//   apply   the bridge around an engine that only copies the project (reading
//           the arguments, snapshots, history, answer text); the edit engine's
//           own cost comes on top
//   undo    one undo through the router, answer text included
//   hit     one preview cache hit (shares the stored snapshots, copies nothing)
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "zelvane/desktop/app_state.h"
#include "zelvane/desktop/command_router.h"
#include "zelvane/desktop/editor_bridge.h"
#include "zelvane/desktop/editor_commands.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

// About 10 MB: 10 scenes x 20 tracks x 25 elements with parameters and keyframes.
const std::string& project_text() {
  static const std::string text = [] {
    JsonValue scenes = JsonValue::array();
    for (int s = 0; s < 10; ++s) {
      JsonValue tracks = JsonValue::array();
      for (int t = 0; t < 20; ++t) {
        JsonValue elements = JsonValue::array();
        for (int e = 0; e < 25; ++e) {
          JsonValue keys = JsonValue::array();
          for (int k = 0; k < 20; ++k) {
            keys.push_back({{"time", k * 0.25}, {"value", 0.5 + k}, {"easing", "easeInOut"},
                            {"handles", {{"inX", 0.1}, {"inY", 0.2}, {"outX", 0.3}, {"outY", 0.4}}}});
          }
          elements.push_back({{"id", fmt::format("el-{}-{}-{}", s, t, e)},
                              {"type", "video"},
                              {"name", fmt::format("Clip {} of track {}", e, t)},
                              {"startTime", e * 2'000'000},
                              {"duration", 2'000'000},
                              {"trimStart", 0},
                              {"trimEnd", 0},
                              {"mediaId", fmt::format("media-{}", e)},
                              {"params", {{"opacity", 1.0}, {"scale", 1.0}, {"x", 0.0}, {"y", 0.0}}},
                              {"keyframes", {{"opacity", std::move(keys)}}}});
        }
        tracks.push_back({{"id", fmt::format("tr-{}-{}", s, t)}, {"type", "video"}, {"name", "Video"},
                          {"elements", std::move(elements)}});
      }
      scenes.push_back({{"id", fmt::format("sc-{}", s)}, {"name", "Scene"}, {"tracks", std::move(tracks)}});
    }
    JsonValue project = {{"metadata", {{"id", "bench"}, {"name", "Bench"}}}, {"scenes", std::move(scenes)},
                         {"n", 0}};
    return project.dump();
  }();
  return text;
}

const JsonValue& project_value() {
  static const JsonValue value = JsonValue::parse(project_text());
  return value;
}

struct CopyEngine {
  using Project = JsonValue;
  using Command = JsonValue;
  struct Outcome {};
  static std::expected<Project, std::string> read_project(const JsonValue& v) { return v; }
  static std::expected<Command, std::string> read_command(const JsonValue& v) { return v; }
  static std::expected<Outcome, std::string> apply(Project& p, Command&& c) {
    p["n"] = c["payload"]["n"];
    return Outcome{};
  }
  static std::expected<JsonValue, std::string> write_project(const Project& p) { return p; }
  static bool snapshot_matches(const JsonValue& s, const Project& p) { return project_model::strict_equal(s, p); }
  static std::optional<EditorSelection> selection_of(const Outcome&) { return std::nullopt; }
  static std::optional<std::string> created_scene_id_of(const Outcome&) { return std::nullopt; }
};

std::expected<ProjectRecord, std::string> no_record(const JsonValue&) { return ProjectRecord{}; }

void BM_NlohmannParse(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(JsonValue::parse(project_text()));
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * project_text().size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(project_value().dump());
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * project_text().size()));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

void BM_AnswerText(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(project_model::write_json_text(project_value()));
}
BENCHMARK(BM_AnswerText)->Unit(benchmark::kMillisecond);

constexpr std::array<std::string_view, 1> kArgs{"args"};
constexpr std::array kTable{
    RoutedCommand{"editor_apply_command", Road::sync, true, kArgs, AnswerKind::json,
                  &editor_apply_command_with<CopyEngine>},
    RoutedCommand{"editor_undo", Road::sync, true, kArgs, AnswerKind::json, &editor_undo},
    RoutedCommand{"editor_redo", Road::sync, true, kArgs, AnswerKind::json, &editor_redo},
};

// The payload arrives parsed; building it is not part of the call.
void BM_ApplyCommandBridge(benchmark::State& s) {
  CommandRouter router(kTable);
  router.manage(std::make_shared<AppState>(&no_record));
  int n = 0;
  for (auto _ : s) {
    s.PauseTiming();
    JsonValue payload = {{"args", {{"project", project_value()}, {"command", {{"type", "set"}, {"payload", {{"n", ++n}}}}}}}};
    s.ResumeTiming();
    benchmark::DoNotOptimize(router.call("editor_apply_command", std::move(payload)));
  }
}
BENCHMARK(BM_ApplyCommandBridge)->Unit(benchmark::kMillisecond);

void BM_Undo(benchmark::State& s) {
  CommandRouter router(kTable);
  auto state = std::make_shared<AppState>(&no_record);
  router.manage(state);
  {
    auto histories = state->history.lock();
    auto& history = history_for_project(**histories, "bench");
    JsonValue other = project_value();
    other["n"] = 1;
    record_history_entry(history, nullptr, new_project_snapshot(JsonValue(project_value())),
                         new_project_snapshot(std::move(other)));
  }
  const JsonValue args = {{"args", {{"projectId", "bench"}}}};
  for (auto _ : s) {
    benchmark::DoNotOptimize(router.call("editor_undo", args));
    s.PauseTiming();
    (void)router.call("editor_redo", args);
    s.ResumeTiming();
  }
}
BENCHMARK(BM_Undo)->Unit(benchmark::kMillisecond);

void BM_PreviewCacheHit(benchmark::State& s) {
  PreviewCache cache(&no_record);
  (void)resolve_preview_project(cache, project_value(), "bench", 1);
  (void)resolve_preview_media_paths(cache, MediaPathMap{{"media-1", "/m/1.mp4"}}, "bench", 1);
  for (auto _ : s) {
    benchmark::DoNotOptimize(resolve_preview_project(cache, std::nullopt, "bench", 1));
    benchmark::DoNotOptimize(resolve_preview_media_paths(cache, std::nullopt, "bench", 1));
  }
}
BENCHMARK(BM_PreviewCacheHit)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace zelvane::desktop
