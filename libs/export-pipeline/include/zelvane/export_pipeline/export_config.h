#pragma once
// The settings of one export (ExportConfig, as the interface sends it) and the
// error type of an export run (ExportError), with its fixed message forms.
//
// ExportConfig is read by the project model's reading engine; reading from
// text sees a key given twice ("duplicate field"). width, height, fps, format
// and quality are required; the rest take their defaults when absent.
//
// Pure; any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "zelvane/project_model/json_fwd.h"
#include "zelvane/project_model/settings.h"

namespace zelvane::export_pipeline {

enum class ExportFormat : std::uint8_t { Mp4, Webm, Gif, M4a, Mov };
enum class ExportQuality : std::uint8_t { Low, Medium, High, VeryHigh };
enum class RateControl : std::uint8_t { Quality, Bitrate, Crf };
enum class HdrMode : std::uint8_t { None, Hlg, Hdr10 };

[[nodiscard]] std::string_view format_word(ExportFormat format);
// The container's file extension ("mp4", "webm", "gif", "m4a", "mov").
[[nodiscard]] std::string_view format_extension(ExportFormat format);

struct ExportConfig {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  project_model::FrameRate fps;
  ExportFormat format = ExportFormat::Mp4;
  ExportQuality quality = ExportQuality::High;
  std::optional<std::string> video_codec;
  bool alpha = false;
  RateControl rate_control = RateControl::Quality;
  std::optional<std::uint32_t> crf;
  std::optional<std::uint32_t> bitrate_kbps;
  std::optional<std::uint32_t> maxrate_kbps;
  std::optional<std::uint32_t> bufsize_kbps;
  HdrMode hdr = HdrMode::None;
  std::optional<std::string> master_display;
  std::optional<std::uint32_t> max_cll;
  std::optional<std::uint32_t> max_fall;
  bool export_with_audio = false;
  std::optional<std::string> audio_wav_path;

  // exportWithAudio set and an audio path given (an empty one counts).
  [[nodiscard]] bool has_audio_to_mux() const { return export_with_audio && audio_wav_path.has_value(); }
};

[[nodiscard]] std::expected<ExportConfig, std::string> read_export_config(const project_model::JsonValue& value);
[[nodiscard]] std::expected<ExportConfig, std::string> parse_export_config(std::string_view text);
// Every key, absent optionals as null.
[[nodiscard]] project_model::JsonValue export_config_value(const ExportConfig& config);
void append_export_config_text(const ExportConfig& config, std::string& out);

// The failure of an export run. Each kind has one message text.
struct ExportError {
  enum class Kind : std::uint8_t {
    SceneNotFound,  // text: scene id
    InvalidFrameRate,
    Io,                 // text
    Ffmpeg,             // text
    FrameSizeMismatch,  // expected, received
    Cancelled,
    AudioNotFound,  // text: path
    Unsupported,    // text: reason
    Compositor,     // text
  };
  Kind kind = Kind::Io;
  std::string text;
  std::uint64_t expected = 0;
  std::uint64_t received = 0;

  [[nodiscard]] std::string message() const;

  static ExportError scene_not_found(std::string id) { return {Kind::SceneNotFound, std::move(id)}; }
  static ExportError invalid_frame_rate() { return {Kind::InvalidFrameRate, {}}; }
  static ExportError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static ExportError ffmpeg(std::string text) { return {Kind::Ffmpeg, std::move(text)}; }
  static ExportError frame_size_mismatch(std::uint64_t expected, std::uint64_t received) {
    return {Kind::FrameSizeMismatch, {}, expected, received};
  }
  static ExportError cancelled() { return {Kind::Cancelled, {}}; }
  static ExportError audio_not_found(std::string path) { return {Kind::AudioNotFound, std::move(path)}; }
  static ExportError unsupported(std::string reason) { return {Kind::Unsupported, std::move(reason)}; }
  static ExportError compositor(std::string text) { return {Kind::Compositor, std::move(text)}; }
};

}  // namespace zelvane::export_pipeline
