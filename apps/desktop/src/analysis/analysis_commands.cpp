#include "zelvane/desktop/analysis/analysis_commands.h"

#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

#include "zelvane/audio_analysis/silence_detection.h"
#include "zelvane/cv_analysis/person_segmentation.h"
#include "zelvane/cv_analysis/scene_detection.h"
#include "zelvane/cv_analysis/subject_detection.h"
#include "zelvane/desktop/analysis/analysis_args.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/router/record_text.h"
#include "zelvane/smart_autocut/smart_autocut.h"

namespace zelvane::desktop {
namespace {

namespace pm = project_model;
using audio_analysis::TimeRange;

constexpr std::string_view kAnalysisArgsKey = "args";
constexpr std::size_t kAutocutSampledFrames = 48;
constexpr double kAutocutFrameStep = 1.5;
constexpr double kDefaultMaxLagSeconds = 5.0;

CommandAnswer ranges_answer(std::span<const TimeRange> ranges) {
  return CommandAnswer::json(audio_analysis::time_ranges_json(ranges));
}

// The frames' pixels end to end, after checking that they share one size.
struct JoinedFrames {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::expected<JoinedFrames, std::string> join_frames(std::span<const CvFrameArgs> frames) {
  JoinedFrames out{{}, frames.front().width, frames.front().height};
  std::size_t total = 0;
  for (const auto& f : frames) {
    if (f.width != out.width || f.height != out.height) return std::unexpected("all frames must share width/height");
    total += f.rgba.size();
  }
  out.pixels.reserve(total);
  for (const auto& f : frames) out.pixels.insert(out.pixels.end(), f.rgba.begin(), f.rgba.end());
  return out;
}

// ---------------------------------------------------------------------------
// Answers

using pm::Field;
using pm::field;
using pm::Presence;
using pm::RecordDesc;

constexpr Field<cv_analysis::CropRect> kCropAnswerFields[] = {
    field<&cv_analysis::CropRect::x>("x", Presence::Required),
    field<&cv_analysis::CropRect::y>("y", Presence::Required),
    field<&cv_analysis::CropRect::w>("w", Presence::Required),
    field<&cv_analysis::CropRect::h>("h", Presence::Required),
};
constexpr RecordDesc<cv_analysis::CropRect> kCropAnswerDesc{"CropRect", kCropAnswerFields};

constexpr Field<cv_analysis::SceneChange> kSceneChangeAnswerFields[] = {
    field<&cv_analysis::SceneChange::time>("time", Presence::Required),
    field<&cv_analysis::SceneChange::seconds>("seconds", Presence::Required),
    field<&cv_analysis::SceneChange::description>("description", Presence::Required),
    field<&cv_analysis::SceneChange::score>("score", Presence::Required),
};
constexpr RecordDesc<cv_analysis::SceneChange> kSceneChangeAnswerDesc{"SceneChange", kSceneChangeAnswerFields};
using SceneChangesCodec =
    pm::ListCodec<cv_analysis::SceneChange, pm::RecordCodec<cv_analysis::SceneChange, kSceneChangeAnswerDesc>>;

using MethodCodec = WordTextCodec<&cv_analysis::background_method_word>;
constexpr Field<cv_analysis::BackgroundGuess> kBackgroundAnswerFields[] = {
    field<&cv_analysis::BackgroundGuess::color>("color", Presence::Required),
    field<&cv_analysis::BackgroundGuess::tolerance>("tolerance", Presence::Required),
    field<&cv_analysis::BackgroundGuess::method, MethodCodec>("method", Presence::Required),
};
constexpr RecordDesc<cv_analysis::BackgroundGuess> kBackgroundAnswerDesc{"BackgroundGuess", kBackgroundAnswerFields};

struct MulticamAnswer {
  std::vector<double> offsets_seconds;
};
constexpr Field<MulticamAnswer> kMulticamAnswerFields[] = {
    field<&MulticamAnswer::offsets_seconds>("offsetsSeconds", Presence::Required)};
constexpr RecordDesc<MulticamAnswer> kMulticamAnswerDesc{"MulticamAnswer", kMulticamAnswerFields};

// ---------------------------------------------------------------------------
// Smart autocut's inputs, gathered in steps

struct AutocutInputs {
  double duration = 0.0;
  // Audio decoded for the duration, kept for the silence pass, which would
  // decode the same file.
  std::optional<AnalysisAudio> audio;
  smart_autocut::AutocutSceneParams scene;
  std::vector<smart_autocut::AutocutFrame> frames;
  std::vector<float> samples;
  double rate = 0.0;
};

// The duration: given, else the video's, else the audio's.
std::expected<void, std::string> autocut_duration(const SmartAutocutRangesArgs& args, const AnalysisMedia& media,
                                                  AutocutInputs& in) {
  in.duration = args.duration.value_or(0.0);
  if (in.duration > 0.0) return {};
  if (args.video_path) {
    auto probe = media.probe_video(*args.video_path);
    if (!probe) return std::unexpected(std::move(probe).error());
    in.duration = probe->duration;
  } else if (args.audio_path) {
    auto decoded = media.decode_audio(*args.audio_path);
    if (!decoded) return std::unexpected(std::move(decoded).error());
    in.duration = decoded->duration;
    in.audio = std::move(*decoded);
  }
  return {};
}

// Frames every kAutocutFrameStep seconds of the video (at most
// kAutocutSampledFrames), reduced for comparison. A frame that fails keeps no
// pixels (the per-frame pass); the scene's size is that of the last frame in
// time order that decoded, else the video's.
void sample_video_frames(const std::string& video_path, const AnalysisProbe& probe, double span,
                         const AnalysisMedia& media, AutocutInputs& in) {
  std::vector<double> times;
  for (std::size_t i = 0; i < kAutocutSampledFrames; ++i) {
    const double t = static_cast<double>(i) * kAutocutFrameStep;
    if (!(t < span)) break;
    times.push_back(t);
  }
  in.frames.resize(times.size());
  for (std::size_t i = 0; i < times.size(); ++i) in.frames[i].seconds = times[i];
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes(times.size());
  const auto take = [&](std::size_t i, std::expected<AnalysisFrame, std::string> frame) {
    if (!frame) return;
    auto reduced = smart_autocut::reduce_for_comparison(frame->rgba, frame->width, frame->height);
    sizes[i] = {reduced.width, reduced.height};
    in.frames[i].rgba = std::move(reduced.rgba);
  };
  media.decode_frames(video_path, times, take);
  in.scene.width = probe.width;
  in.scene.height = probe.height;
  for (std::size_t i = 0; i < in.frames.size(); ++i) {
    if (in.frames[i].rgba) std::tie(in.scene.width, in.scene.height) = sizes[i];
  }
}

// The vision pass's frames: those given, else frames sampled from the video.
std::expected<void, std::string> autocut_frames(SmartAutocutRangesArgs& args, const AnalysisMedia& media,
                                                AutocutInputs& in) {
  if (!args.vision_frames.empty()) {
    in.scene.width = args.vision_frames.front().width;
    in.scene.height = args.vision_frames.front().height;
    in.frames.reserve(args.vision_frames.size());
    for (auto& f : args.vision_frames) in.frames.push_back({std::move(f.rgba), f.seconds});
    return {};
  }
  if (!args.video_path) return {};
  auto probe = media.probe_video(*args.video_path);
  if (!probe) return std::unexpected(std::move(probe).error());
  const double span = std::max(in.duration, probe->duration);
  if (span > 0.0) sample_video_frames(*args.video_path, *probe, span, media, in);
  return {};
}

// The audio pass's samples when none were given: the audio's, else the
// video's sound (the duration taken from it when still unknown).
std::expected<void, std::string> autocut_samples(const SmartAutocutRangesArgs& args, const AnalysisMedia& media,
                                                 AutocutInputs& in) {
  in.rate = 0.0;
  const std::optional<std::string>& path = args.audio_path ? args.audio_path : args.video_path;
  if (!path) return {};
  if (!in.audio) {
    auto decoded = media.decode_audio(*path);
    if (!decoded) return std::unexpected(std::move(decoded).error());
    in.audio = std::move(*decoded);
  }
  in.samples = std::move(in.audio->samples);
  in.rate = in.audio->sample_rate;
  if (!(in.duration > 0.0)) in.duration = in.audio->duration;
  return {};
}

}  // namespace

CommandAnswer audio_detect_silence_with(CommandContext& context, const AnalysisMedia& media) {
  auto args = text_arg<&read_audio_detect_silence_args>(context, kAnalysisArgsKey);
  if (!args) return CommandAnswer::rejected(std::move(args).error());

  // Only the exact word; smart autocut reads its mode words more loosely.
  audio_analysis::SilenceParams params = audio_analysis::kSpeechPausesParams;
  if (args->mode != "speech_pauses") {
    params = {args->threshold_ratio.value_or(audio_analysis::kDefaultSilenceParams.threshold_ratio),
              args->min_silence_seconds.value_or(audio_analysis::kDefaultSilenceParams.min_silence_seconds),
              args->padding_seconds.value_or(audio_analysis::kDefaultSilenceParams.padding_seconds)};
  }
  if (!args->samples.empty()) {
    return ranges_answer(audio_analysis::detect_silence(args->samples, args->sample_rate.value_or(0.0),
                                                        args->duration.value_or(0.0), params));
  }
  if (!args->audio_path) return ranges_answer({});
  // A decoded file is measured as it streams in; its samples are never held whole.
  audio_analysis::SilenceMeter meter;
  auto audio = media.stream_audio(*args->audio_path, [&](std::span<const float> piece) { meter.add(piece); });
  if (!audio) return CommandAnswer::rejected(std::move(audio).error());
  if (meter.sample_count() == 0) return ranges_answer({});
  return ranges_answer(
      audio_analysis::detect_silence_in_windows(meter.windows(), audio->sample_rate, audio->duration, params));
}

CommandAnswer cv_detect_scene_changes(CommandContext& context) {
  auto args = text_arg<&read_cv_detect_scene_changes_args>(context, kAnalysisArgsKey);
  if (!args) return CommandAnswer::rejected(std::move(args).error());
  if (args->frames.empty()) return CommandAnswer::json("[]");
  auto joined = join_frames(args->frames);
  if (!joined) return CommandAnswer::rejected(std::move(joined).error());
  std::vector<double> seconds;
  seconds.reserve(args->frames.size());
  for (const auto& f : args->frames) seconds.push_back(f.seconds);
  const cv_analysis::SceneThresholds defaults;
  const cv_analysis::SceneThresholds thresholds{args->histogram_threshold.value_or(defaults.histogram),
                                                args->ssim_threshold.value_or(defaults.ssim),
                                                args->min_gap_seconds.value_or(defaults.min_gap_seconds)};
  const auto cuts =
      cv_analysis::detect_scene_changes(joined->pixels, joined->width, joined->height, seconds, thresholds);
  return CommandAnswer::json(codec_text<SceneChangesCodec>(cuts));
}

CommandAnswer cv_infer_subject_crop(CommandContext& context) {
  auto args = text_arg<&read_cv_infer_subject_crop_args>(context, kAnalysisArgsKey);
  if (!args) return CommandAnswer::rejected(std::move(args).error());
  if (args->frames.empty()) return CommandAnswer::json("null");
  auto joined = join_frames(args->frames);
  if (!joined) return CommandAnswer::rejected(std::move(joined).error());
  const auto crop = cv_analysis::infer_subject_crop(joined->pixels, joined->width, joined->height, args->frames.size(),
                                                    args->target_aspect);
  if (!crop) return CommandAnswer::json("null");
  return record_answer(kCropAnswerDesc, *crop);
}

CommandAnswer cv_detect_background_with(CommandContext& context, const AnalysisMedia& media) {
  auto args = text_arg<&read_cv_detect_background_args>(context, kAnalysisArgsKey);
  if (!args) return CommandAnswer::rejected(std::move(args).error());
  std::optional<cv_analysis::BackgroundGuess> guess;
  if (!args->rgba.empty()) {
    guess = cv_analysis::detect_background(args->rgba, args->width, args->height);
  } else if (args->media_path) {
    auto frame = media.decode_frame(*args->media_path, args->seconds.value_or(0.0));
    if (!frame) return CommandAnswer::rejected(std::move(frame).error());
    guess = cv_analysis::detect_background(frame->rgba, frame->width, frame->height);
  }
  if (!guess) return CommandAnswer::json("null");
  return record_answer(kBackgroundAnswerDesc, *guess);
}

CommandAnswer smart_autocut_ranges_with(CommandContext& context, const AnalysisMedia& media) {
  using smart_autocut::AutocutMode;
  auto args = text_arg<&read_smart_autocut_ranges_args>(context, kAnalysisArgsKey);
  if (!args) return CommandAnswer::rejected(std::move(args).error());
  const auto mode = smart_autocut::parse_autocut_mode(args->mode);
  if (!mode) return CommandAnswer::rejected("unsupported smart autocut mode: " + args->mode);
  const bool audio_mode = *mode == AutocutMode::Silence || *mode == AutocutMode::SpeechPauses;

  AutocutInputs in;
  if (auto duration = autocut_duration(*args, media, in); !duration) {
    return CommandAnswer::rejected(std::move(duration).error());
  }
  if (!audio_mode) {
    if (auto frames = autocut_frames(*args, media, in); !frames)
      return CommandAnswer::rejected(std::move(frames).error());
  }
  in.samples = std::move(args->samples);
  in.rate = args->sample_rate.value_or(0.0);
  if (*mode != AutocutMode::Vision && in.samples.empty()) {
    if (auto samples = autocut_samples(*args, media, in); !samples) {
      return CommandAnswer::rejected(std::move(samples).error());
    }
  }

  if (!(in.duration > 0.0)) return ranges_answer({});
  if (audio_mode && in.samples.empty()) return ranges_answer({});
  std::optional<std::span<const smart_autocut::AutocutFrame>> given;
  if (!audio_mode) given = in.frames;
  return ranges_answer(smart_autocut::smart_autocut(in.samples, in.rate, in.duration, *mode, given, in.scene));
}

CommandAnswer multicam_sync_offsets_with(CommandContext& context, const AnalysisMedia& media) {
  auto args = text_arg<&read_multicam_sync_offsets_args>(context, kAnalysisArgsKey);
  if (!args) return CommandAnswer::rejected(std::move(args).error());
  MulticamAnswer answer;
  if (args->media_paths.size() == 1) {
    answer.offsets_seconds.push_back(0.0);  // the file is not opened
  } else if (args->media_paths.size() > 1) {
    auto synced = media.multicam_sync(args->media_paths, args->max_lag_seconds.value_or(kDefaultMaxLagSeconds));
    if (!synced) return CommandAnswer::rejected(std::move(synced).error());
    answer.offsets_seconds = std::move(*synced);
  }
  return record_answer(kMulticamAnswerDesc, answer);
}

CommandAnswer audio_detect_silence(CommandContext& context) {
  return audio_detect_silence_with(context, program_analysis_media());
}
CommandAnswer cv_detect_background(CommandContext& context) {
  return cv_detect_background_with(context, program_analysis_media());
}
CommandAnswer smart_autocut_ranges(CommandContext& context) {
  return smart_autocut_ranges_with(context, program_analysis_media());
}
CommandAnswer multicam_sync_offsets(CommandContext& context) {
  return multicam_sync_offsets_with(context, program_analysis_media());
}

}  // namespace zelvane::desktop
