// ExportConfig on the reading engine, and ExportError's message texts.

#include "zelvane/export_pipeline/export_config.h"

#include "zelvane/export_pipeline/export_config_codec.h"

#include <array>
#include <span>

#include "zelvane/project_model/buffered_value.h"
#include "zelvane/project_model/record_codecs.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::project_model {

namespace {
// enum_words hands these lists out as bare words, so only a word's position links it to an
// enumerator. Keep each list in the order of its enum; a word inserted in the middle shifts all
// those after it.
constexpr std::array<std::string_view, 5> kFormatWords = {"mp4", "webm", "gif", "m4a", "mov"};
constexpr std::array<std::string_view, 4> kQualityWords = {"low", "medium", "high", "very_high"};
constexpr std::array<std::string_view, 3> kRateWords = {"quality", "bitrate", "crf"};
constexpr std::array<std::string_view, 3> kHdrWords = {"none", "hlg", "hdr10"};
}  // namespace

template <>
std::span<const std::string_view> enum_words<export_pipeline::ExportFormat>() {
  return kFormatWords;
}
template <>
std::span<const std::string_view> enum_words<export_pipeline::ExportQuality>() {
  return kQualityWords;
}
template <>
std::span<const std::string_view> enum_words<export_pipeline::RateControl>() {
  return kRateWords;
}
template <>
std::span<const std::string_view> enum_words<export_pipeline::HdrMode>() {
  return kHdrWords;
}

}  // namespace zelvane::project_model

namespace zelvane::export_pipeline {

namespace pm = project_model;
using pm::Presence;

namespace {

// Declaration order: the array form's order and the order keys are written.
constexpr pm::Field<ExportConfig> kConfigFields[] = {
    pm::field<&ExportConfig::width>("width", Presence::Required),
    pm::field<&ExportConfig::height>("height", Presence::Required),
    pm::field<&ExportConfig::fps>("fps", Presence::Required),
    pm::field<&ExportConfig::format>("format", Presence::Required),
    pm::field<&ExportConfig::quality>("quality", Presence::Required),
    pm::field<&ExportConfig::video_codec>("videoCodec", Presence::OptionalWrittenNull),
    pm::field<&ExportConfig::export_with_audio>("exportWithAudio", Presence::Defaulted),
    pm::field<&ExportConfig::audio_wav_path>("audioWavPath", Presence::OptionalWrittenNull),
    pm::field<&ExportConfig::hdr>("hdr", Presence::Defaulted),
    pm::field<&ExportConfig::master_display>("masterDisplay", Presence::OptionalWrittenNull),
    pm::field<&ExportConfig::max_cll>("maxCll", Presence::OptionalWrittenNull),
    pm::field<&ExportConfig::max_fall>("maxFall", Presence::OptionalWrittenNull),
    pm::field<&ExportConfig::alpha>("alpha", Presence::Defaulted),
    pm::field<&ExportConfig::rate_control>("rateControl", Presence::Defaulted),
    pm::field<&ExportConfig::bitrate_kbps>("bitrateKbps", Presence::OptionalWrittenNull),
    pm::field<&ExportConfig::crf>("crf", Presence::OptionalWrittenNull),
    pm::field<&ExportConfig::maxrate_kbps>("maxrateKbps", Presence::OptionalWrittenNull),
    pm::field<&ExportConfig::bufsize_kbps>("bufsizeKbps", Presence::OptionalWrittenNull),
};
// The one description behind every read and write of an ExportConfig in this file. A new struct
// member stays out of the JSON until it has an entry in kConfigFields.
constexpr pm::RecordDesc<ExportConfig> kConfigDesc{"ExportConfig", kConfigFields};

}  // namespace

}  // namespace zelvane::export_pipeline

