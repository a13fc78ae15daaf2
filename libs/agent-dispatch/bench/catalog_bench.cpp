// The effect catalogue: one lookup over every accepted name and one miss,
// beside the floor of a std::unordered_map<std::string, std::string> of the
// same entries looked up with the same names; and the dispatch of a catalogue
// name (through the chain to the effect family, answer written) beside the
// same answer built and dumped with nlohmann.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "zelvane/agent_dispatch/agent_dispatch.h"
#include "zelvane/agent_dispatch/effect_catalog.h"
#include "zelvane/project_model/json_value.h"

namespace {

using namespace zelvane::agent_dispatch;

std::vector<std::string> probe_names() {
  std::vector<std::string> names;
  for (const CatalogEntry& e : effect_catalog()) names.emplace_back(e.name);
  names.emplace_back("apply_not_in_the_catalogue_effect");
  return names;
}

void BM_CatalogLookup(benchmark::State& state) {
  const auto names = probe_names();
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(resolve_effect_catalog_id(name));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(names.size()));
}
BENCHMARK(BM_CatalogLookup);

void BM_CatalogLookupFloor_unordered_map(benchmark::State& state) {
  std::unordered_map<std::string, std::string> map;
  for (const CatalogEntry& e : effect_catalog()) map.emplace(e.name, e.id);
  const auto names = probe_names();
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(map.find(name));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(names.size()));
}
BENCHMARK(BM_CatalogLookupFloor_unordered_map);

void BM_DispatchCatalogName(benchmark::State& state) {
  DispatchContext context;
  context.selected_element_id = "element-1";
  std::string out;
  for (auto _ : state) {
    out.clear();
    const auto result = dispatch_agent_action("apply_overlay_paper_texture_effect", ParamMap{}, context);
    write_dispatch_result(result, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DispatchCatalogName);

void BM_DispatchCatalogNameFloor_nlohmann(benchmark::State& state) {
  for (auto _ : state) {
    zelvane::project_model::JsonValue answer = zelvane::project_model::JsonValue::object();
    answer["ok"] = false;
    answer["code"] = "unsupported";
    answer["message"] = std::string("apply_overlay_paper_texture_effect") + " (" + "overlay-paper-texture" +
                        ") requires a Vantor catalog GPU compositor; dispatch does not stamp unread catalog meta";
    std::string out = answer.dump();
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DispatchCatalogNameFloor_nlohmann);

}  // namespace
