// The page scheme's key lookup (one SipHash-1-3 pass, no allocation) beside a
// std::unordered_map of the same keys, and one ranged local-file answer of
// 1,024,000 bytes beside a plain pread of the same bytes.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "zelvane/app_context/embedded_files.h"
#include "zelvane/app_context/local_files.h"

// Counts heap allocations, so the lookup benchmark can show that it makes none.
// g++ 12 takes the replaced pair for a mismatch once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<std::size_t> g_allocations{0};

// Replaces the global allocator for the whole process, and the default array form calls it too, so
// both are counted. Relaxed order is enough for a plain count. A request for 0 bytes asks malloc
// for 1, since malloc(0) may return null and would then look like a failure.
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so both delete forms must hand it to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace zelvane::app_context;

std::vector<std::string> lookup_keys(const EmbeddedFileTable& table) {
  std::vector<std::string> keys;
  for (const auto& file : table.list()) keys.emplace_back(file.key);
  keys.emplace_back("/editor/p-12345/index.html");  // a miss
  return keys;
}

void BM_PageSchemeLookup(benchmark::State& state) {
  const EmbeddedFileTable table = embedded_front_end();
  const auto keys = lookup_keys(table);
  std::size_t i = 0;
  // Read after the table and the keys are built, so that their allocations stay out of the count.
  const std::size_t before = g_allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.find(keys[i]));
    if (++i == keys.size()) i = 0;
  }
  // A total for the loop, not a figure per lookup. The right side of the assignment is evaluated
  // first, so creating the counter's own entry isn't counted.
  state.counters["allocations"] = static_cast<double>(g_allocations.load() - before);
}
BENCHMARK(BM_PageSchemeLookup);

void BM_PageSchemeLookup_UnorderedMapFloor(benchmark::State& state) {
  const EmbeddedFileTable table = embedded_front_end();
  std::unordered_map<std::string_view, const EmbeddedFile*> map;
  // The views and pointers refer to the table's constant records, not to copies, so they stay
  // valid while the map is used.
  for (const auto& file : table.list()) map.emplace(file.key, &file);
  const auto keys = lookup_keys(table);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto it = map.find(keys[i]);
    benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_PageSchemeLookup_UnorderedMapFloor);

struct BigFile {
  BigFile() {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zelvane-bench-XXXXXX";
    dir = ::mkdtemp(pattern);
    path = dir / "video.mp4";
    std::ofstream out(path, std::ios::binary);
    std::string chunk(1 << 20, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31);
    // Eight pieces of 1 MiB give 8,388,608 bytes, enough for a full answer that starts at byte
    // 1,000,000. The stream closes when the constructor ends, before anything reads the file.
    for (int i = 0; i < 8; ++i) out << chunk;
  }
  ~BigFile() { std::filesystem::remove_all(dir); }
  std::filesystem::path dir, path;
};

void BM_LocalFileRangedAnswer(benchmark::State& state) {
  BigFile file;
  const LocalFileScope scope({file.dir.string() + "/**"});
  const std::string url = local_file_url(file.path.string());
  for (auto _ : state) {
    // The range has no end, so 7,388,608 bytes remain after the offset and the answer is cut to
    // kMaxRangeAnswer; the size check below relies on that.
    SchemeAnswer answer = answer_local_file(scope, {"GET", url, std::string_view("bytes=1000000-")});
    benchmark::DoNotOptimize(answer.body.data());
    if (answer.body.size() != kMaxRangeAnswer) state.SkipWithError("short answer");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kMaxRangeAnswer));
}
BENCHMARK(BM_LocalFileRangedAnswer);

void BM_LocalFileRangedAnswer_PreadFloor(benchmark::State& state) {
  BigFile file;
  for (auto _ : state) {
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    // Opening the file and allocating the zero-filled buffer are inside the loop, so the floor
    // includes them as well as the read.
    std::vector<std::uint8_t> body(kMaxRangeAnswer);
    const ssize_t n = ::pread(fd, body.data(), body.size(), 1'000'000);
    ::close(fd);
    benchmark::DoNotOptimize(body.data());
    // A failed open also ends up here, because pread on a bad descriptor returns -1.
    if (n != static_cast<ssize_t>(kMaxRangeAnswer)) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kMaxRangeAnswer));
}
BENCHMARK(BM_LocalFileRangedAnswer_PreadFloor);

}  // namespace
