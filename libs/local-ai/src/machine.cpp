/*
 * Measures the machine: its memory through sysinfo and its NVIDIA GPU by running nvidia-smi.
 * Neither reports an error to the caller; memory falls back to a fixed figure and the GPU to
 * nullopt.
 */
#include "zelvane/local_ai/machine.h"

#include <sys/sysinfo.h>

#include <thread>

#include "zelvane/base/utf8.h"
#include "zelvane/local_ai/model_catalogue.h"
#include "zelvane/local_ai/runtime_discovery.h"
#include "zelvane/process/process.h"

namespace zelvane::local_ai {
namespace {

using namespace std::chrono_literals;

// A driver tool that hangs must not hold the command (some callers run on
// the window's main thread).
constexpr auto kGpuQueryLimit = 10s;
// With this figure rows that ask for 8000 MB still pass the memory test, while those asking for
// 16000 do not.
constexpr std::uint64_t kUnmeasuredRamMb = 8000;

}  // namespace

void sleep_on_this_thread(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::uint64_t measure_total_ram_mb() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0 || info.totalram == 0) return kUnmeasuredRamMb;
  // totalram counts units of mem_unit bytes, and the wide type keeps the product from overflowing.
  // 4194304 units of 4096 bytes give 16384.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(info.totalram) * info.mem_unit;
  return static_cast<std::uint64_t>(bytes / 1048576u);
}

std::optional<GpuInfo> detect_nvidia_gpu(const app_folders::EnvLookup& env) {
  const auto program = program_on_path("nvidia-smi", env);
  if (!program) return std::nullopt;
  process::SpawnRequest request;
  request.program = program->string();
  // gpu_from_nvidia_smi needs this shape: a name, a comma and a bare number, since a unit after
  // the number would make the line unreadable to it.
  request.args = {"--query-gpu=name,memory.total", "--format=csv,noheader,nounits"};
  process::CaptureOptions options;
  options.time_limit = kGpuQueryLimit;
  options.stdout_limit = 1 << 20;
  options.stderr_limit = 4096;
  auto run = process::run_and_capture(std::move(request), options);
  if (!run || !run->status.success() || !base::is_valid_utf8(run->out)) return std::nullopt;
  return gpu_from_nvidia_smi(run->out);
}

}  // namespace zelvane::local_ai
