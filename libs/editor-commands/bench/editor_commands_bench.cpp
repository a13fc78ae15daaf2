/*
 * Times the in-place editor command path on two projects: a synthetic one-track scene and a
 * generated multi-scene project. Both benchmarks build their input once, then hand each iteration
 * a fresh copy, because the command changes the project it is given.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "../../project-model/bench/generated_project.h"
#include "zelvane/editor_commands/editor_commands.h"
#include "zelvane/project_model/project_codec.h"

namespace {

namespace pm = zelvane::project_model;
using namespace zelvane::editor_commands;

pm::EditorCommand close_gap(std::string track) {
  return pm::EditorCommand{pm::EditorCommandPayload{pm::CloseGapParams{std::move(track)}}};
}

// closeGap on one track of 2,000 elements spread with gaps.
void BM_CloseGap_2000(benchmark::State& state) {
  pm::Project base;
  pm::Scene scene;
  scene.id = "s";
  scene.tracks.main.id = "main";
  for (int i = 0; i < 2000; ++i) {
    pm::VisualElement v;
    v.id = "e" + std::to_string(i);
    // Start times fall as the index rises, so storage order is the reverse of time order: e0
    // starts at 6,000,000,000 and e1999 at 3,000,000. Packing from 0 puts e1999 first, then e1998
    // at 1,000,000.
    v.start_time = static_cast<pm::Ticks>(2000 - i) * 3'000'000;
    v.duration = 1'000'000;
    scene.tracks.main.elements.push_back(pm::TimelineElement{pm::ElementType::Video, v});
  }
  base.scenes.push_back(std::move(scene));
  // Must match the scene's id, since a scene-level command edits the scene that currentSceneId
  // names.
  base.current_scene_id = "s";
  pm::Project p;
  for (auto _ : state) {
    state.PauseTiming();
    p = base;  // the copy and the old project's release stay outside the timing
    state.ResumeTiming();
    benchmark::DoNotOptimize(apply_editor_command(p, close_gap("main")));
  }
}
BENCHMARK(BM_CloseGap_2000)->Unit(benchmark::kMicrosecond);

// One element edit on the reader benchmark's generated project (10 scenes x
// 20 tracks x 25 elements), the project already read.
void BM_ApplyOneCommand_GeneratedProject(benchmark::State& state) {
  const auto read = pm::project_from_value(pm::bench::generate_project(10, 20, 25));
  if (!read) {
    state.SkipWithError(read.error().c_str());
    return;
  }
  const std::string scene = read->current_scene_id;
  std::string track;
  std::string element;
  for (const auto& s : read->scenes) {
    if (s.id == scene) {
      track = s.tracks.main.id;
      element = s.tracks.main.elements.empty() ? "" : s.tracks.main.elements.front().id();
    }
  }
  const pm::EditorCommand reverse{pm::EditorCommandPayload{pm::ReverseClipParams{track, element}}};
  pm::Project p;
  for (auto _ : state) {
    state.PauseTiming();
    // Reversing toggles, so without this reset every second iteration would undo the one before.
    p = *read;
    state.ResumeTiming();
    // The command is taken by value, so copying it is part of the measured time.
    benchmark::DoNotOptimize(apply_editor_command(p, reverse));
  }
}
BENCHMARK(BM_ApplyOneCommand_GeneratedProject)->Unit(benchmark::kMicrosecond);

}  // namespace
