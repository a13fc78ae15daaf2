// The guarded media download beside its floor, in one run: a body of the
// largest accepted size (512 MiB) from a stand-in on loopback, reached through
// the download's resolver and connector seam.
//
//   download  download_media_file: the guard, the pinned connection, the body
//             held in memory once, the file written new
//   floor     the same bytes through one plain exchange whose pieces are
//             dropped as they arrive: the wire's own cost, nothing held
//   string    one plain exchange collecting the body into a string, then the
//             string written to a file: what a simple client does
//
// Counters: peak_MiB is the process's peak resident memory during the
// iteration (the peak is reset before each one; 0 where the kernel does not
// allow it), body_MiB the body's size, so peak_MiB / body_MiB near 1 shows
// the body held once.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "zelvane/cloud_services/media_download.h"
#include "zelvane/net/exchange.h"
#include "zelvane/net_test_support/test_server.h"

namespace zelvane::cloud_services {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBody = kDownloadSizeLimit;
constexpr std::size_t kBlock = std::size_t{1} << 20;

// A stand-in that serves kBody bytes from one block, so that its own memory
// stays small beside the client's.
net::TestServer& stand_in() {
  static net::TestServer* server = [] {
    auto* s = new net::TestServer();
    static const std::string block(kBlock, 'z');
    s->http().Get("/clip.mp4", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kBody, "video/mp4", [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        const std::size_t n = std::min({length, kBlock, kBody - offset});
        return sink.write(block.data(), n);
      });
    });
    s->start();
    return s;
  }();
  return *server;
}

const fs::path& bench_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / fmt::format("zelvane-download-bench-{}", ::getpid());
    fs::create_directories(d);
    std::atexit(
        [] { fs::remove_all(fs::temp_directory_path() / fmt::format("zelvane-download-bench-{}", ::getpid())); });
    return d;
  }();
  return dir;
}

// Hands freed memory back, then resets the peak resident size to the current
// one; false where the kernel does not allow it.
bool reset_peak_memory() {
  ::malloc_trim(0);
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// VmHWM of this process in MiB.
double peak_memory_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

DownloadRoute bench_route() {
  DownloadRoute route;
  route.resolve = [](const std::string&, std::uint16_t) -> std::expected<std::vector<net::IpAddress>, std::string> {
    return std::vector<net::IpAddress>{net::IpAddress::v4({203, 0, 113, 5})};
  };
  route.connect = [](const net::Endpoint&) {
    return net::Endpoint{net::IpAddress::v4({127, 0, 0, 1}), stand_in().port()};
  };
  route.folder = []() -> std::expected<fs::path, std::string> { return bench_dir(); };
  return route;
}

void report(benchmark::State& state, double peak) {
  state.counters["peak_MiB"] = peak;
  state.counters["body_MiB"] = static_cast<double>(kBody) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBody));
}

void BM_DownloadMedia512MiB(benchmark::State& state) {
  const DownloadRoute route = bench_route();
  const std::string url = fmt::format("http://media.bench:{}/clip.mp4", stand_in().port());
  double peak = 0;
  for (auto _ : state) {
    const bool reset = reset_peak_memory();
    auto path = download_media_file(url, route);
    if (!path) {
      state.SkipWithError(path.error().c_str());
      return;
    }
    peak = std::max(peak, reset ? peak_memory_mib() : 0.0);
    state.PauseTiming();
    fs::remove(*path);
    state.ResumeTiming();
  }
  report(state, peak);
}
BENCHMARK(BM_DownloadMedia512MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TransferFloor512MiB(benchmark::State& state) {
  const std::string url = stand_in().url("/clip.mp4");
  const net::BodySink drop{.on_piece = [](std::string_view) { return true; }};
  double peak = 0;
  for (auto _ : state) {
    const bool reset = reset_peak_memory();
    auto reply = net::exchange({.url = url}, drop);
    if (!reply || reply->body_end != net::BodyEnd::complete) {
      state.SkipWithError("the floor's exchange failed");
      return;
    }
    peak = std::max(peak, reset ? peak_memory_mib() : 0.0);
  }
  report(state, peak);
}
BENCHMARK(BM_TransferFloor512MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StringExchange512MiB(benchmark::State& state) {
  const std::string url = stand_in().url("/clip.mp4");
  const fs::path file = bench_dir() / "floor.mp4";
  double peak = 0;
  for (auto _ : state) {
    const bool reset = reset_peak_memory();
    auto reply = net::exchange({.url = url, .body_limit = kBody});
    if (!reply || reply->body.size() != kBody) {
      state.SkipWithError("the string exchange failed");
      return;
    }
    std::ofstream(file, std::ios::binary).write(reply->body.data(), static_cast<std::streamsize>(reply->body.size()));
    peak = std::max(peak, reset ? peak_memory_mib() : 0.0);
    state.PauseTiming();
    reply->body = std::string();
    fs::remove(file);
    state.ResumeTiming();
  }
  report(state, peak);
}
BENCHMARK(BM_StringExchange512MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zelvane::cloud_services
