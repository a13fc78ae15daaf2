/*
 * Turns each request into calls on the given decoders and on the audio, vision and autocut
 * libraries, handing decoder errors back as they came. Scene changes and subject crop first join
 * their frames into one buffer, since those detectors take contiguous pixels of a single size.
 * Smart autocut gathers its inputs in stages into one AutocutInputs: duration, then frames, then
 * samples. That order matters, because the frame span reads the duration and the sample step
 * reuses audio that the duration step may have decoded. Pixels or samples in the request take
 * precedence over decoding.
 */
#include "zelvane/media_analysis/media_analysis.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "zelvane/smart_autocut/smart_autocut.h"

namespace zelvane::media_analysis {
namespace {

using audio_analysis::TimeRange;

// With the 1.5 s step the 48 samples fall at 0, 1.5, 3 and so on up to 70.5 s, so a longer video
// is compared only over that opening stretch.
constexpr std::size_t kAutocutSampledFrames = 48;
constexpr double kAutocutFrameStep = 1.5;
constexpr double kDefaultMaxLagSeconds = 5.0;

// The frames' pixels end to end, after checking that they share one size.
struct JoinedFrames {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Needs at least one frame, because the reference size is read from front(); both callers return
// early on an empty list. Only the declared sizes are compared here, not the byte counts against
// them.
std::expected<JoinedFrames, std::string> join_frames(std::span<const CvFrameArgs> frames) {
  JoinedFrames out{{}, frames.front().width, frames.front().height};
  // The total is summed during the size check so that the copy needs a single reservation: three
  // 2x2 frames of 16 bytes each reserve 48.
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
// Smart autocut's inputs, gathered in steps

struct AutocutInputs {
  // Not above 0 means still unknown. Each step may leave it so, and the final check then gives no
  // ranges.
  double duration = 0.0;
  // Audio decoded for the duration, kept for the silence pass, which would
  // decode the same file.
  std::optional<AnalysisAudio> audio;
  smart_autocut::AutocutSceneParams scene;
  // In time order when sampled, in the caller's order when given. A sampled frame that failed
  // stays in the list with its time but without pixels.
  std::vector<smart_autocut::AutocutFrame> frames;
  std::vector<float> samples;
  double rate = 0.0;
};

// The duration: given, else the video's, else the audio's.
std::expected<void, std::string> autocut_duration(const SmartAutocutRangesArgs& args, const AnalysisMedia& media,
                                                  AutocutInputs& in) {
  // A given duration of zero, below zero or NaN fails the test below and is treated as absent.
  in.duration = args.duration.value_or(0.0);
  if (in.duration > 0.0) return {};
  // With both paths only the video is probed, and a failed probe ends the request instead of
  // falling back to the audio. A probe that succeeds with duration 0 is no error: autocut_samples
  // can still supply the value.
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
  // A span of 4 s gives 0, 1.5 and 3.0. The time must lie strictly before the end, so a span of
  // exactly 3 s gives only 0 and 1.5.
  for (std::size_t i = 0; i < kAutocutSampledFrames; ++i) {
    const double t = static_cast<double>(i) * kAutocutFrameStep;
    if (!(t < span)) break;
    times.push_back(t);
  }
  // All slots exist and carry their times before decoding starts, so the sink can fill them by
  // position in whatever order frames arrive.
  in.frames.resize(times.size());
  for (std::size_t i = 0; i < times.size(); ++i) in.frames[i].seconds = times[i];
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes(times.size());
  // The pixels are borrowed for the length of this call, so they are reduced here and only the
  // reduced copy is kept. A failed frame returns early and leaves its slot without pixels, which
  // does not fail the request.
  const auto take = [&](std::size_t i, std::expected<AnalysisFrame, std::string> frame) {
    if (!frame) return;
    auto reduced = smart_autocut::reduce_for_comparison(frame->rgba, frame->width, frame->height);
    sizes[i] = {reduced.width, reduced.height};
    in.frames[i].rgba = std::move(reduced.rgba);
  };
  media.decode_frames(video_path, times, take);
  in.scene.width = probe.width;
  in.scene.height = probe.height;
  // Choosing the size after the pass, in index order, makes the result independent of delivery
  // order. If frames 0 and 2 decoded and 1 failed, the size of frame 2 stands.
  for (std::size_t i = 0; i < in.frames.size(); ++i) {
    if (in.frames[i].rgba) std::tie(in.scene.width, in.scene.height) = sizes[i];
  }
}

// The vision pass's frames: those given, else frames sampled from the video.
std::expected<void, std::string> autocut_frames(SmartAutocutRangesArgs& args, const AnalysisMedia& media,
                                                AutocutInputs& in) {
  // The scene takes the first frame's size, and the others are not compared with it here. The
  // pixel arrays are moved, so the request's frames are left without them.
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
  // The longer of the two counts: a given duration of 10 s on a 60 s video still samples as far as
  // a 60 s span allows, and a probe that reports 0 leaves the given duration in charge.
  const double span = std::max(in.duration, probe->duration);
  if (span > 0.0) sample_video_frames(*args.video_path, *probe, span, media, in);
  return {};
}

// The audio pass's samples when none were given: the audio's, else the
// video's sound (the duration taken from it when still unknown).
std::expected<void, std::string> autocut_samples(const SmartAutocutRangesArgs& args, const AnalysisMedia& media,
                                                 AutocutInputs& in) {
  // The caller has already stored the request's rate, which belongs to samples that were not
  // given; it must not be paired with decoded ones.
  in.rate = 0.0;
  const std::optional<std::string>& path = args.audio_path ? args.audio_path : args.video_path;
  if (!path) return {};
  // Audio kept from the duration step is the right file: that step decodes only when there is no
  // video path, so it read the same audio path chosen here.
  if (!in.audio) {
    auto decoded = media.decode_audio(*path);
    if (!decoded) return std::unexpected(std::move(decoded).error());
    in.audio = std::move(*decoded);
  }
  in.samples = std::move(in.audio->samples);
  in.rate = in.audio->sample_rate;
  // Reached with an unknown duration when, for example, the video probe reported 0.
  if (!(in.duration > 0.0)) in.duration = in.audio->duration;
  return {};
}

}  // namespace

std::expected<std::vector<TimeRange>, std::string> detect_silences(const AudioDetectSilenceArgs& request,
                                                                   const AnalysisMedia& media) {
  // Only the exact word; smart autocut reads its mode words more loosely.
  audio_analysis::SilenceParams params = audio_analysis::kSpeechPausesParams;
  // An absent mode also compares unequal to the word, so it takes the branch with the defaults.
  if (request.mode != "speech_pauses") {
    params = {request.threshold_ratio.value_or(audio_analysis::kDefaultSilenceParams.threshold_ratio),
              request.min_silence_seconds.value_or(audio_analysis::kDefaultSilenceParams.min_silence_seconds),
              request.padding_seconds.value_or(audio_analysis::kDefaultSilenceParams.padding_seconds)};
  }
  if (!request.samples.empty()) {
    return audio_analysis::detect_silence(request.samples, request.sample_rate.value_or(0.0),
                                          request.duration.value_or(0.0), params);
  }
  if (!request.audio_path) return std::vector<TimeRange>{};
  // The meter reduces the stream to windows as pieces arrive. It must outlive the streaming call,
  // since the callback holds it by reference.
  audio_analysis::SilenceMeter meter;
  auto audio = media.stream_audio(*request.audio_path, [&](std::span<const float> piece) { meter.add(piece); });
  if (!audio) return std::unexpected(std::move(audio).error());
  // A file that decodes without error but yields no samples gives an empty result, not a failure.
  if (meter.sample_count() == 0) return std::vector<TimeRange>{};
  return audio_analysis::detect_silence_in_windows(meter.windows(), audio->sample_rate, audio->duration, params);
}

std::expected<std::vector<cv_analysis::SceneChange>, std::string> detect_scene_changes(
    const CvDetectSceneChangesArgs& request) {
  // Must come before join_frames, which reads the first frame.
  if (request.frames.empty()) return std::vector<cv_analysis::SceneChange>{};
  auto joined = join_frames(request.frames);
  if (!joined) return std::unexpected(std::move(joined).error());
  std::vector<double> seconds;
  seconds.reserve(request.frames.size());
  for (const auto& f : request.frames) seconds.push_back(f.seconds);
  // A default-constructed value supplies whichever thresholds the request leaves out, so the
  // defaults are kept in cv_analysis alone.
  const cv_analysis::SceneThresholds defaults;
  const cv_analysis::SceneThresholds thresholds{request.histogram_threshold.value_or(defaults.histogram),
                                                request.ssim_threshold.value_or(defaults.ssim),
                                                request.min_gap_seconds.value_or(defaults.min_gap_seconds)};
  return cv_analysis::detect_scene_changes(joined->pixels, joined->width, joined->height, seconds, thresholds);
}

std::expected<std::optional<cv_analysis::CropRect>, std::string> infer_subject_crop(
    const CvInferSubjectCropArgs& request) {
  if (request.frames.empty()) return std::optional<cv_analysis::CropRect>{};
  auto joined = join_frames(request.frames);
  if (!joined) return std::unexpected(std::move(joined).error());
  // The joined buffer no longer shows where one frame ends, so the frame count goes along with the
  // shared size.
  return cv_analysis::infer_subject_crop(joined->pixels, joined->width, joined->height, request.frames.size(),
                                         request.target_aspect);
}

std::expected<std::optional<cv_analysis::BackgroundGuess>, std::string> detect_background(
    const CvDetectBackgroundArgs& request, const AnalysisMedia& media) {
  // Given pixels win even when a media path is present; the path is then not opened.
  if (!request.rgba.empty()) return cv_analysis::detect_background(request.rgba, request.width, request.height);
  if (!request.media_path) return std::optional<cv_analysis::BackgroundGuess>{};
  auto frame = media.decode_frame(*request.media_path, request.seconds.value_or(0.0));
  if (!frame) return std::unexpected(std::move(frame).error());
  // The local frame holds the owner of the borrowed pixels, so they stay alive until the detector
  // has returned.
  return cv_analysis::detect_background(frame->rgba, frame->width, frame->height);
}

std::expected<std::vector<TimeRange>, std::string> smart_autocut_ranges(SmartAutocutRangesArgs& request,
                                                                        const AnalysisMedia& media) {
  using smart_autocut::AutocutMode;
  // Parsed before anything is decoded, so an unsupported mode fails without opening a file.
  const auto mode = smart_autocut::parse_autocut_mode(request.mode);
  if (!mode) return std::unexpected("unsupported smart autocut mode: " + request.mode);
  const bool audio_mode = *mode == AutocutMode::Silence || *mode == AutocutMode::SpeechPauses;

  AutocutInputs in;
  if (auto duration = autocut_duration(request, media, in); !duration) return std::unexpected(duration.error());
  // Silence and speech-pause modes skip the frame step entirely and so never pay for frame
  // decoding.
  if (!audio_mode) {
    if (auto frames = autocut_frames(request, media, in); !frames) return std::unexpected(frames.error());
  }
  // Moved before the sample step, which runs only if this leaves no samples. Vision mode never
  // decodes audio for samples, though samples that were given are still passed on.
  in.samples = std::move(request.samples);
  in.rate = request.sample_rate.value_or(0.0);
  if (*mode != AutocutMode::Vision && in.samples.empty()) {
    if (auto samples = autocut_samples(request, media, in); !samples) return std::unexpected(samples.error());
  }

  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (!(in.duration > 0.0)) return std::vector<TimeRange>{};
  if (audio_mode && in.samples.empty()) return std::vector<TimeRange>{};
  // Audio modes pass no list at all, while the other modes pass one even when it is empty. The
  // span borrows from the local inputs, which live until the call returns.
  std::optional<std::span<const smart_autocut::AutocutFrame>> given;
  if (!audio_mode) given = in.frames;
  return smart_autocut::smart_autocut(in.samples, in.rate, in.duration, *mode, given, in.scene);
}

std::expected<std::vector<double>, std::string> multicam_offsets(const MulticamSyncOffsetsArgs& request,
                                                                 const AnalysisMedia& media) {
  // A comparison needs two files or more, so the decoder is asked only from two paths on.
  if (request.media_paths.empty()) return std::vector<double>{};
  if (request.media_paths.size() == 1) return std::vector<double>{0.0};  // the file is not opened
  return media.multicam_sync(request.media_paths, request.max_lag_seconds.value_or(kDefaultMaxLagSeconds));
}

}  // namespace zelvane::media_analysis
