#pragma once
// The on-device models and runtimes this machine may download and run, built
// afresh at every call from fixed rows and two machine checks (Machine):
//
//   #  id                label                                dir                 MB     floor  present
//   1  flux_klein_4b     Image generation                     flux-klein-gguf      5100   8000  always
//   2  ace_step_3b       Music generation                     ace-step             3100  16000  always
//   3  real_esrgan_x4    Upscaling                            real-esrgan            70   8000  always
//   4  kokoro_82m        Fast narration voice                 kokoro                360   4000  always
//   5  fish_s2_pro       Studio narration voice               fish-s2              4700  16000  GPU >= 12000 MiB
//   6  minimax_h3_video  Video generation                     minimax-h3          26000  32000  GPU > 11999 MiB
//   7  flux_klein_9b     Image generation (9B, high quality)  flux-klein-9b-gguf  10900   8000  GPU >= 8000 MiB
//   8  sd_runtime        Image generation runtime             sd-runtime         120|260  8000  always
//   9  python_runtime    On-device AI runtime                 python-runtime        500   4000  always
//  10  llama_runtime     On-device AI engine                  llama-runtime          90   8000  always
//
// The platform tag is "linux-x64" (python-runtime-linux-x64.tar.zst); row 5's
// archive carries tts_gpu_backend, row 8's the image backend of SD_CPP_BACKEND
// ("cuda", "vulkan" or "cpu", trimmed and lower-cased; else "vulkan"). The
// GPU is asked once per catalogue; the memory floors compare with
// Machine::total_ram_mb.
//
// Messages:
//   unknown id   "Unknown or unavailable local model \"ID\". Available on this
//                machine: ID, ID, ID."
//   below floor  "LABEL needs REQUIREMENT. This device doesn't meet that, so it isn't offered here."
//   not on disk  "LABEL isn't installed yet. Download the model (X.Y GB) to use
//                this — it runs on your device, with no credits."  (MB / 1000, one decimal)
//
// What the two status commands answer: gpu_info (vendor "unknown", name "", 0
// and false without a card) and local_model_status, one entry per row in
// catalogue order, written as [{"model_id","installed","download_size_mb",
// "supported","requirement_label"}, ...]. Neither fails.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/local_ai/machine.h"
#include "zelvane/local_ai/runtime.h"

namespace zelvane::local_ai {

struct LocalModelSpec {
  std::string id;
  std::string label;
  std::string dir;      // under the models folder
  std::string archive;  // the archive's file name at the model service
  std::string url_env;  // the variable whose https:// value replaces the archive's address
  std::string requirement_label;
  std::uint64_t download_size_mb = 0;
  std::uint64_t min_ram_mb = 0;

  friend bool operator==(const LocalModelSpec&, const LocalModelSpec&) = default;
};

// An unsigned 64-bit decimal after trimming white space: one leading "+"
// allowed; a sign alone, "-", any other character, empty text or an overflow
// give none.
[[nodiscard]] std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

// The GPU of the tool's output "name, memory" lines: the line with the most
// memory (the later one of equals); lines without a comma or a readable number
// are skipped.
[[nodiscard]] std::optional<GpuInfo> gpu_from_nvidia_smi(std::string_view output);
[[nodiscard]] GpuInfo gpu_with_memory(std::string name, std::uint64_t vram_mb);

// The rows for a machine with this GPU (none: no card) and environment.
[[nodiscard]] std::vector<LocalModelSpec> catalogue_for(const std::optional<GpuInfo>& gpu,
                                                        const app_folders::EnvLookup& env);
[[nodiscard]] std::vector<LocalModelSpec> local_model_catalogue(const Machine& machine);

[[nodiscard]] std::expected<LocalModelSpec, std::string> find_local_model(std::string_view id, const Machine& machine);
// The row, when the machine meets its floor and it is installed under `models`.
[[nodiscard]] std::expected<LocalModelSpec, std::string> require_local_model(const std::filesystem::path& models,
                                                                             std::string_view id,
                                                                             const Machine& machine);

// The machine's GPU, or the "unknown" card without one.
[[nodiscard]] GpuInfo gpu_info(const Machine& machine);
// {"vendor","name","vram_mb","supports_image_high_tier","supports_i2v","supports_tts_studio"}
void append_gpu_info_json(std::string& out, const GpuInfo& gpu);

// One entry of the status list.
struct LocalModelStatus {
  std::string model_id;
  bool installed = false;
  std::uint64_t download_size_mb = 0;
  bool supported = false;  // the machine meets the row's memory floor
  std::string requirement_label;
};
[[nodiscard]] std::vector<LocalModelStatus> local_model_status(const Runtime& runtime);
void append_local_model_status_json(std::string& out, const std::vector<LocalModelStatus>& entries);

}  // namespace zelvane::local_ai
