#pragma once
// Which narration engine an on-device narration request gets.
//
//   engine        catalogue row     offered
//   fish_s2_pro   fish_s2_pro       with an NVIDIA GPU of 12000 MiB or more
//   qwen3_tts     qwen3_tts_1_7b    never (no catalogue row carries it)
//   kokoro        kokoro_82m        always
//
// The request is trimmed. "" or "auto": the first engine of the table whose
// row is offered, meets its memory floor and is installed, else
//   "No narration voice is installed yet. Download one in Settings → Local
//   models — they run on your device, with no credits. The fast voice is 360
//   MB and works on any desktop."
// An engine name: the name when require_local_model passes (its message
// otherwise); a row not offered gives
//   "That narration voice isn't available on this machine — its hardware
//   floor isn't met, so it isn't offered here. " + "The studio voice needs an
//   RTX 3090-class GPU (12 GB+ VRAM), or a 32 GB Apple Silicon Mac." (fish_s2_pro)
//   or "Pick one of the voices listed in Settings → Local models." (the others).
// Anything else: "Unknown narration voice \"REQUEST\". Choose auto,
// fish_s2_pro, qwen3_tts, or kokoro."
// No state; blocks on the machine checks. Any thread.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "zelvane/local_ai/machine.h"

namespace zelvane::local_ai {

[[nodiscard]] std::expected<std::string, std::string> resolve_tts_engine(const std::filesystem::path& models,
                                                                         std::string_view requested,
                                                                         const Machine& machine);

}  // namespace zelvane::local_ai
