/*
 * Builds the ffmpeg arguments that mix separated stems into one file, and the arguments of the
 * separation script. The stems come from a manifest or from a folder, in both cases in one fixed
 * order. That order numbers the ffmpeg inputs, and the filter graph addresses them by the same
 * numbers.
 */
#include <fmt/format.h>

#include <algorithm>

#include "zelvane/app_folders/app_folders.h"
#include "zelvane/desktop/audio/audio_ml.h"
#include "zelvane/process/path_text.h"

namespace zelvane::desktop {
namespace {

constexpr std::string_view kStemOrder[] = {"vocals", "drums", "bass", "other"};

}  // namespace

// Walks the fixed names because the manifest's map has no order of its own. Stems with other names
// are left out.
std::vector<StemInput> stems_from_manifest(const StemManifest& manifest) {
  std::vector<StemInput> out;
  for (std::string_view name : kStemOrder) {
    if (const auto it = manifest.stems.find(std::string(name)); it != manifest.stems.end()) {
      out.push_back({std::string(name), it->second});
    }
  }
  return out;
}

std::vector<StemInput> find_stem_files(const std::filesystem::path& folder) {
  std::vector<StemInput> out;
  for (std::string_view name : kStemOrder) {
    const auto path = folder / (std::string(name) + ".wav");
    std::error_code ec;
    // A missing or unreadable file is skipped without an error, so the result may be empty.
    if (std::filesystem::is_regular_file(path, ec)) out.push_back({std::string(name), process::path_text(path)});
  }
  return out;
}

// Needs at least one stem. Vocals at 0.5 and drums without a gain give
// "[0:a]volume=0.5000[s0];[1:a]volume=1.0000[s1];[s0][s1]amix=inputs=2:normalize=0[mix]".
std::string build_stem_mix_filter(const std::vector<StemInput>& stems, const std::map<std::string, float>& gains) {
  std::string graph;
  std::string labels;
  for (std::size_t i = 0; i < stems.size(); ++i) {
    const auto it = gains.find(stems[i].name);
    // A stem without a gain stays at full level, and a negative gain becomes silence.
    const float gain = it == gains.end() ? 1.0f : std::max(0.0f, it->second);
    if (i > 0) graph += ';';
    graph += fmt::format("[{}:a]volume={:.4f}[s{}]", i, gain, i);
    labels += fmt::format("[s{}]", i);
  }
  // normalize=0 keeps amix from scaling the inputs down, so the gains hold as given.
  return graph + ";" + labels + fmt::format("amix=inputs={}:normalize=0[mix]", stems.size());
}

std::vector<std::string> build_stem_mix_args(const std::vector<StemInput>& stems,
                                             const std::map<std::string, float>& gains, const std::string& output) {
  std::vector<std::string> args{"-hide_banner", "-y"};
  // Must follow the order used by the filter, where [0:a] means the first -i.
  for (const StemInput& s : stems) {
    args.push_back("-i");
    args.push_back(process::file_input_word(s.path));
  }
  args.insert(args.end(), {"-filter_complex", build_stem_mix_filter(stems, gains), "-map", "[mix]", output});
  return args;
}

std::vector<std::string> build_separation_args(const std::string& input, const std::string& model,
                                               const std::optional<std::string>& output_root) {
  std::vector<std::string> args{"separate", "--input", input, "--model", model};
  if (output_root) {
    args.push_back("--out");
    args.push_back(*output_root);
  }
  return args;
}

}  // namespace zelvane::desktop
