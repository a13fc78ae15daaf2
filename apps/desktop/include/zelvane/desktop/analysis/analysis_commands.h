#pragma once
// The media-analysis commands: silences, scene cuts, subject crop, keying
// background, smart autocut ranges and multicam offsets. All synchronous and
// stateless: each reads "args" (analysis_args.h), decodes what it must on the
// calling thread and answers JSON:
//
//   audio_detect_silence, smart_autocut_ranges  [{"start":s,"end":e},...]
//   cv_detect_scene_changes   [{"time":"0:05","seconds":5.0,"description":"Scene cut (hist=0.53, ssim=0.41)","score":0.31}]
//   cv_infer_subject_crop     {"x":..,"y":..,"w":..,"h":..} or null
//   cv_detect_background      {"color":"#00FF00","tolerance":0.3,"method":"green_screen"} or null
//   multicam_sync_offsets     {"offsetsSeconds":[0.0,1.5]}
//
// Floats in the system's float form, a non-finite one as null. Rejections:
// the framework's argument texts for "args", "all frames must share
// width/height", "unsupported smart autocut mode: " + the mode as sent, and
// the decoders' own messages unchanged.
//
// The decoding services come in as an AnalysisMedia (the program's own in the
// routed bodies), so that every rule that does not need a real file is tested
// without one.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {

class CommandContext;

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

[[nodiscard]] CommandAnswer audio_detect_silence_with(CommandContext& context, const AnalysisMedia& media);
[[nodiscard]] CommandAnswer cv_detect_background_with(CommandContext& context, const AnalysisMedia& media);
[[nodiscard]] CommandAnswer smart_autocut_ranges_with(CommandContext& context, const AnalysisMedia& media);
[[nodiscard]] CommandAnswer multicam_sync_offsets_with(CommandContext& context, const AnalysisMedia& media);

// The routed bodies; those that decode use program_analysis_media().
CommandAnswer audio_detect_silence(CommandContext& context);
CommandAnswer cv_detect_scene_changes(CommandContext& context);
CommandAnswer cv_infer_subject_crop(CommandContext& context);
CommandAnswer cv_detect_background(CommandContext& context);
CommandAnswer smart_autocut_ranges(CommandContext& context);
CommandAnswer multicam_sync_offsets(CommandContext& context);

}  // namespace zelvane::desktop
