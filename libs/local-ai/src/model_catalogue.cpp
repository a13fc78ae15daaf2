/*
 * Builds the list of local models this machine can be offered and reports the state of each. The
 * GPU and the environment decide which rows exist and which archive variants they name, while
 * memory is weighed later, when a model is required or its status listed. The lookups start from
 * local_model_catalogue, which detects the GPU again on each call and keeps no copy. The record
 * tables at the top describe how GPU details and model status are read and written as JSON.
 */
#include "zelvane/local_ai/model_catalogue.h"

#include <charconv>

#include <fmt/format.h>

#include "zelvane/base/ascii_text.h"
#include "zelvane/base/utf8.h"
#include "zelvane/local_ai/gpu_info_codec.h"
#include "zelvane/local_ai/installed_models.h"
#include "zelvane/local_ai/local_ai_folders.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::project_model {
namespace {
using local_ai::GpuInfo;
using local_ai::LocalModelStatus;
constexpr Field<GpuInfo> kGpuFields[] = {
    field<&GpuInfo::vendor>("vendor", Presence::Required),
    field<&GpuInfo::name>("name", Presence::Required),
    field<&GpuInfo::vram_mb>("vram_mb", Presence::Required),
    field<&GpuInfo::supports_image_high_tier>("supports_image_high_tier", Presence::Required),
    field<&GpuInfo::supports_i2v>("supports_i2v", Presence::Required),
    field<&GpuInfo::supports_tts_studio>("supports_tts_studio", Presence::Required),
};
// Being in an unnamed namespace, this is visible only within this source file;
// append_gpu_info_json further down names it directly and so has to stay here.
constexpr RecordDesc<GpuInfo> kGpuDesc{"GpuInfo", kGpuFields};
constexpr Field<LocalModelStatus> kModelStatusFields[] = {
    field<&LocalModelStatus::model_id>("model_id", Presence::Required),
    field<&LocalModelStatus::installed>("installed", Presence::Required),
    field<&LocalModelStatus::download_size_mb>("download_size_mb", Presence::Required),
    field<&LocalModelStatus::supported>("supported", Presence::Required),
    field<&LocalModelStatus::requirement_label>("requirement_label", Presence::Required),
};
constexpr RecordDesc<LocalModelStatus> kModelStatusDesc{"LocalModelStatus", kModelStatusFields};
}  // namespace
ZELVANE_RECORD_CODEC(local_ai::LocalModelStatus, kModelStatusDesc)
bool Codec<GpuInfo>::read(GpuInfo& out, const JsonView& src, ReadContext& ctx) {
  return read_record(kGpuDesc, out, src, ctx);
}
bool Codec<GpuInfo>::read(GpuInfo& out, const BufferedView& src, ReadContext& ctx) {
  return read_record(kGpuDesc, out, src, ctx);
}
JsonValue Codec<GpuInfo>::write(const GpuInfo& record) { return write_record(kGpuDesc, record); }
void Codec<GpuInfo>::write_text(const GpuInfo& record, std::string& out, KeyOrder order) {
  write_record_text(kGpuDesc, record, out, order);
}
}  // namespace zelvane::project_model