namespace zelvane::project_model {

using export_pipeline::ExportConfig;
using export_pipeline::kConfigDesc;

// Both overloads use the same description, so a config nested in another record follows the same
// field rules as one read by read_export_config or parse_export_config.
bool Codec<ExportConfig>::read(ExportConfig& out, const JsonView& src, ReadContext& ctx) {
  return read_record(kConfigDesc, out, src, ctx);
}
bool Codec<ExportConfig>::read(ExportConfig& out, const BufferedView& src, ReadContext& ctx) {
  return read_record(kConfigDesc, out, src, ctx);
}
JsonValue Codec<ExportConfig>::write(const ExportConfig& record) { return write_record(kConfigDesc, record); }
// Here the caller chooses the key order, whereas append_export_config_text fixes it to declaration
// order.
void Codec<ExportConfig>::write_text(const ExportConfig& record, std::string& out, KeyOrder order) {
  write_record_text(kConfigDesc, record, out, order);
}

}  // namespace zelvane::project_model

namespace zelvane::export_pipeline {

std::string_view format_word(ExportFormat format) { return pm::to_word(format); }
// The JSON word doubles as the file extension, without a leading dot. Changing an entry in
// kFormatWords therefore changes both the stored configs and the names of exported files.
std::string_view format_extension(ExportFormat format) { return pm::to_word(format); }

// Reads an already parsed JSON value. On failure the partly filled config is dropped and the
// reader's message is moved out of the context as the error.
std::expected<ExportConfig, std::string> read_export_config(const pm::JsonValue& value) {
  pm::ReadContext ctx;
  ExportConfig config;
  if (!pm::read_record(kConfigDesc, config, pm::JsonView(value), ctx)) return std::unexpected(std::move(ctx.error));
  return config;
}

// Works in two stages: the text is parsed into a buffered tree, then the record is read from a
// view of that tree. Either stage can fail, and both report through the same error string. The
// tree is kept in a local because the view refers to it during the read.
std::expected<ExportConfig, std::string> parse_export_config(std::string_view text) {
  auto buffered = pm::BufferedValue::parse_text(text);
  if (!buffered) return std::unexpected(std::move(buffered.error()));
  pm::ReadContext ctx;
  // Tells the reader that its source is the buffered form; read_export_config leaves this flag at
  // its default.
  ctx.buffered = true;
  ExportConfig config;
  if (!pm::read_record(kConfigDesc, config, pm::BufferedView(*buffered), ctx)) {
    return std::unexpected(std::move(ctx.error));
  }
  return config;
}

pm::JsonValue export_config_value(const ExportConfig& config) { return pm::write_record(kConfigDesc, config); }

// The output string is passed on without being cleared here, and keys follow the order of
// kConfigFields.
void append_export_config_text(const ExportConfig& config, std::string& out) {
  pm::write_record_text(kConfigDesc, config, out, pm::KeyOrder::Declaration);
}

// Which members matter depends on the kind. Most messages append text, FrameSizeMismatch uses the
// two byte counts instead, and InvalidFrameRate and Cancelled use neither, so a text set on those
// is not shown.
std::string ExportError::message() const {
  switch (kind) {
    case Kind::SceneNotFound: return "scene not found: " + text;
    case Kind::InvalidFrameRate: return "invalid frame rate";
    case Kind::Io: return "io error: " + text;
    case Kind::Ffmpeg: return "ffmpeg error: " + text;
    case Kind::FrameSizeMismatch:
      // For a 1920x1080 rgba frame cut short by one row this reads "expected 8294400 bytes, got
      // 8286720".
      return "frame size mismatch: expected " + std::to_string(expected) + " bytes, got " + std::to_string(received);
    case Kind::Cancelled: return "export cancelled";
    case Kind::AudioNotFound: return "audio file not found: " + text;
    case Kind::Unsupported: return "unsupported export configuration: " + text;
    case Kind::Compositor: return "compositor error: " + text;
  }
  // Reached only for a kind outside the listed cases. The switch has no default label, which lets
  // compilers warn when a new enumerator lacks a message.
  return text;
}

}  // namespace zelvane::export_pipeline
