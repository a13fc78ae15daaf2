// A 1 GiB model archive streamed over loopback from a stand-in to a file, the
// way the download workers do (stream_to_file), with its SHA-256 computed
// piece by piece, beside the same stream without the digest (the plain copy).
// Each reports its throughput and the growth of the process's peak resident
// memory during the run (the stand-in's own buffers included): a streamed
// download must not hold the archive, so the growth stays a few MiB whatever
// the archive's size.

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "zelvane/local_ai/download_support.h"
#include "zelvane/net_test_support/test_server.h"

namespace {

namespace fs = std::filesystem;
using namespace zelvane;

constexpr std::size_t kArchiveBytes = std::size_t{1} << 30;
constexpr std::size_t kPiece = std::size_t{1} << 20;

// One MiB of noise, sent again and again.
const std::string& noise() {
  static const std::string piece = [] {
    std::string bytes(kPiece, '\0');
    std::mt19937_64 random(42);
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  }();
  return piece;
}

net::TestServer& stand_in() {
  static net::TestServer* server = [] {
    auto* s = new net::TestServer();
    s->http().Get("/archive.tar.zst", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kArchiveBytes, "application/octet-stream",
                               [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 const std::size_t n = std::min({length, kPiece, kArchiveBytes - offset});
                                 return sink.write(noise().data() + offset % kPiece,
                                                   std::min(n, kPiece - offset % kPiece));
                               });
    });
    s->start();
    return s;
  }();
  return *server;
}

// VmRSS or VmHWM of this process, in KiB.
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return 0;
}

void stream_archive(benchmark::State& state, bool with_digest) {
  // The stand-in is on this machine: the client reaches it as a configured
  // base there would, as the download tests' clients do.
  const local_ai::DownloadClient client = local_ai::reaching(local_ai::plain_client(), stand_in().url(""));
  const std::string url = stand_in().url("/archive.tar.zst");
  const fs::path file = fs::temp_directory_path() / "zelvane-model-download-bench.tar.zst";
  (void)noise();
  double growth_mib = 0;
  std::string digest;
  for (auto _ : state) {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long before = status_kib("VmRSS");
    local_ai::Sha256 sha;
    local_ai::StreamOptions options;
    if (with_digest) options.digest = &sha;
    auto streamed = local_ai::stream_to_file(client, url, file, options);
    if (!streamed || streamed->written != kArchiveBytes) {
      state.SkipWithError(streamed ? "short body" : streamed.error().text.c_str());
      break;
    }
    if (with_digest) digest = sha.finish();
    growth_mib = std::max(growth_mib, static_cast<double>(status_kib("VmHWM") - before) / 1024.0);
  }
  std::error_code ec;
  fs::remove(file, ec);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kArchiveBytes));
  state.counters["peak_rss_growth_MiB"] = growth_mib;
  if (with_digest) state.SetLabel("sha256 " + digest.substr(0, 12) + "…");
}

void BM_ArchiveOverLoopbackWithSha256(benchmark::State& state) { stream_archive(state, true); }
void BM_ArchiveOverLoopbackPlainCopy(benchmark::State& state) { stream_archive(state, false); }

BENCHMARK(BM_ArchiveOverLoopbackWithSha256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ArchiveOverLoopbackPlainCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
