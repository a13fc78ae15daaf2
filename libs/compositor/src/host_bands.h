#pragma once
// Host work split into bands of rows over a few threads. Private to the
// compositor.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace zelvane::compositor::detail {

// Runs `band(from, to)` over the rows 0..rows in bands, on up to four
// threads (this one among them) when the picture (rows of `row_samples`) is
// large enough to repay them: a preview frame's blur takes a quarter of the
// time. A thread that cannot be started leaves its band to this one.
template <class Band>
void in_bands(std::uint32_t rows, std::size_t row_samples, const Band& band) {
  if (rows == 0) return;
  constexpr std::size_t kSamplesPerThread = std::size_t{1} << 18;
  const std::size_t wanted = std::size_t{rows} * row_samples / kSamplesPerThread;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const auto n =
      static_cast<std::uint32_t>(std::clamp<std::size_t>(std::min({wanted, cores, std::size_t{4}}), 1, rows));
  if (n <= 1) {
    band(0, rows);
    return;
  }
  std::vector<std::thread> workers;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> left;
  for (std::uint32_t k = 1; k < n; ++k) {
    const std::uint32_t from = static_cast<std::uint32_t>(std::uint64_t{rows} * k / n);
    const std::uint32_t to = static_cast<std::uint32_t>(std::uint64_t{rows} * (k + 1) / n);
    try {
      workers.emplace_back([&band, from, to] { band(from, to); });
    } catch (...) {
      left.emplace_back(from, to);
    }
  }
  band(0, static_cast<std::uint32_t>(rows / n));
  for (const auto& [from, to] : left) band(from, to);
  for (std::thread& t : workers) t.join();
}

}  // namespace zelvane::compositor::detail
