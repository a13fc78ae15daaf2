// Export requests for the interface: queued exportVideo / exportGif records,
// extractStillFrame on the target, and the variants only the web export path
// carries out, refused.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "zelvane/agent_dispatch/handlers.h"
#include "zelvane/agent_dispatch/param_readers.h"

namespace zelvane::agent_dispatch {

namespace {

// These names share the "export_" prefix, so they have to be matched before the closing fallback
// of handle_export_action, which would otherwise queue "export_subtitles" as a video of format
// "subtitles". The array size must be changed together with the list.
constexpr std::array<std::string_view, 7> kWebOnly = {
    "export_batch",        "export_fcpxml",         "export_markers",          "export_subtitles",
    "export_render_queue", "export_with_watermark", "export_without_watermark"};

DispatchOutcome queued(PlannedAction action, std::string message) {
  return outcome::Queued{std::move(action), std::move(message)};
}

std::optional<std::string> text_of(const ParamMap& params, std::string_view key) {
  return read_text_param(params, key);
}

// An absent or unreadable time stays empty, so that each caller decides on the fallback, if any.
std::optional<Ticks> ticks_of(const ParamMap& params, std::string_view key) {
  const auto seconds = read_time_param(find_param(params, key));
  if (!seconds) return std::nullopt;
  return seconds_to_ticks(*seconds);
}

// Clamped to 0 .. 4,294,967,295 and truncated; a value that is not a number
// (the text "nan") is left out like an unreadable one.
std::optional<std::uint32_t> gif_width(const ParamMap& params) {
  const auto width = read_number_value(find_param(params, "width"));
  if (!width || std::isnan(*width)) return std::nullopt;
  // This limit is exactly representable as a double. Clamping first matters because converting a
  // double outside the target range is undefined: -5 becomes 0, 640.9 becomes 640, and infinity
  // becomes the maximum.
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::clamp(*width, 0.0, kMax));
}

// A fixed codec over the resolution and quality parameters.
DispatchOutcome fixed_codec(const ParamMap& params, std::string_view codec, std::string_view format) {
  planned::ExportVideo video;
  video.resolution = text_of(params, "resolution");
  video.codec = std::string(codec);
  video.quality = text_of(params, "quality");
  video.format = std::string(format);
  return queued(std::move(video), std::string(codec) + " export queued");
}

// Audio exports: a codec and the quality parameter only.
DispatchOutcome audio_only(std::string_view name, std::optional<std::string> codec, const ParamMap& params) {
  planned::ExportVideo video;
  video.codec = std::move(codec);
  video.quality = text_of(params, "quality");
  return queued(std::move(video), std::string(name) + " queued");
}

}  // namespace

std::optional<DispatchOutcome> handle_export_action(std::string_view name, const DispatchContext& context,
                                                    const ParamMap& params) {
  if (name != "extract_still_frame" && !name.starts_with("export_")) return std::nullopt;

  // Two of these names begin with "export_", so they are taken out before the queued exports. This
  // is the one branch that needs a target element, and it returns a planned action instead of a
  // queued one.
  if (name == "extract_still_frame" || name == "export_frame" || name == "export_still_frame") {
    auto element = resolve_target_element(params, context.selected_element_id);
    if (!element) return no_element_selected();
    // Without a readable time the frame under the playhead is taken.
    return planned_outcome(
        planned::ExtractStillFrame{std::move(*element), ticks_of(params, "time").value_or(context.playhead_ticks)});
  }
  if (std::ranges::find(kWebOnly, name) != kWebOnly.end()) {
    return unsupported(std::string(name) + " requires the web export path; Rust TimelineAsync is unread");
  }
  if (name == "export_gif") {
    planned::ExportGif gif;
    // The element is read from the parameters alone. The current selection is not consulted, and a
    // missing id does not refuse the export.
    gif.element_id = text_of(params, "elementId");
    gif.start_time_ticks = ticks_of(params, "startTime");
    gif.end_time_ticks = ticks_of(params, "endTime");
    gif.width = gif_width(params);
    // Passed on as read, without the range limit that the width gets.
    gif.fps = read_number_value(find_param(params, "fps"));
    return queued(std::move(gif), "GIF export queued");
  }
  // Parameters that are missing stay unset; no defaults are filled in at this point.
  if (name == "export_video") {
    planned::ExportVideo video;
    video.resolution = text_of(params, "resolution");
    video.codec = text_of(params, "codec");
    video.quality = text_of(params, "quality");
    video.format = text_of(params, "format");
    return queued(std::move(video), "Export started");
  }
  // Spelled out because fixed_codec would build its message from the codec and say "vp9 export
  // queued".
  if (name == "export_webm") {
    planned::ExportVideo video;
    video.resolution = text_of(params, "resolution");
    video.codec = "vp9";
    video.quality = text_of(params, "quality");
    video.format = "webm";
    return queued(std::move(video), "WebM export queued");
  }
  if (name == "export_av1") return fixed_codec(params, "av1", "mp4");
  if (name == "export_h265") return fixed_codec(params, "h265", "mp4");
  if (name == "export_dnxhr") return fixed_codec(params, "dnxhr", "mp4");
  if (name == "export_prores") return fixed_codec(params, "prores", "mov");
  if (name == "export_mp3") return audio_only(name, "mp3", params);
  if (name == "export_wav") return audio_only(name, "wav", params);
  if (name == "export_audio_only") return audio_only(name, text_of(params, "codec"), params);
  // Here resolution and platform do get defaults, while codec, quality and format are left unset
  // even if the request has them.
  if (name == "export_preset") {
    planned::ExportVideo video;
    video.resolution = text_of(params, "resolution").value_or("1920x1080");
    video.platform = text_of(params, "platform").value_or("web");
    return queued(std::move(video), "Export preset queued");
  }
  // The platform is whatever follows the prefix: "export_for_web" gives "web". This must stay
  // ahead of the fallback below, which would read the same name as format "for_web".
  if (name.starts_with("export_for_")) {
    planned::ExportVideo video;
    video.resolution = text_of(params, "resolution");
    video.platform = std::string(name.substr(std::string_view("export_for_").size()));
    // Built before the move, since the platform text inside the record may not be read afterwards.
    std::string message = "Export for " + *video.platform + " queued";
    return queued(std::move(video), std::move(message));
  }
  // Fallback for the remaining "export_" names, which treats the rest of the name as the format:
  // "export_mov" gives "mov". A new export action that needs other treatment must be matched above
  // this point.
  planned::ExportVideo video;
  video.resolution = text_of(params, "resolution");
  video.codec = text_of(params, "codec");
  video.quality = text_of(params, "quality");
  video.format = std::string(name.substr(std::string_view("export_").size()));
  return queued(std::move(video), std::string(name) + " queued");
}

}  // namespace zelvane::agent_dispatch
