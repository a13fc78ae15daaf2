#pragma once
// The readers through which every handler family reads an action's parameters,
// so that one action accepts the same keys, number forms and time forms
// wherever it is handled. None fails: each yields a value or nothing, and the
// handler decides what nothing means. Keys are matched exactly. A value of the
// wrong JSON type counts as absent. Pure; any thread.
//
// Number text: after trimming Unicode white space, an optional sign, then digits
// with an optional point and more digits, or a point and digits, then an
// optional exponent; or inf, infinity or nan in any letter case (also signed).
// Nothing else: no hexadecimal, no trailing characters, never the locale.
//
// Seconds become Ticks with timeline_engine::seconds_to_ticks (times 1,000,000,
// halves away from zero, clamped to the signed 64-bit range, not-a-number 0).

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/agent_dispatch/dispatch_records.h"
#include "zelvane/project_model/editor_command.h"
#include "zelvane/timeline_engine/ticks.h"

namespace zelvane::agent_dispatch {

using project_model::ElementRef;
using timeline_engine::seconds_to_ticks;

// The value under `key`, or nullptr.
[[nodiscard]] const project_model::JsonValue* find_param(const ParamMap& params, std::string_view key);

// A JSON string that is not empty, unchanged (not trimmed).
[[nodiscard]] std::optional<std::string> read_text_param(const ParamMap& params, std::string_view key);

// read_text_param with the ASCII letters lowered (for keywords such as "Start").
[[nodiscard]] std::optional<std::string> read_lowercase_text_param(const ParamMap& params, std::string_view key);

// A number text by the rule above; the value may be infinite or not a number.
[[nodiscard]] std::optional<double> parse_number_text(std::string_view text);

// read_text_param of the first key that yields a text.
[[nodiscard]] std::optional<std::string> first_text_param(const ParamMap& params,
                                                          std::initializer_list<std::string_view> keys);

// A finite JSON number, or a number text (which may be inf or nan).
[[nodiscard]] std::optional<double> read_number_value(const project_model::JsonValue* value);

// Seconds from a finite JSON number or a text: "minute N" (any case) is N × 60;
// plain digits with at most one point ("90", "12.5", "12.") are seconds;
// anything else is tried as M:SS, then H:MM:SS.
[[nodiscard]] std::optional<double> read_time_param(const project_model::JsonValue* value);

// The first entry of "elementIds" when it is a string (also an empty one).
[[nodiscard]] std::optional<std::string> first_element_id(const ParamMap& params);

// "elementId", then "elementId1", then first_element_id, then `selected`.
[[nodiscard]] std::optional<std::string> resolve_target_element(const ParamMap& params,
                                                                const std::optional<std::string>& selected);

// The selected track when the element is the selected one (nothing when the
// context has no selected track), else the element-to-track map's entry.
[[nodiscard]] std::optional<std::string> resolve_element_track(const DispatchContext& context,
                                                               std::string_view element_id);

// The string entries of "elementIds" with their tracks (pairs without a track,
// or with an empty one, are dropped; duplicates stay), or, when "elementIds"
// has no string entry, the target element with its track; possibly empty.
[[nodiscard]] std::vector<ElementRef> read_element_ids(const ParamMap& params, const DispatchContext& context);

// The strength of an effect from "value", "amount" or "intensity"; 0.15 for a
// word or when other parameters are given, else 0.
[[nodiscard]] double read_effect_intensity(const ParamMap& params);

// An entry other than "elementId" and "elementIds" whose value is neither null
// nor an empty string.
[[nodiscard]] bool has_extra_params(const ParamMap& params);

}  // namespace zelvane::agent_dispatch
