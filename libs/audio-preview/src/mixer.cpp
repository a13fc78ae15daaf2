/*
 * Mixes the sound of one scene at one moment into a stereo block. render_preview_audio gathers the
 * elements that sound at the block time as MixClip records, finds each one's file path, gets its
 * decoded audio from a mutex-guarded cache and adds it to a shared buffer. Each clip goes through
 * one of three routes: a variable retime, a pitch-keeping stretch, or plain reading at a changed
 * speed, which also serves when the stretch declines. The sum is soft-clipped once, after the last
 * clip. A single clip that cannot be resolved or decoded silences the whole block.
 */
#include <algorithm>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>

#include "rounding.h"
#include "zelvane/audio_preview/audio_preview.h"
#include "zelvane/audio_preview/pitch_stretch.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/render_resolve/speed_mapping.h"

namespace zelvane::audio_preview {
namespace {

namespace pm = project_model;
using detail::round_i64;
using detail::sat_add;
using detail::sat_sub;

constexpr double kOutRate = kPreviewSampleRate;
// Steps per second of the integer time grid on which variable retimes are worked out; clip seconds
// are multiplied by this before the source time map is asked.
constexpr double kGrid = 120000.0;

// A borrowed view of one element: media_id and retime point into the Project, so a MixClip must
// not outlive it.
struct MixClip {
  const std::string* media_id = nullptr;  // null: a sourceUrl-only audio element
  const pm::RetimeConfig* retime = nullptr;
  Ticks start_time = 0;
  Ticks duration = 0;
  Ticks trim_start = 0;
  double rate = 1.0;
  float gain = 1.0f;
  bool maintain_pitch = false;
  bool variable = false;

