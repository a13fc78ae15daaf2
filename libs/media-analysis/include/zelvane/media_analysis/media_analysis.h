#pragma once
// The analyses of media: silences, scene cuts, subject crop, keying
// background, smart autocut ranges and multicam offsets, each run from one
// request over the decoding services it needs.
//
//   requests       what the caller asks (the commands read them from their
//                  "args"); arrays of pixels and samples come as they are.
//   AnalysisMedia  the decoders: probe, one frame, frames in one pass, whole
//                  audio, streamed audio, multicam comparison. The program's
//                  own are program_analysis_media(); tests give stand-ins, so
//                  every rule that needs no real file is tested without one.
//   analyses       one call per request; the decoders' messages come back
//                  unchanged, with "all frames must share width/height" and
//                  "unsupported smart autocut mode: " + the mode as sent.
//
// Stateless; any thread (the program's decoders share their caches safely).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zelvane/audio_analysis/silence_detection.h"
#include "zelvane/cv_analysis/person_segmentation.h"
#include "zelvane/cv_analysis/scene_detection.h"
#include "zelvane/cv_analysis/subject_detection.h"

namespace zelvane::media_analysis {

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

struct AnalysisProbe {
  double duration = 0.0;  // 0 when unknown
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Decoded RGBA pixels, shared with the decoder's cache and not changed.
struct AnalysisFrame {
  std::shared_ptr<const void> owner;
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct AnalysisAudio {
  std::vector<float> samples;  // mono
  double sample_rate = 0.0;
  double duration = 0.0;
};

// Receives the frame for seconds[position]: once per time, in any order; the
// pixels need only last for the call.
using AnalysisFrameSink = std::function<void(std::size_t position, std::expected<AnalysisFrame, std::string> frame)>;

struct AnalysisAudioStream {
  double sample_rate = 0.0;
  double duration = 0.0;
};

struct AnalysisMedia {
  std::function<std::expected<AnalysisProbe, std::string>(const std::string& path)> probe_video;
  std::function<std::expected<AnalysisFrame, std::string>(const std::string& path, double seconds)> decode_frame;
  // The frames decode_frame gives at several times, read in one pass.
  std::function<void(const std::string& path, std::span<const double> seconds, const AnalysisFrameSink& deliver)>
      decode_frames;
  std::function<std::expected<AnalysisAudio, std::string>(const std::string& path)> decode_audio;
  // The samples decode_audio gives, handed to `take` in pieces as they are decoded.
  std::function<std::expected<AnalysisAudioStream, std::string>(
      const std::string& path, const std::function<void(std::span<const float> samples)>& take)>
      stream_audio;
  std::function<std::expected<std::vector<double>, std::string>(std::span<const std::string> paths,
                                                                double max_lag_seconds)>
      multicam_sync;
};

// The program's decoders: the media tools' probe, frame cache and one-pass
// frame sampling, the audio engine's decoder and multicam comparison.
[[nodiscard]] const AnalysisMedia& program_analysis_media();

// Samples given: measured as they are; else the audio file's, measured as it
// streams in (never held whole); else none. mode "speech_pauses" (only that
// exact word) takes the speech-pause parameters, any other the given ones over
// the defaults.
[[nodiscard]] std::expected<std::vector<audio_analysis::TimeRange>, std::string> detect_silences(
    const AudioDetectSilenceArgs& request, const AnalysisMedia& media);
// No frames: none.
[[nodiscard]] std::expected<std::vector<cv_analysis::SceneChange>, std::string> detect_scene_changes(
    const CvDetectSceneChangesArgs& request);
// No frames, or no subject: none.
[[nodiscard]] std::expected<std::optional<cv_analysis::CropRect>, std::string> infer_subject_crop(
    const CvInferSubjectCropArgs& request);
// From the pixels given, else from the media's frame at `seconds` (0 when
// absent), else none.
[[nodiscard]] std::expected<std::optional<cv_analysis::BackgroundGuess>, std::string> detect_background(
    const CvDetectBackgroundArgs& request, const AnalysisMedia& media);
// The duration: given, else the video's, else the audio's. Vision frames:
// given, else sampled from the video every 1.5 s (at most 48), reduced for
// comparison. Samples: given, else the audio's, else the video's sound. No
// duration, or an audio mode without samples: no ranges. The request's arrays
// are moved out.
[[nodiscard]] std::expected<std::vector<audio_analysis::TimeRange>, std::string> smart_autocut_ranges(
    SmartAutocutRangesArgs& request, const AnalysisMedia& media);
// One path: [0] without opening it; several: the media's comparison (max lag
// 5 s when absent); none: empty.
[[nodiscard]] std::expected<std::vector<double>, std::string> multicam_offsets(const MulticamSyncOffsetsArgs& request,
                                                                               const AnalysisMedia& media);

}  // namespace zelvane::media_analysis
