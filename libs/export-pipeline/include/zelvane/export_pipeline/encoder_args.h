#pragma once
// The command line of the export's video encoder: raw RGBA frames on standard
// input, one video stream written to the target path, no audio. The first
// element is "ffmpeg" for display only; the remaining ones are passed in order.

#include <string>
#include <string_view>
#include <vector>

#include "zelvane/export_pipeline/export_config.h"

namespace zelvane::export_pipeline {

// The shortest decimal that reads back to the same value, without ".0" for a
// whole number ("30", "0.5"); for the plain range of rates and speeds.
[[nodiscard]] std::string shortest_decimal(double value);

// n/d in the shortest round-trip decimal, no exponent, no ".0" ("30",
// "29.97002997002997"); "30" when either part is 0.
[[nodiscard]] std::string frame_rate_text(project_model::FrameRate fps);

// Never fails; what the encoder cannot honour is refused earlier by the
// settings check.
[[nodiscard]] std::vector<std::string> build_video_encoder_args(const ExportConfig& config,
                                                                const std::string& target_path,
                                                                std::string_view encoder);

// build_video_encoder_args with the encoder of chosen_video_encoder.
[[nodiscard]] std::vector<std::string> video_encoder_command(const ExportConfig& config,
                                                             const std::string& target_path);

}  // namespace zelvane::export_pipeline
