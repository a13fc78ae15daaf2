// The voice changer's presets, filter chains and command line.
#include "zelvane/audio_ml/audio_ml.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "zelvane/base/utf8.h"
#include "zelvane/process/path_text.h"

namespace zelvane::audio_ml {
namespace {

// A preset is described either by params, from which the chain is built on lookup, or by a
// finished chain. The chain is read only when params is empty.
struct Preset {
  std::string_view word;
  std::optional<VoiceChangerParams> params;
  std::string_view chain;
};

constexpr std::string_view kPhone = "highpass=f=300,lowpass=f=3400,acompressor=ratio=4:threshold=-18dB,volume=2";

// Words must be lower case here, because the lookup lowers the request and then compares exactly.
const Preset kPresets[] = {
    {"deep", VoiceChangerParams{-6.0f, -0.2f, true}, {}},
    {"monster", VoiceChangerParams{-6.0f, -0.2f, false}, {}},
    {"helium", VoiceChangerParams{9.0f, 0.15f, false}, {}},
    {"chipmunk", VoiceChangerParams{7.0f, 0.25f, false}, {}},
    {"robot", std::nullopt,
     "rubberband=pitch=1.0:formant=preserved,flanger=delay=2:depth=10:regen=60:width=100,aphaser=type=t:speed=1.5:"
     "decay=0.5"},
    {"phone", std::nullopt, kPhone},
    {"telephone", std::nullopt, kPhone},
};

}  // namespace

std::optional<std::string> lookup_voice_preset(std::string_view preset) {
  std::string word(base::trim_white_space(preset));
  // Only ASCII letters are lowered, so the result does not depend on the locale.
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const Preset& p : kPresets) {
    if (p.word != word) continue;
    if (p.params) return build_custom_voice_filter(*p.params);
    return std::string(p.chain);
  }
  return std::nullopt;
}

std::string build_custom_voice_filter(const VoiceChangerParams& params) {
  // Twelve semitones double the frequency: 12 gives 2.0, and -6 gives 0.707107.
  const float ratio = std::pow(2.0f, params.pitch_semitones / 12.0f);
  std::string chain =
      fmt::format("rubberband=pitch={:.6f}:formant={}", ratio, params.preserve_formant ? "preserved" : "shifted");
  // A tone within 0.01 of zero adds no equalizer. Beyond that, bass and treble move in opposite
  // directions: -0.2 gives bass 0.60 and treble -1.60. Clamping limits them to 3 and 8 dB either
  // way.
  if (std::abs(params.tone) > 0.01f) {
    const float t = std::clamp(params.tone, -1.0f, 1.0f);
    chain += fmt::format(",bass=g={:.2f}:f=120,treble=g={:.2f}:f=6000", -3.0f * t, 8.0f * t);
  }
  return chain;
}

std::expected<std::string, std::string> build_voice_changer_filter(const std::optional<std::string>& preset,
                                                                   const std::optional<VoiceChangerParams>& params) {
  // A preset that is not blank wins over params, and an unknown one is an error even when params
  // are given. A blank one counts as absent.
  if (preset) {
    const std::string_view word = base::trim_white_space(*preset);
    if (!word.empty()) {
      if (auto chain = lookup_voice_preset(word)) return *chain;
      return std::unexpected("Unknown voice-changer preset: " + std::string(word));
    }
  }
  if (params) return build_custom_voice_filter(*params);
  return std::unexpected(std::string("voice changer needs a preset or custom params"));
}

std::vector<std::string> build_voice_changer_command(const std::string& input, const std::string& output,
                                                     const std::string& chain) {
  // The input gets a "file:" prefix, so ffmpeg does not take a colon in its name for a protocol.
  // -y overwrites an existing output without asking.
  return {"-hide_banner", "-y", "-i", process::file_input_word(input), "-af", chain, output};
}

}  // namespace zelvane::audio_ml
