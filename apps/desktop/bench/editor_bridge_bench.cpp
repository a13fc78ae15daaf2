// Costs of the editor commands on a project of about 10 MB, beside the time
// nlohmann needs to parse and to dump the same project text.
//
//   apply   one renameScene through the router from a parsed payload, which
//           call() writes to text first as a headless caller's would be:
//           index the text, read the project and the command, apply, write
//           the answer text, record
//   from text  the same renameScene from the request body's text as the window
//           sends it to the answer's text; its floor is parse + dump
//   undo    one undo through the router, answer text included (the stored
//           snapshot's text, written once)
//   hit     one preview cache hit of project and media paths (shares the stored
//           snapshots, copies nothing)
#include <benchmark/benchmark.h>

#include <fstream>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

// The sample project with every track's elements repeated under new ids and its
// scenes repeated, so that the project reader accepts it.
constexpr int kCopies = 180;

const std::string& project_text() {
  static const std::string text = [] {
    std::ifstream in(std::string(ZELVANE_SAMPLES) + "/sample-project.json");
    std::stringstream raw;
    raw << in.rdbuf();
    JsonValue project = JsonValue::parse(raw.str());
    auto grow_track = [](JsonValue& track, int copies) {
      JsonValue grown = JsonValue::array();
      std::int64_t offset = 0;
      for (int c = 0; c < copies; ++c) {
        for (JsonValue e : track["elements"]) {
          e["id"] = fmt::format("{}-{}", e["id"].get<std::string>(), c);
          e["startTime"] = e["startTime"].get<std::int64_t>() + offset;
          grown.push_back(std::move(e));
        }
        offset += 60'000'000;
      }
      track["elements"] = std::move(grown);
    };
    JsonValue scenes = JsonValue::array();
    for (int copy = 0; copy < 10; ++copy) {
      for (JsonValue scene : project["scenes"]) {
        if (copy > 0) scene["id"] = fmt::format("{}-{}", scene["id"].get<std::string>(), copy);
        auto& tracks = scene["tracks"];
        for (const char* lane : {"overlay", "audio", "graphic", "effect"}) {
          if (tracks.contains(lane) && tracks[lane].is_array()) {
            for (auto& t : tracks[lane]) grow_track(t, kCopies);
          }
        }
        grow_track(tracks["main"], kCopies);
        scenes.push_back(std::move(scene));
      }
    }
    project["scenes"] = std::move(scenes);
    return project.dump();
  }();
  return text;
}

const JsonValue& project_value() {
  static const JsonValue value = JsonValue::parse(project_text());
  return value;
}

std::expected<ProjectRecord, std::string> no_record(const JsonValue&) { return ProjectRecord{}; }

void BM_NlohmannParse(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(JsonValue::parse(project_text()));
  s.counters["MB"] = static_cast<double>(project_text().size()) / 1e6;
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(project_value().dump());
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

void BM_AnswerText(benchmark::State& s) {
  for (auto _ : s) benchmark::DoNotOptimize(project_model::write_json_text(project_value()));
}
BENCHMARK(BM_AnswerText)->Unit(benchmark::kMillisecond);

void BM_ApplyCommand(benchmark::State& s) {
  CommandRouter router;
  router.manage(std::make_shared<AppState>());
  int n = 0;
  for (auto _ : s) {
    s.PauseTiming();
    JsonValue command = {{"type", "renameScene"},
                         {"payload", {{"sceneId", "scene-main"}, {"name", fmt::format("n{}", ++n)}}}};
    JsonValue payload = {{"args", {{"project", project_value()}, {"command", std::move(command)}}}};
    s.ResumeTiming();
    auto answer = router.call("editor_apply_command", std::move(payload));
    if (!answer.ok()) s.SkipWithError(answer.text.c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_ApplyCommand)->Unit(benchmark::kMillisecond);

void BM_ApplyCommandFromText(benchmark::State& s) {
  std::optional<CommandRouter> router;
  int n = 0;
  for (auto _ : s) {
    s.PauseTiming();
    // A fresh history each time, so that the iterations do not pile up snapshots.
    router.reset();
    router.emplace();
    router->manage(std::make_shared<AppState>());
    std::string body = fmt::format(
        R"({{"args":{{"project":{},"command":{{"type":"renameScene","payload":{{"sceneId":"scene-main","name":"n{}"}}}}}}}})",
        project_text(), ++n);
    s.ResumeTiming();
    auto payload = JsonPayload::from_text(std::move(body));
    if (!payload) {
      s.SkipWithError(payload.error().c_str());
      break;
    }
    auto answer = router->call(CommandMessage{"editor_apply_command", std::move(*payload)});
    if (!answer.ok()) {
      s.SkipWithError(answer.text.c_str());
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
  s.counters["MB"] = static_cast<double>(project_text().size()) / 1e6;
}
BENCHMARK(BM_ApplyCommandFromText)->Unit(benchmark::kMillisecond);

void BM_Undo(benchmark::State& s) {
  CommandRouter router;
  auto state = std::make_shared<AppState>(&no_record);
  router.manage(state);
  const std::string id = project_value()["metadata"]["id"];
  {
    auto histories = state->history.lock();
    auto& history = history_for_project(**histories, id);
    JsonValue other = project_value();
    other["currentSceneId"] = "changed";
    record_history_entry(history, project_model::EditorCommand{}, new_project_snapshot(JsonValue(project_value())),
                         new_project_snapshot(std::move(other)));
  }
  const JsonValue args = {{"args", {{"projectId", id}}}};
  for (auto _ : s) {
    benchmark::DoNotOptimize(router.call("editor_undo", args));
    s.PauseTiming();
    (void)router.call("editor_redo", args);
    s.ResumeTiming();
  }
}
BENCHMARK(BM_Undo)->Unit(benchmark::kMillisecond);

void BM_PreviewCacheHit(benchmark::State& s) {
  AppState state;
  (void)resolve_preview_project(state.preview, project_value(), "bench", 1);
  (void)resolve_preview_media_paths(state.preview, project_model::MediaPathMap{{"media-1", "/m/1.mp4"}}, "bench", 1);
  for (auto _ : s) {
    benchmark::DoNotOptimize(resolve_preview_project(state.preview, std::nullopt, "bench", 1));
    benchmark::DoNotOptimize(resolve_preview_media_paths(state.preview, std::nullopt, "bench", 1));
  }
}
BENCHMARK(BM_PreviewCacheHit)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace zelvane::desktop
