#pragma once
// The codec map and the settings check applied before any frame is rendered.
// Only software encoder names come out of here; the hardware choice
// (hw_encoders.h) may replace libx264 / libx265 afterwards. Pure; any thread.

#include <expected>
#include <string>

#include "zelvane/export_pipeline/export_config.h"

namespace zelvane::export_pipeline {

// The ffmpeg software encoder for the settings. A given videoCodec wins over
// hdr, alpha and format; unknown words pass through lower-cased (A-Z only).
[[nodiscard]] std::string resolve_video_codec(const ExportConfig& config);

// Success, or the refusal's reason without the "unsupported export
// configuration: " prefix (the first failing check only).
[[nodiscard]] std::expected<void, std::string> validate_export_codec_config(const ExportConfig& config);

}  // namespace zelvane::export_pipeline
