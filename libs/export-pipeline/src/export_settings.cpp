/*
 * Decides which software encoder a config asks for and whether that encoder can carry out the
 * config. resolve_video_codec turns the optional codec word, or else the HDR, alpha and format
 * settings, into an ffmpeg encoder name. validate_export_codec_config resolves the name itself and
 * checks HDR, alpha, rate control and size against it, returning the first broken rule as text.
 */
#include "zelvane/export_pipeline/export_settings.h"

#include <string_view>
#include <utility>

namespace zelvane::export_pipeline {

namespace {

struct CodecAlias {
  std::string_view word;
  std::string_view encoder;
};

// Words must be lower case, since the lookup lowers only the user's text. Hardware names map to
// their software encoder on purpose: pick_hw_encoder makes the hardware choice later, so asking
// for "h264_nvenc" does not pin that encoder.
constexpr CodecAlias kAliases[] = {
    {"h264", "libx264"},
    {"avc", "libx264"},
    {"libx264", "libx264"},
    {"h264_nvenc", "libx264"},
    {"h264_amf", "libx264"},
    {"h264_qsv", "libx264"},
    {"h264_videotoolbox", "libx264"},
    {"h265", "libx265"},
    {"hevc", "libx265"},
    {"libx265", "libx265"},
    {"hevc_nvenc", "libx265"},
    {"hevc_amf", "libx265"},
    {"hevc_qsv", "libx265"},
    {"hevc_videotoolbox", "libx265"},
    {"vp9", "libvpx-vp9"},
    {"libvpx-vp9", "libvpx-vp9"},
    {"av1", "libaom-av1"},
    {"libaom-av1", "libaom-av1"},
    {"prores", "prores_ks"},
    {"prores_ks", "prores_ks"},
    {"dnxhd", "dnxhd"},
    {"dnxhr", "dnxhd"},
};

std::string_view default_encoder(ExportFormat format) {
  switch (format) {
    case ExportFormat::Webm: return "libvpx-vp9";
    case ExportFormat::Gif: return "gif";
    case ExportFormat::Mov: return "prores_ks";
    case ExportFormat::Mp4:
    case ExportFormat::M4a: return "libx264";
  }
  return "libx264";
}

std::pair<std::uint32_t, std::uint32_t> size_ceiling(std::string_view encoder) {
  if (encoder == "libx265" || encoder == "prores_ks" || encoder == "libaom-av1" || encoder == "libvpx-vp9") {
    return {7680, 4320};
  }
  return {4096, 2304};
}

}  // namespace

// An explicit codec wins over everything else. Without one, HDR is considered before alpha, and
// the format's default comes last.
std::string resolve_video_codec(const ExportConfig& config) {
  if (!config.video_codec) {
    if (config.hdr != HdrMode::None) return "libx265";
    if (config.alpha) return config.format == ExportFormat::Webm ? "libvpx-vp9" : "prores_ks";
    return std::string(default_encoder(config.format));
  }
  std::string lower = *config.video_codec;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& alias : kAliases) {
    if (alias.word == lower) return std::string(alias.encoder);
  }
  // An unknown word is passed through in lower case as an encoder name, so validation and ffmpeg
  // see what was asked for.
  return lower;
}

std::expected<void, std::string> validate_export_codec_config(const ExportConfig& config) {
  const std::string encoder = resolve_video_codec(config);
  if (config.hdr != HdrMode::None) {
    if (encoder == "libx264") {
      return std::unexpected(
          std::string("HDR export is not supported with H.264/AVC (nonstandard); use HEVC/H.265 (video_codec: "
                      "\"hevc\")"));
    }
    if (encoder != "libx265") {
      return std::unexpected("HDR export requires the HEVC/H.265 encoder (libx265), but codec resolved to '" + encoder +
                             "'");
    }
    // Only libx265 gets this far, so the message can speak of HEVC alone.
    if (config.alpha) {
      return std::unexpected(std::string(
          "HDR and alpha cannot be combined: no HEVC pixel format carries both BT.2020 10-bit and an alpha channel"));
    }
  } else if (config.alpha && encoder != "prores_ks" && encoder != "libvpx-vp9") {
    return std::unexpected(
        "alpha export requires ProRes 4444 (video_codec: \"prores\") or VP9 (format: \"webm\"), but codec resolved "
        "to '" +
        encoder + "'");
  }
  // Checked in every rate control mode, not just Crf: 63 passes and 64 is refused.
  if (config.crf && *config.crf > 63) {
    return std::unexpected("crf " + std::to_string(*config.crf) + " out of range (max 63)");
  }
  // Only an explicit zero is refused. A missing bitrate is fine, because push_rate_control then
  // uses the quality preset.
  if (config.rate_control == RateControl::Bitrate && config.bitrate_kbps && *config.bitrate_kbps == 0) {
    return std::unexpected(std::string("rateControl \"bitrate\" requires a non-zero bitrateKbps"));
  }
  const auto [cw, ch] = size_ceiling(encoder);
  // The ceiling holds in either orientation. For libx264, 2160x3840 fails the first test on height
  // but passes the second; 4096x4096 fails both.
  const bool fits = (config.width <= cw && config.height <= ch) || (config.width <= ch && config.height <= cw);
  if (!fits) {
    return std::unexpected("resolution " + std::to_string(config.width) + "\u00d7" + std::to_string(config.height) +
                           " exceeds the " + encoder + " ceiling of " + std::to_string(cw) + "\u00d7" +
                           std::to_string(ch));
  }
  return {};
}

}  // namespace zelvane::export_pipeline
