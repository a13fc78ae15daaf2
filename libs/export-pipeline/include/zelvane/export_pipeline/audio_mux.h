#pragma once
// The audio mux pass: the interface's WAV file joined to the encoded video.
//
// When an export has audio to mux (ExportConfig::has_audio_to_mux), the encoder
// writes a temporary video first; this pass copies its video stream unchanged,
// encodes the WAV for the container and writes the export's final file, then
// deletes the temporary video. Without audio it does nothing.
//
// Messages: "audio file not found: " + path (the WAV cannot be queried or
// opened for reading; the temporary video stays), "ffmpeg error: failed to spawn ffmpeg mux: " +
// reason, "ffmpeg error: ffmpeg audio mux failed: " + ffmpeg's trimmed stderr
// (the temporary video and any partial output stay). No time limit, no
// cancellation. Blocks its caller; any thread.

#include <expected>

#include "zelvane/export_pipeline/export_config.h"
#include "zelvane/export_pipeline/output_files.h"

namespace zelvane::export_pipeline {

// The check of the mux that needs no video: with audio to mux, the WAV can be
// queried and opened for reading, else "audio file not found: " + path; without
// audio, success. Runs no process and reads no byte.
[[nodiscard]] std::expected<void, ExportError> check_export_audio(const ExportConfig& config);

// Whether the format's container holds an audio stream: every one but gif.
[[nodiscard]] bool format_takes_audio(ExportFormat format);

// The check of the mux that needs no frame, for a container that holds no
// audio: with audio to mux, ffmpeg is asked to copy the WAV alone into that
// container (nothing is written) and its refusal is the mux's, "ffmpeg audio
// mux failed: " + its trimmed stderr ("failed to spawn ffmpeg mux: " + reason
// when it cannot start); should it take the audio, success. Without audio, or
// for a container that holds audio, success with nothing run.
[[nodiscard]] std::expected<void, ExportError> check_audio_container(const ExportConfig& config);

// Runs `commands.mux` (when there is one) with the ffmpeg of
// resolve_tool_path("FFMPEG_PATH", "ffmpeg").
[[nodiscard]] std::expected<void, ExportError> mux_export_audio(const ExportConfig& config,
                                                                const ExportCommands& commands);

}  // namespace zelvane::export_pipeline
