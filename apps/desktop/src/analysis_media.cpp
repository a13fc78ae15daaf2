#include "zelvane/desktop/analysis_commands.h"

namespace zelvane::desktop {

// Until the media tools' frame decoding and the audio engine join this
// program, the decoding commands refuse files with this text.
const AnalysisMedia& program_analysis_media() {
  static const AnalysisMedia media{
      [](const std::string& path) -> std::expected<AnalysisProbe, std::string> {
        return std::unexpected("video decoding is not available: " + path);
      },
      [](const std::string& path, double) -> std::expected<AnalysisFrame, std::string> {
        return std::unexpected("video decoding is not available: " + path);
      },
      [](const std::string& path) -> std::expected<AnalysisAudio, std::string> {
        return std::unexpected("audio decoding is not available: " + path);
      },
      [](std::span<const std::string> paths, double) -> std::expected<std::vector<double>, std::string> {
        return std::unexpected("audio decoding is not available: " + (paths.empty() ? std::string() : paths[0]));
      },
  };
  return media;
}

}  // namespace zelvane::desktop
