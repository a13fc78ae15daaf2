/*
 * Adapts the media_decode and media_io calls to the AnalysisMedia table: each adapter forwards its
 * arguments, passes an error string through and repacks the result in the plain analysis types.
 * Pixels are not copied on the way. A single decoded frame travels with shared ownership, whereas
 * a frame from a one-pass read is only borrowed during the callback.
 */
#include "zelvane/media_analysis/media_analysis.h"

#include <cmath>

#include "zelvane/media_decode/frame_decoding.h"
#include "zelvane/media_decode/frame_sampling.h"
#include "zelvane/media_decode/media_probe.h"
#include "zelvane/media_io/media_io.h"

namespace zelvane::media_analysis {
namespace {

std::expected<AnalysisProbe, std::string> probe_video(const std::string& path) {
  auto probe = media_decode::probe_video_file(path);
  if (!probe) return std::unexpected(std::move(probe).error());
  const auto& p = **probe;
  // An infinite or NaN duration becomes 0, the value callers take as unknown, so it cannot enter
  // their span and duration comparisons.
  return AnalysisProbe{std::isfinite(p.duration) ? p.duration : 0.0, p.width, p.height};
}

std::expected<AnalysisFrame, std::string> decode_frame(const std::string& path, double seconds) {
  auto frame = media_decode::decode_frame_at(path, seconds);
  if (!frame) return std::unexpected(std::move(frame).error());
  AnalysisFrame out;
  out.width = frame->width;
  out.height = frame->height;
  // The view is taken before the pointer moves into owner, as the move leaves frame->pixels null.
  // The pixel storage itself stays in place, so the view remains valid for as long as owner lives.
  if (frame->pixels) out.rgba = *frame->pixels;
  out.owner = std::move(frame->pixels);
  return out;
}

void decode_frames(const std::string& path, std::span<const double> seconds, const AnalysisFrameSink& deliver) {
  const auto pass_on = [&](std::size_t position, std::expected<media_decode::SampledFrame, std::string> frame) {
    if (!frame) return deliver(position, std::unexpected(std::move(frame).error()));
    // The null owner marks pixels that nobody keeps alive after this call; a receiver must copy or
    // reduce them before returning.
    deliver(position, AnalysisFrame{nullptr, frame->rgba, frame->width, frame->height});
  };
  media_decode::decode_frames_at(path, seconds, pass_on);
}

std::expected<AnalysisAudio, std::string> decode_audio(const std::string& path) {
  auto audio = media_io::decode_audio_file(path);
  if (!audio) return std::unexpected(std::move(audio).error());
  return AnalysisAudio{std::move(audio->samples), audio->sample_rate, audio->duration_seconds};
}

std::expected<AnalysisAudioStream, std::string> stream_audio(const std::string& path,
                                                             const std::function<void(std::span<const float>)>& take) {
  media_io::MonoSink sink;
  sink.take = take;
  auto audio = media_io::decode_audio_stream(path, sink);
  if (!audio) return std::unexpected(std::move(audio).error());
  return AnalysisAudioStream{audio->sample_rate, audio->duration_seconds};
}

std::expected<std::vector<double>, std::string> multicam_sync(std::span<const std::string> paths, double max_lag) {
  return media_io::multicam_sync(std::vector<std::string>(paths.begin(), paths.end()), max_lag);
}

}  // namespace

const AnalysisMedia& program_analysis_media() {
  // Built on first use; the language makes that initialization happen once even when several
  // threads arrive together.
  static const AnalysisMedia media{&probe_video,  &decode_frame, &decode_frames,
                                   &decode_audio, &stream_audio, &multicam_sync};
  return media;
}

}  // namespace zelvane::media_analysis