  // Variable clips are excluded because status_of ranks them separately. The tolerance equals the
  // one in pitch_stretch_block, so a rate of 1.0000005 counts as unretimed in both places.
  [[nodiscard]] bool retimed() const { return !variable && std::abs(rate - 1.0) > 1e-6; }
};

// A missing, NaN, infinite, zero or negative rate plays at 1. Other rates are held within 0.1 to
// 20, so 0.05 becomes 0.1 and 50 becomes 20.
double effective_rate(const pm::RetimeConfig* retime) {
  if (retime == nullptr || !std::isfinite(retime->rate) || !(retime->rate > 0)) return 1.0;
  return std::clamp(retime->rate, 0.1, 20.0);
}

// A ramp needs at least two points to count. Otherwise the curve decides, and the comparison is
// case-sensitive: "linear" is constant while "Linear" is variable.
bool is_variable(const pm::RetimeConfig* retime) {
  if (retime == nullptr) return false;
  if (retime->speed_ramp && retime->speed_ramp->size() >= 2) return true;
  return retime->speed_curve && *retime->speed_curve != "linear";
}

// The interval is half-open: a clip at 0 lasting 1,000,000 sounds at 999,999 but not at 1,000,000,
// so back-to-back clips do not overlap. The saturating sum keeps a huge duration from wrapping to
// an end before the start.
bool active_at(Ticks start, Ticks duration, Ticks t) { return start <= t && t < sat_add(start, duration); }

// The optionals must be the element's own, not temporaries, because the clip keeps pointers to the
// values inside them.
MixClip make_clip(const std::optional<std::string>& media_id, const std::optional<pm::RetimeConfig>& retime,
                  Ticks start, Ticks duration, Ticks trim, const ParamMap& params) {
  MixClip c;
  c.media_id = media_id ? &*media_id : nullptr;
  c.retime = retime ? &*retime : nullptr;
  c.start_time = start;
  c.duration = duration;
  c.trim_start = trim;
  c.rate = effective_rate(c.retime);
  c.gain = element_volume(params);
  c.maintain_pitch = c.retime != nullptr && c.retime->maintain_pitch.value_or(false);
  c.variable = is_variable(c.retime);
  return c;
}

void collect_track(const pm::Track& track, Ticks t, std::vector<MixClip>& out) {
  for (const pm::TimelineElement& el : track.elements) {
    if (el.hidden() || !active_at(el.start_time(), el.duration(), t)) continue;
    if (el.type == pm::ElementType::Video) {
      const auto* v = el.get_if<pm::VisualElement>();
      // A video without a media id is left out quietly, so it cannot fail the block.
      if (v == nullptr || v->muted || v->audio_detached || !v->media_id) continue;
      out.push_back(make_clip(v->media_id, v->retime, v->start_time, v->duration, v->trim_start, v->params));
    } else if (el.type == pm::ElementType::Audio) {
      const auto* a = el.get_if<pm::AudioElement>();
      if (a == nullptr) continue;
      const auto muted = a->params.find("muted");
      // Only a JSON true mutes the element; a number 1 does not.
      if (muted != a->params.end() && muted->second->is_boolean() && muted->second->get<bool>()) continue;
      // An element with only a source URL is still collected, with a null media_id, and
      // render_preview_audio then fails the block.
      if (!a->media_id && !a->source_url) continue;
      out.push_back(make_clip(a->media_id, a->retime, a->start_time, a->duration, a->trim_start, a->params));
    }
  }
}

std::vector<MixClip> collect_clips(const Project& project, Ticks t) {
  std::vector<MixClip> clips;
  const auto scene = std::find_if(project.scenes.begin(), project.scenes.end(),
                                  [&](const pm::Scene& s) { return s.id == project.current_scene_id; });
  if (scene == project.scenes.end()) return clips;
  const pm::SceneTracks& tracks = scene->tracks;
  // The main track is read only when its type is Video; a main track of another type contributes
  // nothing.
  if (tracks.main.type == pm::TrackType::Video && !tracks.main.muted) collect_track(tracks.main, t, clips);
  auto walk = [&](const std::vector<pm::Track>& list) {
    for (const pm::Track& track : list) {
      // The mute flag is honoured for video and audio tracks alone; on other track types it is
      // ignored.
      const bool has_mute = track.type == pm::TrackType::Video || track.type == pm::TrackType::Audio;
      if (has_mute && track.muted) continue;
      collect_track(track, t, clips);
    }
  };
  walk(tracks.overlay);
  walk(tracks.audio);
  return clips;
}

const std::string* media_path(const std::string& media_id, const project_model::MediaPathMap& paths,
                              const JsonValue& project_json) {
  // The map takes precedence over the document. The returned pointer refers into one of the two
  // arguments, so both must stay alive and unchanged while it is used.
  if (const auto it = paths.find(media_id); it != paths.end()) return &it->second;
  if (!project_json.is_object()) return nullptr;
  const auto assets = project_json.find("mediaAssets");
  if (assets == project_json.end() || !assets->is_array()) return nullptr;
  for (const JsonValue& asset : *assets) {
    if (!asset.is_object()) continue;
    const auto id = asset.find("id");
    if (id == asset.end() || !id->is_string() || id->get_ref<const std::string&>() != media_id) continue;
    auto local = asset.find("localPath");
    if (local == asset.end()) local = asset.find("local_path");
    // An entry without a usable path does not end the search, so a later entry with the same id
    // can still supply one. local_path is tried only when localPath is absent, not when it has the
    // wrong type.
    if (local != asset.end() && local->is_string()) return &local->get_ref<const std::string&>();
  }
  return nullptr;
}

// The source value at a fractional position: 0 before the start, the last
// sample from the last position on (held, not silenced).
inline float source_at(const std::vector<float>& s, double pos) {
  if (pos < 0) return 0.0f;
  const std::size_t n = s.size();
  // Needs at least one sample, since n - 1 would wrap for an empty vector; the caller skips empty
  // audio. Past this line pos is below n - 1, so i + 1 is a valid index.
  if (pos >= static_cast<double>(n - 1)) return s[n - 1];
  const auto i = static_cast<std::size_t>(pos);
  const double f = pos - static_cast<double>(i);
  return static_cast<float>(static_cast<double>(s[i]) + (static_cast<double>(s[i + 1]) - s[i]) * f);
}

void add_frame(std::vector<float>& out, std::size_t k, float v) {
  out[2 * k] += v;
  out[2 * k + 1] += v;
}

void mix_varispeed(const MixClip& clip, const media_io::ClipAudio& audio, Ticks t, std::size_t frames,
                   std::vector<float>& out) {
  // The rate scales only the time since the clip's start; the trim is already source time and is
  // added unscaled. With 100,000 ticks elapsed, rate 2, no trim and a 22,050 Hz file, o is
  // 200,000, p0 is 4,410 and step is 1.
  const Ticks o = round_i64(static_cast<double>(sat_sub(t, clip.start_time)) * clip.rate);
  const double p0 = (static_cast<double>(o) + static_cast<double>(clip.trim_start)) / 1e6 * audio.sample_rate;
  const double step = audio.sample_rate / kOutRate * clip.rate;
  for (std::size_t k = 0; k < frames; ++k) {
    // Each position is computed from p0 rather than accumulated, so rounding errors do not build
    // up over the block.
    add_frame(out, k, source_at(audio.samples, p0 + static_cast<double>(k) * step) * clip.gain);
  }
}

void mix_variable(const MixClip& clip, const media_io::ClipAudio& audio, Ticks t, std::size_t frames,
                  std::vector<float>& out) {
  const double d = static_cast<double>(clip.duration) / 1e6;
  const Ticks dg = std::isfinite(d) ? round_i64(d * kGrid) : 0;
  const Ticks span = render_resolve::source_duration_for_clip(dg, clip.retime);
  // A span of zero or less is passed on as no span at all.
  const std::optional<Ticks> span_arg = span > 0 ? std::optional<Ticks>(span) : std::nullopt;
  const double offset = static_cast<double>(sat_sub(t, clip.start_time)) / 1e6;
  const double trim = static_cast<double>(clip.trim_start) / 1e6;
  const render_resolve::SourceTimeMap source_time(clip.retime, span_arg);
  for (std::size_t k = 0; k < frames; ++k) {
    const double c = std::max(0.0, offset + static_cast<double>(k) * (1.0 / kOutRate));
    const double scaled = c * kGrid;
    // Times that would not fit in 64 bits map to grid step 0. As an ordinary case, frame 1 at
    // offset 0.2 s gives 24,002.72, which rounds to step 24,003.
    const Ticks g = (std::isinf(c) || !(scaled < 9223372036854775808.0)) ? 0 : round_i64(scaled);
    const Ticks s = source_time.at(g);
    add_frame(out, k,
              source_at(audio.samples, (static_cast<double>(s) / kGrid + trim) * audio.sample_rate) * clip.gain);
  }
}

// One variable clip outranks any constant retime, and the number of clips then picks between the
// paired codes: rate 2 beside a variable clip gives 7, not 5.
std::uint32_t status_of(const std::vector<MixClip>& clips) {
  if (clips.empty()) return 0;
  const bool one = clips.size() == 1;
  if (std::any_of(clips.begin(), clips.end(), [](const MixClip& c) { return c.variable; })) return one ? 6 : 7;
  if (std::any_of(clips.begin(), clips.end(), [](const MixClip& c) { return c.retimed(); })) return one ? 4 : 5;
  return one ? 1 : 3;
}

struct ClipAudioCache {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const media_io::ClipAudio>> entries;
};

ClipAudioCache& clip_audio_cache() {
  static ClipAudioCache cache;
  return cache;
}

}  // namespace

float element_volume(const ParamMap& params) {
  const auto it = params.find("volume");
  if (it == params.end() || !it->second->is_number()) return 1.0f;
  const double v = it->second->get<double>();
  if (!std::isfinite(v)) return 1.0f;
  return static_cast<float>(std::clamp(v, 0.0, 4.0));
}

std::expected<std::shared_ptr<const media_io::ClipAudio>, std::string> load_clip_audio(const std::string& path) {
  ClipAudioCache& cache = clip_audio_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (const auto it = cache.entries.find(path); it != cache.entries.end()) return it->second;
  }
  auto decoded = media_io::decode_audio_file(path);
  // A file without an audio track (a silent video) is silence: it adds nothing
  // to the mix rather than failing the block and muting every other clip.
  if (!decoded && decoded.error() == media_io::no_audio_track_message(path)) decoded = media_io::ClipAudio{};
  // Real failures leave before the insert, so the next request for this path tries to decode
  // again.
  if (!decoded) return std::unexpected(std::move(decoded).error());
  auto shared = std::make_shared<const media_io::ClipAudio>(std::move(*decoded));
  std::lock_guard lock(cache.mutex);
  // Replacing an entry is harmless to callers still holding the earlier audio, because their
  // shared pointer keeps it alive.
  cache.entries.insert_or_assign(path, shared);
  return shared;
}

