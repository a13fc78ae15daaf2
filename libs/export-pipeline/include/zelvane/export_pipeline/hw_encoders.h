#pragma once
// Which hardware H.264 / HEVC encoder replaces libx264 / libx265.
//
// Once per process ffmpeg lists its encoders ("-hide_banner -encoders"); each
// listed hardware candidate then gets a one-frame trial encode of a lavfi
// colour source into the null muxer, bounded in time. Only a candidate whose
// trial exits 0 is available: a build that lists an encoder the machine's GPU
// or driver cannot run falls back to the software encoder instead of failing
// the export. A failed listing leaves the set empty (software everywhere);
// neither is retried in the process.
//
// Thread-safe: the set is filled under a once-only initialiser and then only
// read.

#include <set>
#include <string>
#include <string_view>

#include "zelvane/export_pipeline/export_config.h"

namespace zelvane::export_pipeline {

struct EncoderChoice {
  std::string encoder;
  bool hardware = false;
  bool operator==(const EncoderChoice&) const = default;
};

using EncoderSet = std::set<std::string, std::less<>>;

// The encoder names of an "-encoders" listing (lines of the capability
// column, the name and its description; legend and header lines give nothing).
[[nodiscard]] EncoderSet parse_encoder_listing(std::string_view listing);

// The arguments (after the program) of one candidate's trial encode.
[[nodiscard]] std::vector<std::string> encoder_trial_args(std::string_view encoder);

// A fresh probe with the given ffmpeg program: the listing, then a trial of
// each listed hardware candidate. Not cached.
[[nodiscard]] EncoderSet probe_encoders_with(const std::string& program);

// The process-wide set, probed on first use with the ffmpeg of
// resolve_tool_path("FFMPEG_PATH", "ffmpeg").
[[nodiscard]] const EncoderSet& probe_hw_encoders();
[[nodiscard]] bool is_encoder_available(std::string_view encoder);

// True exactly for the eight hardware names this system knows.
[[nodiscard]] bool is_hardware_encoder(std::string_view encoder);

// libx264 / libx265: the first available candidate of the family, in the
// fixed order nvenc, amf, qsv, videotoolbox; else the software name. Every
// other name comes back unchanged.
[[nodiscard]] EncoderChoice pick_hw_encoder_from(const EncoderSet& available, std::string_view software);
[[nodiscard]] EncoderChoice pick_hw_encoder(std::string_view software);
[[nodiscard]] EncoderChoice chosen_video_encoder(const ExportConfig& config);

}  // namespace zelvane::export_pipeline
