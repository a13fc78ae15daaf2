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
// With `planar_input` (only where takes_planar_frames) the frames come as
// yuv420p in BT.709 video range ("-pix_fmt" "yuv420p" on the input) and go
// to the encoder unconverted, tagged as the RGBA road tags them.
[[nodiscard]] std::vector<std::string> build_video_encoder_args(const ExportConfig& config,
                                                                const std::string& target_path,
                                                                std::string_view encoder, bool planar_input = false);

// build_video_encoder_args with the encoder of chosen_video_encoder.
[[nodiscard]] std::vector<std::string> video_encoder_command(const ExportConfig& config, const std::string& target_path,
                                                             bool planar_input = false);

// Whether the encoder's output is what yuv420p frames give unconverted: 4:2:0
// BT.709 video range (no alpha, no HDR, libx264, libx265 or a hardware
// encoder) at even sides.
[[nodiscard]] bool takes_planar_frames(const ExportConfig& config, std::string_view encoder);

}  // namespace zelvane::export_pipeline