AudioPreviewBlock render_preview_audio(const Project& project, const JsonValue& project_json,
                                       const project_model::MediaPathMap& media_paths,
                                       const AudioBlockRequest& request) {
  AudioPreviewBlock block;
  block.frame_index = request.frame_index;
  block.media_time_ticks = request.media_time_ticks;
  block.frame_samples = std::max<std::uint32_t>(1, request.frame_samples);
  const std::size_t frames = block.frame_samples;
  const Ticks t = request.media_time_ticks;
  block.samples.assign(2 * frames, 0.0f);

  const std::vector<MixClip> clips = collect_clips(project, t);
  block.clip_count = static_cast<std::uint32_t>(clips.size());
  auto fail = [&block] {
    std::fill(block.samples.begin(), block.samples.end(), 0.0f);
    block.status = 2;
    return block;
  };
  if (clips.empty()) return block;
  // Checked before the loop so that no file is decoded for a block that must fail anyway.
  if (std::any_of(clips.begin(), clips.end(), [](const MixClip& c) { return c.media_id == nullptr; })) return fail();

  for (const MixClip& clip : clips) {
    const std::string* path = media_path(*clip.media_id, media_paths, project_json);
    if (path == nullptr) return fail();
    auto audio = load_clip_audio(*path);
    if (!audio) return fail();
    const media_io::ClipAudio& a = **audio;
    // A silent clip is skipped here but still counts in clip_count and in the status.
    if (a.samples.empty() || !(a.sample_rate > 0)) continue;
    if (clip.variable) {
      mix_variable(clip, a, t, frames, block.samples);
      continue;
    }
    if (clip.maintain_pitch && std::abs(clip.rate - 1.0) > 1e-6) {
      auto y = pitch_stretch_block(*path, a.samples, a.sample_rate, clip.start_time, clip.trim_start, clip.rate, t,
                                   block.frame_samples);
      // When the stretch returns an error, control falls through to varispeed, so the clip still
      // sounds in this block but with its pitch shifted.
      if (y) {
        for (std::size_t k = 0; k < frames; ++k) add_frame(block.samples, k, (*y)[k] * clip.gain);
        continue;
      }
    }
    mix_varispeed(clip, a, t, frames, block.samples);
  }
  // Soft clip that keeps the sum within -1 to 1: two clips at 0.8 add to 1.6 and come out near
  // 0.92. It also bends quieter sound, taking 0.5 to about 0.462.
  for (float& v : block.samples) v = std::tanh(v);
  block.status = status_of(clips);
  return block;
}

}  // namespace zelvane::audio_preview
