// The router's name lookup and a setter's save, each beside its floor.
//
//   RouterFind          CommandRouter::find of each of the 105 names, in table
//                       order; counts the heap allocations made (none wanted)
//   UnorderedMapFind    the same names looked up in a std::unordered_map of
//                       string_view to row: the usual hashed lookup
//   SetterSave          set_local_tts's change: the save lock, the change and
//                       copy under the configuration lock, save_app_config
//                       (folder, serialization, atomic write)
//   WriteFileFloor      base::write_file_atomically of the bytes that save
//                       writes: what any save of config.json must do
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "zelvane/base/file_io.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

// Every allocation of the process counted. Not inlined: the compiler would
// otherwise pair an inlined free with a new it sees and warn of a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;

// The names as the page sends them: texts of their own, not the table's.
const std::vector<std::string>& names() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (const auto& row : routed_commands()) out.emplace_back(row.name);
    return out;
  }();
  return all;
}

void BM_RouterFind(benchmark::State& state) {
  CommandRouter router;
  const auto& all = names();
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
    for (const std::string& name : all) benchmark::DoNotOptimize(router.find(name));
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
  }
  state.counters["names"] = static_cast<double>(all.size());
  state.counters["allocs_per_lookup"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * all.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_RouterFind);

void BM_UnorderedMapFind(benchmark::State& state) {
  std::unordered_map<std::string_view, const RoutedCommand*> map;
  for (const auto& row : routed_commands()) map.emplace(row.name, &row);
  const auto& all = names();
  for (auto _ : state) {
    for (const std::string& name : all) benchmark::DoNotOptimize(map.find(name));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_UnorderedMapFind);

fs::path bench_root() { return fs::temp_directory_path() / fmt::format("zelvane-catalogue-bench-{}", ::getpid()); }

std::shared_ptr<AppState> settings_state() {
  static const std::shared_ptr<AppState> made = [] {
    fs::create_directories(bench_root());
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(bench_root(), ec);
    });
    AppStateSettings settings;
    settings.config_path = bench_root() / "config" / "config.json";
    settings.config.default_tts_provider = "local";
    return std::make_shared<AppState>(std::move(settings));
  }();
  return made;
}

void BM_SetterSave(benchmark::State& state) {
  AppState& app = *settings_state();
  bool enabled = false;
  for (auto _ : state) {
    enabled = !enabled;
    auto saved = change_live_config(app, [&](AppConfig& config) { config.local_tts_enabled = enabled; });
    if (!saved) {
      state.SkipWithError(saved.error().c_str());
      return;
    }
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(app.config_path));
}
BENCHMARK(BM_SetterSave)->Unit(benchmark::kMicrosecond);

void BM_WriteFileFloor(benchmark::State& state) {
  AppState& app = *settings_state();
  if (auto saved = change_live_config(app, [](AppConfig&) {}); !saved) {
    state.SkipWithError(saved.error().c_str());
    return;
  }
  const auto bytes = base::read_whole_file(app.config_path);
  if (!bytes) {
    state.SkipWithError(bytes.error().c_str());
    return;
  }
  const fs::path file = bench_root() / "floor" / "config.json";
  fs::create_directories(file.parent_path());
  for (auto _ : state) {
    if (auto written = base::write_file_atomically(file, *bytes); !written) {
      state.SkipWithError(written.error().c_str());
      return;
    }
  }
  state.counters["file_bytes"] = static_cast<double>(bytes->size());
}
BENCHMARK(BM_WriteFileFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelvane::desktop
