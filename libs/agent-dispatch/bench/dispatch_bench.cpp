// One dispatch with the writing of its answer, beside the floor of building
// the same answer as an nlohmann value and dumping it.
//   fall-through: a name that no step and no family takes
//   speed curve:  set_speed_curve with a 50-point ramp (the parameter map is
//                 copied in every iteration, in both, as the dispatcher owns it)
#include <benchmark/benchmark.h>

#include <string>

#include "zelvane/agent_dispatch/agent_dispatch.h"
#include "zelvane/project_model/json_value.h"

namespace {

using namespace zelvane::agent_dispatch;
using zelvane::project_model::JsonValue;

DispatchContext selection_context() {
  DispatchContext context;
  context.selected_element_id = "element-1";
  context.selected_track_id = "track-1";
  return context;
}

JsonValue ramp_parameters() {
  JsonValue points = JsonValue::array();
  for (int i = 0; i < 50; ++i) {
    points.push_back({{"time", i / 49.0}, {"speed", 0.5 + (i % 7) * 0.25}, {"ease", {0.42, 0.0, 0.58, 1.0}}});
  }
  return JsonValue{{"points", std::move(points)}, {"maintainPitch", true}};
}

ParamMap to_map(const JsonValue& object) {
  ParamMap map;
  for (const auto& [key, value] : object.items()) map.emplace(key, value);
  return map;
}

void BM_FallThrough(benchmark::State& state) {
  const DispatchContext context = selection_context();
  std::string out;
  for (auto _ : state) {
    out.clear();
    const auto result = dispatch_agent_action("frobnicate_the_timeline", ParamMap{}, context);
    write_dispatch_result(result, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FallThrough);

void BM_FallThroughFloor_nlohmann(benchmark::State& state) {
  for (auto _ : state) {
    JsonValue answer = JsonValue::object();
    answer["ok"] = false;
    answer["code"] = "unsupported";
    answer["message"] = std::string("Unknown action type: ") + "frobnicate_the_timeline";
    std::string out = answer.dump();
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FallThroughFloor_nlohmann);

void BM_SpeedCurve50(benchmark::State& state) {
  const DispatchContext context = selection_context();
  const ParamMap params = to_map(ramp_parameters());
  std::string out;
  for (auto _ : state) {
    out.clear();
    const auto result = dispatch_agent_action("set_speed_curve", ParamMap(params), context);
    write_dispatch_result(result, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SpeedCurve50);

// The same answer read and built with nlohmann alone.
void BM_SpeedCurve50Floor_nlohmann(benchmark::State& state) {
  const JsonValue source = ramp_parameters();
  for (auto _ : state) {
    const JsonValue params = source;
    JsonValue ramp = JsonValue::array();
    for (const auto& point : params.at("points")) {
      JsonValue written = {{"time", point.at("time").get<double>()}, {"speed", point.at("speed").get<double>()}};
      if (point.contains("ease")) {
        JsonValue ease = JsonValue::array();
        for (const auto& e : point.at("ease")) ease.push_back(e.get<double>());
        written["ease"] = std::move(ease);
      }
      ramp.push_back(std::move(written));
    }
    JsonValue planned = {{"kind", "setSpeedCurve"},
                         {"element_id", "element-1"},
                         {"track_id", "track-1"},
                         {"speed_ramp", std::move(ramp)},
                         {"maintain_pitch", params.at("maintainPitch").get<bool>()}};
    JsonValue answer = {{"ok", true}, {"code", "ok"}, {"planned", std::move(planned)}};
    std::string out = answer.dump();
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SpeedCurve50Floor_nlohmann);

}  // namespace
