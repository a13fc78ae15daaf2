#pragma once
// The on-device AI runtime: models, runtimes and the two local servers that
// serve them, installed under the models folder of the program that hosts it.
//
// Vocabulary of the library (include/zelvane/local_ai/):
//   runtime.h             Runtime: what a call takes of its host (the models
//                         folder, config.json's path, the servers' ports and
//                         this Machine), a value built for each call
//   local_ai_folders.h    where the runtime lives and which variables move it
//   runtime_discovery.h   the Python interpreter, llama-server and sd-cli
//   installed_models.h    whether a model or runtime is on disk (names only)
//   model_catalogue.h     the rows this machine may download, the machine
//                         checks, the requirement gate and the status list
//   download_support.h    the download clients, streams, digests and addresses
//   model_downloads.h     the download workers, one table of install methods,
//                         and the downloads as jobs of a registry
//   archive_extract.h     unpacking a model archive in-process
//   model_removal.h       removing installed models and stale leftovers
//   narration_engine.h    which narration engine a request gets
//   saved_voices.h        the saved reference voices
//   sidecar_launch.h      starting the inference and media servers
//   sidecar_process.h     a server as a child process, its output echoed
//   sidecar_slot.h        the slots that hold the started servers
//
// The host owns the slots and the downloads registry (jobs/job_registry.h)
// and passes them in; the runtime owns nothing that outlives a call.
//
// A Machine is what the runtime asks of the computer it runs on: the
// environment, the memory and GPU probes, and the one way to wait. The host
// holds one; tests replace its members before the host shares it, and nothing
// changes them afterwards, so any thread may read it. Every probe runs afresh
// at each call: nothing is cached.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "zelvane/app_folders/app_folders.h"

namespace zelvane::local_ai {

// The GPU as the model requirements see it.
struct GpuInfo {
  std::string vendor;  // "nvidia" for a detected card; "unknown" in get_gpu_info's answer without one
  std::string name;    // as the driver tool printed it, trimmed
  std::uint64_t vram_mb = 0;
  bool supports_image_high_tier = false;  // vram_mb >= 8000
  bool supports_i2v = false;              // vram_mb >= 12000
  bool supports_tts_studio = false;       // vram_mb >= 12000

  friend bool operator==(const GpuInfo&, const GpuInfo&) = default;
};

// Blocks the calling thread for the given time. Every wait of the runtime
// (the launch check, the model preload's polls, the downloads' retries) goes
// through one, so tests can record the waits instead of sleeping.
using Sleeper = std::function<void(std::chrono::milliseconds)>;
void sleep_on_this_thread(std::chrono::milliseconds duration);

// Total physical memory in MiB (sysinfo: bytes / 1,048,576, rounded down);
// 8000 when it cannot be measured.
[[nodiscard]] std::uint64_t measure_total_ram_mb();

// The NVIDIA card with the most memory as `nvidia-smi` (found on the
// environment's PATH, at most 10 s) reports it; none when the tool is missing,
// fails, times out or prints nothing readable.
[[nodiscard]] std::optional<GpuInfo> detect_nvidia_gpu(const app_folders::EnvLookup& env);

struct Machine {
  app_folders::EnvLookup env = app_folders::process_environment();
  std::function<std::uint64_t()> total_ram_mb = &measure_total_ram_mb;
  std::function<std::optional<GpuInfo>(const app_folders::EnvLookup&)> detect_gpu = &detect_nvidia_gpu;
  Sleeper sleep = &sleep_on_this_thread;
};

}  // namespace zelvane::local_ai
