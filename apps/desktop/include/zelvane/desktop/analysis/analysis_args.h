#pragma once
// The argument records of the media-analysis commands, read from the raw JSON
// text of their "args" argument.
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

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::desktop {

// One frame sampled by the interface; its byte count is not checked against
// its size here (the analyses do that).
struct CvFrameArgs {
  std::vector<std::uint8_t> rgba;  // required
  std::uint32_t width = 0;         // required
  std::uint32_t height = 0;        // required
  double seconds = 0.0;            // required
};

// Array order: samples, sampleRate, duration, audioPath, mode, thresholdRatio,
// minSilenceSeconds, paddingSeconds. Every field may be absent; null counts as
// absent except for "samples".
struct AudioDetectSilenceArgs {
  std::vector<float> samples;
  std::optional<double> sample_rate;
  std::optional<double> duration;
  std::optional<std::string> audio_path;
  std::optional<std::string> mode;
  std::optional<double> threshold_ratio;
  std::optional<double> min_silence_seconds;
  std::optional<double> padding_seconds;
};

// Array order (exactly seven): samples, sampleRate, duration, audioPath,
// videoPath, visionFrames, mode. "mode" is required; null "samples" and
// "visionFrames" are errors.
struct SmartAutocutRangesArgs {
  std::vector<float> samples;
  std::optional<double> sample_rate;
  std::optional<double> duration;
  std::optional<std::string> audio_path;
  std::optional<std::string> video_path;
  std::vector<CvFrameArgs> vision_frames;
  std::string mode;
};

struct CvDetectSceneChangesArgs {
  std::vector<CvFrameArgs> frames;  // required
  std::optional<double> histogram_threshold;
  std::optional<double> ssim_threshold;
  std::optional<double> min_gap_seconds;
};

struct CvInferSubjectCropArgs {
  std::vector<CvFrameArgs> frames;     // required
  std::string target_aspect = "9:16";  // absent: "9:16"; null is an error
};

// "rgba", "width" and "height" may be absent but not null; "mediaPath" and
// "seconds" may be null.
struct CvDetectBackgroundArgs {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> media_path;
  std::optional<double> seconds;
};

struct MulticamSyncOffsetsArgs {
  std::vector<std::string> media_paths;  // required
  std::optional<double> max_lag_seconds;
};

// A frame list: a JSON array of CvFrameArgs in array order. Room for at most
// kCvFramesReservedAhead records is reserved before reading, whatever length
// the array has.
inline constexpr std::size_t kCvFramesReservedAhead = 26214;
[[nodiscard]] std::expected<std::vector<CvFrameArgs>, std::string> read_cv_frames(std::string_view text);

[[nodiscard]] std::expected<AudioDetectSilenceArgs, std::string> read_audio_detect_silence_args(std::string_view text);
[[nodiscard]] std::expected<SmartAutocutRangesArgs, std::string> read_smart_autocut_ranges_args(std::string_view text);
[[nodiscard]] std::expected<CvDetectSceneChangesArgs, std::string> read_cv_detect_scene_changes_args(
    std::string_view text);
[[nodiscard]] std::expected<CvInferSubjectCropArgs, std::string> read_cv_infer_subject_crop_args(std::string_view text);
[[nodiscard]] std::expected<CvDetectBackgroundArgs, std::string> read_cv_detect_background_args(std::string_view text);
[[nodiscard]] std::expected<MulticamSyncOffsetsArgs, std::string> read_multicam_sync_offsets_args(
    std::string_view text);

}  // namespace zelvane::desktop
