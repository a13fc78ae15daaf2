#pragma once
// The argument records of the media-analysis commands (the analyses' requests,
// zelvane/media_analysis/media_analysis.h), read from the raw JSON text of
// their "args" argument.
//
// Pixel and sample arrays never become a JSON tree: the record's text is
// scanned for its members, each "rgba" goes straight into bytes and each
// "samples" straight into floats by the SAX road of byte_array_arg.h, and
// only the small members are parsed and read by the project model's reading
// engine, whose rules and messages apply throughout: object or array form
// (fields in the order listed below), unknown keys ignored, a repeated key
// counting once with its last value, "missing field `rgba`", "invalid type:
// map, expected struct CvFrameArgs", "invalid length 3, expected struct
// CvFrameArgs with 4 elements", "invalid length 9, expected fewer elements in
// array". Numbers ("f64") take any JSON number.
//
// Pure; any thread.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/media_analysis/media_analysis.h"

namespace zelvane::desktop {

// A frame list: a JSON array of CvFrameArgs in array order. Room for at most
// kCvFramesReservedAhead records is reserved before reading, whatever length
// the array has.
inline constexpr std::size_t kCvFramesReservedAhead = 26214;
[[nodiscard]] std::expected<std::vector<media_analysis::CvFrameArgs>, std::string> read_cv_frames(
    std::string_view text);

[[nodiscard]] std::expected<media_analysis::AudioDetectSilenceArgs, std::string> read_audio_detect_silence_args(
    std::string_view text);
[[nodiscard]] std::expected<media_analysis::SmartAutocutRangesArgs, std::string> read_smart_autocut_ranges_args(
    std::string_view text);
[[nodiscard]] std::expected<media_analysis::CvDetectSceneChangesArgs, std::string> read_cv_detect_scene_changes_args(
    std::string_view text);
[[nodiscard]] std::expected<media_analysis::CvInferSubjectCropArgs, std::string> read_cv_infer_subject_crop_args(
    std::string_view text);
[[nodiscard]] std::expected<media_analysis::CvDetectBackgroundArgs, std::string> read_cv_detect_background_args(
    std::string_view text);
[[nodiscard]] std::expected<media_analysis::MulticamSyncOffsetsArgs, std::string> read_multicam_sync_offsets_args(
    std::string_view text);

}  // namespace zelvane::desktop
