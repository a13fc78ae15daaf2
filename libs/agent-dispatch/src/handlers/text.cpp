// add_text: a caption or title as a ready addText editor command.
#include <cmath>
#include <utility>

#include "zelvane/agent_dispatch/handlers.h"
#include "zelvane/agent_dispatch/param_readers.h"
#include "zelvane/base/utf8.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::agent_dispatch {

namespace {

using project_model::JsonValue;

// Top-level parameters that style() copies under the same name. A key missing here can still reach
// the text through the nested "style" object.
constexpr std::string_view kStyleKeys[] = {"fontSize",    "fontFamily",  "color",           "textColor",
                                           "fontWeight",  "textAlign",   "lineHeight",      "letterSpacing",
                                           "strokeColor", "strokeWidth", "backgroundColor", "opacity"};

// Looks for a start in order: the three time keys, then a numeric "position", then the playhead.
// With an unreadable "time" and a valid "startTime", the second is not tried and the search goes
// on to "position".
Ticks start_time(const DispatchContext& context, const ParamMap& params) {
  for (std::string_view key : {"time", "startTime", "start_time"}) {
    if (const JsonValue* value = find_param(params, key)) {
      if (const auto seconds = read_time_param(value)) return seconds_to_ticks(*seconds);
      break;  // a present key ends the search even when unreadable
    }
  }
  // "position" has two uses: a number here is a start in seconds, while a word such as "top" is a
  // vertical placement read by style(). A placement word does not parse as a number, so it falls
  // through to the playhead.
  if (const JsonValue* position = find_param(params, "position")) {
    std::optional<double> seconds;
    if (position->is_string()) {
      seconds = parse_number_text(position->get_ref<const std::string&>());
      if (seconds && !std::isfinite(*seconds)) seconds.reset();
    }
    if (!seconds) seconds = read_number_value(position);
    if (seconds) return seconds_to_ticks(*seconds);
  }
  return context.playhead_ticks;
}

// The plain number reader goes first and the time reader takes what it rejects, such as "minute
// 2", which gives 120 seconds. A missing or unreadable value gives the default, which is already
// in ticks and so is not converted.
Ticks duration(const ParamMap& params) {
  const JsonValue* value = find_param(params, "duration");
  auto seconds = read_number_value(value);
  if (!seconds) seconds = read_time_param(value);
  return seconds ? seconds_to_ticks(*seconds) : 5'000'000;
}

// Built in layers where later writes win: listed keys, then the placement word, then the "style"
// object. With fontSize 40 at the top level and 60 inside "style", the result is 60.
project_model::ParamMap style(const ParamMap& params) {
  project_model::ParamMap out;
  for (std::string_view key : kStyleKeys) {
    // A null counts as not given, so no style entry is written for it.
    if (const JsonValue* value = find_param(params, key); value && !value->is_null()) {
      out.insert_or_assign(std::string(key), *value);
    }
  }
  // The word is lowercased first, so "Top" works as well. Any other word leaves the vertical
  // position unset.
  if (auto position = read_lowercase_text_param(params, "position")) {
    if (*position == "center") out.insert_or_assign("transform.positionY", JsonValue(0.0));
    if (*position == "bottom") out.insert_or_assign("transform.positionY", JsonValue(0.35));
    if (*position == "top") out.insert_or_assign("transform.positionY", JsonValue(-0.35));
  }
  if (const JsonValue* extra = find_param(params, "style"); extra && extra->is_object()) {
    // Keys are copied without a check against kStyleKeys, so this object can also replace the
    // transform.positionY set just above.
    for (const auto& [key, value] : extra->items()) out.insert_or_assign(key, value);
  }
  return out;
}

}  // namespace

std::optional<DispatchOutcome> handle_text_action(std::string_view name, const DispatchContext& context,
                                                  const ParamMap& params) {
  if (name != "add_text" && name != "insert_text") return std::nullopt;
  // read_text_param treats an empty string as absent, so an empty "content" lets "text" and then
  // "title" be tried. A "content" of spaces alone is found, stops the search and is then refused
  // by the trim test.
  auto content = read_text_param(params, "content");
  if (!content) content = read_text_param(params, "text");
  if (!content) content = read_text_param(params, "title");
  // Trimming serves only this test; the text is stored with its outer spaces.
  if (!content || base::trim_white_space(*content).empty()) {
    return missing_params("add_text requires content");
  }
  project_model::AddTextParams text;
  text.track_id = read_text_param(params, "trackId");
  // The selected track may be empty too, in which case the command goes out without a track.
  if (!text.track_id) text.track_id = context.selected_track_id;
  text.start_time = start_time(context, params);
  text.duration = duration(params);
  text.content = std::move(*content);
  text.style = style(params);
  return planned_outcome(planned::EditorCommand{project_model::EditorCommand{std::move(text)}});
}

}  // namespace zelvane::agent_dispatch