namespace zelvane::local_ai {
namespace {

// Becomes part of the archive names of platform-specific rows, so it must match the names under
// which they are published.
constexpr std::string_view kPlatformTag = "linux-x64";

struct ImageBackendRow {
  std::string_view backend;
  std::string_view requirement;
  std::uint64_t size_mb;
};
// The first entry is also the fallback in image_backend, so reordering the table changes the
// default. The backend words go into the archive name.
constexpr ImageBackendRow kImageBackends[] = {
    {"vulkan", "Vulkan-capable GPU", 120},
    {"cuda", "NVIDIA GPU with current drivers", 260},
    {"cpu", "8 GB memory", 120},
};

// Case and outer spaces are ignored: " Cuda " picks the 260 MB row. An unset, badly encoded or
// unlisted value gives vulkan. The reference points into the constant table and stays valid after
// the call.
const ImageBackendRow& image_backend(const app_folders::EnvLookup& env) {
  auto value = env("SD_CPP_BACKEND");
  if (value && base::is_valid_utf8(*value)) {
    const std::string word = base::ascii_lower(base::trim_white_space(*value));
    for (const auto& row : kImageBackends) {
      if (row.backend == word) return row;
    }
  }
  return kImageBackends[0];
}

// Fills the spec by position, so the order here must follow the fields of LocalModelSpec. Several
// neighbours are strings, and a swap would compile without complaint.
LocalModelSpec row(std::string_view id, std::string_view label, std::string_view dir, std::string archive,
                   std::string_view url_env, std::string_view requirement, std::uint64_t size_mb,
                   std::uint64_t min_ram_mb) {
  return {std::string(id),      std::string(label),       std::string(dir), std::move(archive),
          std::string(url_env), std::string(requirement), size_mb,          min_ram_mb};
}

std::string joined_ids(const std::vector<LocalModelSpec>& rows) {
  std::string out;
  for (const auto& r : rows) {
    if (!out.empty()) out += ", ";
    out += r.id;
  }
  return out;
}

}  // namespace

// Accepts a whole number with optional outer white space and one leading plus. "+", "-5" and "12
// MB" give nullopt, as does a number too large for 64 bits.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  text = base::trim_white_space(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops quietly at the first non-digit, so the end position has to be compared as well
  // as the error.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

GpuInfo gpu_with_memory(std::string name, std::uint64_t vram_mb) {
  // The flags follow from memory alone: the first needs 8000 MB, the other two 12000. A card with
  // 11264 MB therefore gets true, false, false.
  return {"nvidia", std::move(name), vram_mb, vram_mb >= 8000, vram_mb >= 12000, vram_mb >= 12000};
}

// Keeps the card with the most memory. From "A, 8192" and "B, 12288" on two lines the result is B.
// Lines without a comma or a readable number are skipped, and nullopt means no line was usable.
std::optional<GpuInfo> gpu_from_nvidia_smi(std::string_view output) {
  std::optional<GpuInfo> best;
  while (!output.empty()) {
    const auto newline = output.find('\n');
    std::string_view line = output.substr(0, newline);
    // Drops the line and its newline; for a last line without one it takes the rest, which ends
    // the loop.
    output.remove_prefix(newline == std::string_view::npos ? output.size() : newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Splits at the first comma, so a name containing one leaves text before the number and the
    // line is skipped.
    const auto comma = line.find(',');
    if (comma == std::string_view::npos) continue;
    const auto memory = parse_unsigned_decimal(line.substr(comma + 1));
    if (!memory) continue;
    // On equal memory the later line wins.
    if (!best || *memory >= best->vram_mb) {
      best = gpu_with_memory(std::string(base::trim_white_space(line.substr(0, comma))), *memory);
    }
  }
  return best;
}

// The order of the pushes is the order in which models are listed. The last two numbers of a row
// are the download size and the least memory, both in MB. Rows that depend on the GPU are left out
// when it does not qualify, so their ids are then unknown to find_local_model.
std::vector<LocalModelSpec> catalogue_for(const std::optional<GpuInfo>& gpu, const app_folders::EnvLookup& env) {
  const std::string tag(kPlatformTag);
  std::vector<LocalModelSpec> rows;
  rows.push_back(row("flux_klein_4b", "Image generation", "flux-klein-gguf", "flux-klein-4b-int4-gguf.tar.zst",
                     "FLUX_MODEL_URL", "8 GB memory", 5100, 8000));
  rows.push_back(row("ace_step_3b", "Music generation", "ace-step", "ace-step-15-gguf.tar.zst", "ACE_STEP_MODEL_URL",
                     "16 GB memory", 3100, 16000));
  rows.push_back(row("real_esrgan_x4", "Upscaling", "real-esrgan", "real-esrgan-x4-v1-" + tag + ".tar.zst",
                     "REAL_ESRGAN_MODEL_URL", "8 GB memory", 70, 8000));
  rows.push_back(row("kokoro_82m", "Fast narration voice", "kokoro", "kokoro-82m-onnx-v1.tar.zst", "KOKORO_MODEL_URL",
                     "4 GB memory", 360, 4000));
  if (gpu && gpu->supports_tts_studio) {
    rows.push_back(row("fish_s2_pro", "Studio narration voice", "fish-s2",
                       fmt::format("fish-s2-pro-q6k-{}-{}.tar.zst", tts_gpu_backend(env), tag), "FISH_S2_MODEL_URL",
                       "NVIDIA RTX 3090-class GPU (12 GB+ VRAM), 16 GB memory", 4700, 16000));
  }
  // For whole numbers this is the same limit as the 12000 in gpu_with_memory; change them
  // together.
  if (gpu && gpu->vram_mb > 11999) {
    rows.push_back(row("minimax_h3_video", "Video generation", "minimax-h3", "minimax-h3-gguf-v1.tar.zst",
                       "MINIMAX_H3_MODEL_URL", "NVIDIA GPU with 12 GB+ VRAM, 32 GB memory", 26000, 32000));
  }
  if (gpu && gpu->supports_image_high_tier) {
    rows.push_back(row("flux_klein_9b", "Image generation (9B, high quality)", "flux-klein-9b-gguf",
                       "flux-klein-9b-int4-gguf.tar.zst", "FLUX_9B_MODEL_URL", "NVIDIA GPU, 8 GB+ VRAM", 10900, 8000));
  }
  const ImageBackendRow& backend = image_backend(env);
  rows.push_back(row("sd_runtime", "Image generation runtime", "sd-runtime",
                     fmt::format("sd-cli-{}-{}.tar.zst", backend.backend, tag), "SD_RUNTIME_URL", backend.requirement,
                     backend.size_mb, 8000));
  rows.push_back(row("python_runtime", "On-device AI runtime", "python-runtime", "python-runtime-" + tag + ".tar.zst",
                     "PYTHON_RUNTIME_URL", "4 GB memory", 500, 4000));
  rows.push_back(row("llama_runtime", "On-device AI engine", "llama-runtime", "llama-runtime-" + tag + ".tar.zst",
                     "LLAMA_RUNTIME_URL", "8 GB memory", 90, 8000));
  return rows;
}

std::vector<LocalModelSpec> local_model_catalogue(const Machine& machine) {
  return catalogue_for(machine.detect_gpu(machine.env), machine.env);
}

// An id that does not exist and one this machine's GPU rules out give the same error, which lists
// the ids that are available.
std::expected<LocalModelSpec, std::string> find_local_model(std::string_view id, const Machine& machine) {
  const auto rows = local_model_catalogue(machine);
  for (const auto& r : rows) {
    if (r.id == id) return r;
  }
  return std::unexpected(
      fmt::format("Unknown or unavailable local model \"{}\". Available on this machine: {}.", id, joined_ids(rows)));
}

std::expected<LocalModelSpec, std::string> require_local_model(const std::filesystem::path& models, std::string_view id,
                                                               const Machine& machine) {
  auto found = find_local_model(id, machine);
  if (!found) return found;
  // Tested before the installed check, so a device with too little memory is told so instead of
  // being invited to download.
  if (machine.total_ram_mb() < found->min_ram_mb) {
    return std::unexpected(fmt::format("{} needs {}. This device doesn't meet that, so it isn't offered here.",
                                       found->label, found->requirement_label));
  }
  if (is_local_model_installed(models, *found, machine.env)) return found;
  return std::unexpected(fmt::format(
      "{} isn't installed yet. Download the model ({:.1f} GB) to use this — it runs on your device, with no credits.",
      found->label, static_cast<double>(found->download_size_mb) / 1000.0));
}

void append_gpu_info_json(std::string& out, const GpuInfo& gpu) {
  project_model::write_record_text(project_model::kGpuDesc, gpu, out, project_model::KeyOrder::Declaration);
}

GpuInfo gpu_info(const Machine& machine) {
  // Callers get a record even without a GPU: zero memory and no features.
  return machine.detect_gpu(machine.env).value_or(GpuInfo{"unknown", "", 0, false, false, false});
}

std::vector<LocalModelStatus> local_model_status(const Runtime& runtime) {
  const Machine& machine = runtime.machine;
  // Read once so that the rows are all judged against the same figure.
  const std::uint64_t total = machine.total_ram_mb();
  std::vector<LocalModelStatus> entries;
  for (const auto& r : local_model_catalogue(machine)) {
    // A row that needs more memory than there is stays in the list with supported false. The
    // values fill LocalModelStatus by position.
    entries.push_back({r.id, is_local_model_installed(runtime.models_dir, r, machine.env), r.download_size_mb,
                       total >= r.min_ram_mb, r.requirement_label});
  }
  return entries;
}

void append_local_model_status_json(std::string& out, const std::vector<LocalModelStatus>& entries) {
  project_model::Codec<std::vector<LocalModelStatus>>::write_text(entries, out, project_model::KeyOrder::Declaration);
}

}  // namespace zelvane::local_ai
