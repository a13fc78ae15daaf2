/*
 * Turns a requested narration voice into the name of an engine that can be used here. An automatic
 * request takes the first engine in table order that fits the machine and is installed, while a
 * named one is checked alone and gets an error that says why it cannot be used.
 */
#include "zelvane/local_ai/narration_engine.h"

#include <array>

#include <fmt/format.h>

#include "zelvane/base/utf8.h"
#include "zelvane/local_ai/installed_models.h"
#include "zelvane/local_ai/model_catalogue.h"

namespace zelvane::local_ai {
namespace {

// The engine name is what callers ask for and get back; the catalogue id finds the row to check. A
// request for qwen3_tts checks qwen3_tts_1_7b and returns qwen3_tts.
struct EngineRow {
  std::string_view engine;
  std::string_view catalogue_id;
};
// In the order "auto" prefers them.
constexpr std::array<EngineRow, 3> kEngines{{
    {"fish_s2_pro", "fish_s2_pro"},
    {"qwen3_tts", "qwen3_tts_1_7b"},
    {"kokoro", "kokoro_82m"},
}};

}  // namespace

std::expected<std::string, std::string> resolve_tts_engine(const std::filesystem::path& models,
                                                           std::string_view requested, const Machine& machine) {
  const std::string_view request = base::trim_white_space(requested);
  if (request.empty() || request == "auto") {
    // A row that is not offered, needs too much memory or is not installed is passed over
    // silently; the error comes only when no row is left.
    for (const auto& row : kEngines) {
      auto spec = find_local_model(row.catalogue_id, machine);
      if (spec && spec->min_ram_mb <= machine.total_ram_mb() && is_local_model_installed(models, *spec, machine.env)) {
        return std::string(row.engine);
      }
    }
    return std::unexpected(std::string(
        "No narration voice is installed yet. Download one in Settings → Local models — they run on your device, "
        "with no credits. The fast voice is 360 MB and works on any desktop."));
  }
  for (const auto& row : kEngines) {
    if (row.engine != request) continue;
    // The id comes from the table, so a failed lookup is taken to mean that the row is not offered
    // on this machine.
    if (!find_local_model(row.catalogue_id, machine)) {
      return std::unexpected(fmt::format(
          "That narration voice isn't available on this machine — its hardware floor isn't met, so it isn't offered "
          "here. {}",
          row.engine == "fish_s2_pro"
              ? "The studio voice needs an RTX 3090-class GPU (12 GB+ VRAM), or a 32 GB Apple Silicon Mac."
              : "Pick one of the voices listed in Settings → Local models."));
    }
    auto required = require_local_model(models, row.catalogue_id, machine);
    if (!required) return std::unexpected(std::move(required).error());
    return std::string(request);
  }
  return std::unexpected(
      fmt::format("Unknown narration voice \"{}\". Choose auto, fish_s2_pro, qwen3_tts, or kokoro.", request));
}

}  // namespace zelvane::local_ai
