/*
 * Times the placement of one clip in a crowded scene of 50 tracks. One benchmark resolves a
 * request prepared beforehand, the other starts from the JSON-side arguments on each pass. Both
 * take their input from the same scene builder, which runs before the timed loop and so is not
 * measured.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "zelvane/timeline_engine/placement.h"
#include "zelvane/timeline_engine/placement_args.h"

namespace {

using namespace zelvane::timeline_engine;

constexpr int kTracks = 50;
constexpr int kElementsPerTrack = 500;

// 49 overlay video tracks and the main track, each full of 1 s clips end to
// end, so every track is examined and every element compared.
PlacementArgsJson busy_scene() {
  PlacementArgsJson a;
  auto make = [](int t) {
    TimelineTrackJson track{"track-" + std::to_string(t), "video", "Video", {}};
    for (int e = 0; e < kElementsPerTrack; ++e) {
      track.elements.push_back(
          {"el-" + std::to_string(t) + "-" + std::to_string(e), "video", e * 1'000'000LL, 1'000'000});
    }
    return track;
  };
  for (int t = 0; t < kTracks - 1; ++t) a.tracks.overlay.push_back(make(t));
  a.tracks.main = make(kTracks - 1);
  // The span runs from 250'000'000 to 252'000'000 and hits clips 250 and 251 of every track. No
  // track is free, so the search cannot stop early and ends in a new track.
  a.time_spans.push_back({250'000'000, 2'000'000, std::nullopt});
  a.strategy.value = PlacementStrategyJson::FirstAvailable{};
  a.subject.value = PlacementSubjectJson::Element{"video"};
  return a;
}

void BM_ResolvePlacement_50x500(benchmark::State& state) {
  const auto args = busy_scene();
  PlacementRequest request;
  // The ids and names are views into args, so the track is taken by reference and args has to
  // outlive the request.
  auto view = [](const TimelineTrackJson& t) {
    PlacementTrack v{t.id, t.name, {}, TrackType::Video};
    for (const auto& e : t.elements) v.elements.push_back({e.id, e.start_time, e.duration, ElementType::Video});
    return v;
  };
  for (const auto& t : args.tracks.overlay) request.tracks.overlay.push_back(view(t));
  request.tracks.main = view(args.tracks.main);
  request.time_spans.push_back({250'000'000, 2'000'000, std::nullopt});
  request.strategy.value = PlacementStrategy::FirstAvailable{};
  request.subject = ElementType::Video;
  // DoNotOptimize keeps the otherwise unused result, and with it the call, from being removed.
  for (auto _ : state) benchmark::DoNotOptimize(resolve_placement(request));
}
BENCHMARK(BM_ResolvePlacement_50x500)->Unit(benchmark::kMicrosecond);

// The interface's query end to end: words checked, view built, resolved.
void BM_ParsePlacementArgs_50x500(benchmark::State& state) {
  const auto args = busy_scene();
  for (auto _ : state) benchmark::DoNotOptimize(parse_placement_args(args));
}
BENCHMARK(BM_ParsePlacementArgs_50x500)->Unit(benchmark::kMicrosecond);

}  // namespace
