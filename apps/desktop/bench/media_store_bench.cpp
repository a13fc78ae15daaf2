// The project media store's costs beside their floors, in one run:
//
//   chunks      64 MiB uploaded as 16 chunks of 4 MiB through the router
//               (floor: the same 64 MiB written to a file with plain writes)
//   save        one 8 MiB "save_project_media_file" (its bytes as JSON numbers)
//   index load  load_media_manifest of 5,000 entries (floor: nlohmann parse)
//   index save  save_media_manifest of the same (floor: nlohmann dump)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "zelvane/desktop/router/command_router.h"
#include "zelvane/media_store/media_index.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
using media_store::kMediaIndexFileName;
using media_store::load_media_manifest;
using media_store::MediaManifest;
using media_store::MediaManifestEntry;
using media_store::save_media_manifest;

// Times the project media store through two routes: whole commands sent to a CommandRouter, and
// direct loads and saves of the media index. All of it works in one temporary folder per process,
// which bench_dir creates on first use and publishes as XDG_DATA_HOME, so the router benchmarks
// call bench_dir before they construct a router. The index benchmarks share a second folder inside
// it, filled once by index_dir, and their JSON floors read the same index file through index_text.
// Set-up stays outside the timed loops.
constexpr std::size_t kChunk = 4u << 20;
constexpr int kChunks = 16;

const fs::path& bench_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / fmt::format("zelvane-store-bench-{}", ::getpid());
    fs::create_directories(d);
    ::setenv("XDG_DATA_HOME", d.c_str(), 1);
    // The handler builds the path again instead of using dir: atexit takes a plain function, so
    // the lambda can't capture, and dir is already destroyed when this runs, because its
    // destructor is registered after this handler.
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / fmt::format("zelvane-store-bench-{}", ::getpid())); });
    return d;
  }();
  return dir;
}

void BM_UploadChunks(benchmark::State& state) {
  bench_dir();
  CommandRouter router;
  const std::vector<std::uint8_t> chunk(kChunk, 0x5a);
  for (auto _ : state) {
    for (int i = 0; i < kChunks; ++i) {
      std::map<std::string, std::string> headers{
          {"x-zelvane-project-id", "bench"}, {"x-zelvane-asset-id", "upload"}, {"x-zelvane-file-name", "clip.mp4"}};
      // Each iteration uploads under the same project and asset id, so this header on chunk 0
      // alone marks where a new 64 MiB upload begins; chunks 1 to 15 go without it.
      if (i == 0) headers["x-zelvane-first-chunk"] = "1";
      auto answer = router.call(CommandMessage{"append_project_media_chunk", RawBody{chunk}, std::move(headers)});
      if (!answer.ok()) state.SkipWithError(answer.text.c_str());
    }
  }
  state.SetBytesProcessed(state.iterations() * kChunk * kChunks);
}
BENCHMARK(BM_UploadChunks)->Unit(benchmark::kMillisecond);

void BM_PlainFileWriteFloor(benchmark::State& state) {
  const fs::path file = bench_dir() / "plain.bin";
  const std::vector<char> chunk(kChunk, 0x5a);
  for (auto _ : state) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < kChunks; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    // Hands the stream's buffered bytes to the system without forcing them to disk, so the floor
    // is the cost of the write calls, not of the device.
    out.flush();
  }
  state.SetBytesProcessed(state.iterations() * kChunk * kChunks);
}
BENCHMARK(BM_PlainFileWriteFloor)->Unit(benchmark::kMillisecond);

void BM_SaveWholeFile8MiB(benchmark::State& state) {
  bench_dir();
  CommandRouter router;
  std::string payload = R"({"projectId":"bench","assetId":"whole","fileName":"a.png","mimeType":"","bytes":[)";
  // Values cycle through 0 to 255, which take 658 digits and 256 commas per round, so 8 MiB of
  // content becomes about 28.6 MiB of text.
  for (std::size_t i = 0; i < (8u << 20); ++i) {
    if (i) payload += ',';
    payload += std::to_string(i % 256);
  }
  payload += "]}";
  for (auto _ : state) {
    // Made anew in each iteration because the message takes the payload by move; its cost is
    // therefore part of the measured time.
    auto json = JsonPayload::from_text(payload);
    auto answer = router.call(CommandMessage{"save_project_media_file", std::move(*json)});
    if (!answer.ok()) state.SkipWithError(answer.text.c_str());
  }
  state.SetBytesProcessed(state.iterations() * (8 << 20));
}
BENCHMARK(BM_SaveWholeFile8MiB)->Unit(benchmark::kMillisecond);

const fs::path& index_dir() {
  static const fs::path dir = [] {
    const fs::path d = bench_dir() / "index";
    MediaManifest manifest;
    for (int i = 0; i < 5000; ++i) {
      MediaManifestEntry e;
      // Five padded digits give ids from asset-00000 to asset-04999, all distinct, so no emplace
      // below drops an entry.
      e.id = fmt::format("asset-{:05}", i);
      e.name = fmt::format("Clip {}.mp4", i);
      e.type = "video";
      e.size = 1000000u + static_cast<unsigned>(i);
      e.last_modified = 1700000000000u + static_cast<unsigned>(i);
      e.mime_type = "video/mp4";
      e.width = 1920;
      e.height = 1080;
      e.duration = 12.5 + i;
      e.fps = 30.0;
      e.has_audio = true;
      e.local_path = fmt::format("/home/user/.local/share/projects/p/media/asset-{:05}.mp4", i);
      e.search_query = std::vector<std::string>{"city", "night"};
      manifest.assets.emplace(e.id, std::move(e));
    }
    // Without a written index the index benchmarks would have nothing valid to measure, so a
    // failed save ends the whole run.
    if (!save_media_manifest(d, manifest)) std::abort();
    return d;
  }();
  return dir;
}

std::string index_text() {
  std::ifstream in(index_dir() / kMediaIndexFileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_LoadIndex5000(benchmark::State& state) {
  const fs::path dir = index_dir();
  for (auto _ : state) benchmark::DoNotOptimize(load_media_manifest(dir));
}
BENCHMARK(BM_LoadIndex5000)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseIndexFloor(benchmark::State& state) {
  const std::string text = index_text();
  for (auto _ : state) benchmark::DoNotOptimize(JsonValue::parse(text));
}
BENCHMARK(BM_NlohmannParseIndexFloor)->Unit(benchmark::kMillisecond);

void BM_SaveIndex5000(benchmark::State& state) {
  const fs::path dir = index_dir();
  // Loaded before timing starts; each save then writes the same entries back to the shared folder,
  // so the other index benchmarks still find 5,000 of them.
  const MediaManifest manifest = load_media_manifest(dir).value();
  for (auto _ : state) benchmark::DoNotOptimize(save_media_manifest(dir, manifest));
}
BENCHMARK(BM_SaveIndex5000)->Unit(benchmark::kMillisecond);

void BM_NlohmannDumpIndexFloor(benchmark::State& state) {
  const JsonValue value = JsonValue::parse(index_text());
  // Formats in memory with an indent of two spaces and writes no file.
  for (auto _ : state) benchmark::DoNotOptimize(value.dump(2));
}
BENCHMARK(BM_NlohmannDumpIndexFloor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvane::desktop
