/*
 * Turns loosely typed action parameters into text, numbers, seconds, element ids and tracks.
 * Lookups go through find_param, and a missing or wrongly typed value gives an empty result rather
 * than an error, which lets callers chain fallbacks. Numbers written as text share one strict
 * parser, which can also return infinity or not-a-number, while JSON numbers are passed on only
 * when finite. The element readers add the context: they fall back to the selection and find
 * tracks in the selection or the element map. Nothing here changes the params or keeps state
 * between calls.
 */
#include "zelvane/agent_dispatch/param_readers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "zelvane/base/utf8.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/timeline_engine/timecode.h"

namespace zelvane::agent_dispatch {
namespace {

using project_model::JsonValue;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds only A to Z and does not depend on the locale. Other bytes must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// A finite JSON number as a double; nothing for any other value.
std::optional<double> finite_number(const JsonValue& value) {
  if (!value.is_number()) return std::nullopt;
  const double n = value.get<double>();
  if (!std::isfinite(n)) return std::nullopt;
  return n;
}

// Digits with at most one point, the first piece not empty: "90", "12.5", "12.".
bool is_plain_seconds(std::string_view text) {
  const std::size_t point = text.find('.');
  // Without a point, find returns npos and substr takes the whole text, so the same line serves
  // both forms.
  const std::string_view whole = text.substr(0, point);
  if (whole.empty()) return false;
  for (char c : whole) {
    if (!is_digit(c)) return false;
  }
  if (point == std::string_view::npos) return true;
  // For "12." the start equals the length, which substr allows, so the loop sees an empty piece
  // and the text passes.
  for (char c : text.substr(point + 1)) {
    if (!is_digit(c)) return false;
  }
  return true;
}

}  // namespace

// The order of the keys is their priority. An empty string does not count as found, so the search
// moves on to the next key.
std::optional<std::string> first_text_param(const ParamMap& params, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (auto text = read_text_param(params, key)) return text;
  }
  return std::nullopt;
}

// The whole trimmed text must be a number, so "12px" gives nothing. The words inf, infinity and
// nan are accepted in any case, so callers that need a finite value have to test for it.
std::optional<double> parse_number_text(std::string_view text) {
  text = base::trim_white_space(text);
  if (text.empty()) return std::nullopt;
  bool negative = false;
  std::string_view body = text;
  // The sign is taken off and put back at the end because from_chars does not accept a leading
  // plus. Only one sign is removed, so "+-5" fails for want of a digit.
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Mantissa: digits [. digits] | . digits; then [e [sign] digits].
  std::size_t i = 0;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++int_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++frac_digits;
  }
  // Refuses a lone point, a bare sign and ordinary words, while "5." and ".5" both have a digit
  // and pass.
  if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  // Kept for the out-of-range branch below, which has to read the mantissa apart from the
  // exponent.
  const std::size_t mantissa_end = i;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
    // An exponent mark needs digits after it, so "1e" and "1e+" are refused rather than read as 1.
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;

  double value = 0.0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  // from_chars leaves value untouched in this case and does not say whether the number was too
  // large or too small, so that is worked out from the text.
  if (error == std::errc::result_out_of_range) {
    // Beyond the double range: infinity when the number is large, else zero.
    // Its decimal magnitude is the exponent plus the place of its first
    // significant digit.
    long long magnitude = 0;
    const std::string_view mantissa = body.substr(0, mantissa_end);
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first != std::string_view::npos) {
      const std::size_t point = mantissa.find('.');
      const std::size_t point_at = point == std::string_view::npos ? mantissa.size() : point;
      // Counts places from the point to the first nonzero digit. "1e400" gives 1, plus 400 makes
      // 401, so infinity. "0.001e-400" has that digit at index 4 and the point at 1, giving -2,
      // then -402, so zero.
      magnitude =
          first < point_at ? static_cast<long long>(point_at - first) : -static_cast<long long>(first - point_at - 1);
      if (mantissa_end < body.size()) {
        std::string_view exponent = body.substr(mantissa_end + 1);
        const bool exp_negative = exponent.front() == '-';
        if (exponent.front() == '+' || exponent.front() == '-') exponent.remove_prefix(1);
        long long e = 0;
        for (char c : exponent) {
          // The cap keeps a very long exponent from overflowing the integer. It is far beyond the
          // double range, so the sign of the sum still decides correctly for text of ordinary
          // length.
          e = std::min<long long>(e * 10 + (c - '0'), 1'000'000'000);
        }
        magnitude += exp_negative ? -e : e;
      }
    }
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// Returns null when the key is absent, but a real pointer when the stored value is JSON null, so
// callers that care must test for both. The pointer refers into params and is valid only as long
// as that entry.
const JsonValue* find_param(const ParamMap& params, std::string_view key) {
  const auto it = params.find(std::string(key));
  return it == params.end() ? nullptr : &it->second.get();
}

// An empty string is treated as absent, which the fallback chains in the handlers rely on. Text of
// spaces alone is returned untrimmed, and numbers are not converted to text.
std::optional<std::string> read_text_param(const ParamMap& params, std::string_view key) {
  const JsonValue* value = find_param(params, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return text;
}

// Only ASCII letters change, so the bytes of other UTF-8 characters stay intact.
std::optional<std::string> read_lowercase_text_param(const ParamMap& params, std::string_view key) {
  auto text = read_text_param(params, key);
  if (text) std::ranges::transform(*text, text->begin(), ascii_lower);
  return text;
}

// Booleans, arrays, objects and null give nothing. Numeric text may come back infinite or
// not-a-number, which a JSON number cannot.
std::optional<double> read_number_value(const JsonValue* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) return finite_number(*value);
  if (value->is_string()) return parse_number_text(value->get_ref<const std::string&>());
  return std::nullopt;
}

// The result is in seconds. Text is tried as "minute N", then as plain seconds, then as a
// timecode; anything else gives nothing.
std::optional<double> read_time_param(const JsonValue* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) return finite_number(*value);
  if (!value->is_string()) return std::nullopt;
  const std::string_view text = base::trim_white_space(value->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;

  // The length test guards the look at the seventh character. "minute 2" parses the "2" after the
  // space and gives 120.
  if (text.size() >= 7 && equals_ignoring_ascii_case(text.substr(0, 6), "minute") && text[6] == ' ') {
    const std::optional<double> minutes = parse_number_text(text.substr(7));
    if (!minutes) return std::nullopt;
    if (std::isfinite(*minutes)) return *minutes * 60.0;
    // An infinite or not-a-number count falls through with the whole text.
  }
  // Settles "90" as 90 seconds before the timecode parser sees it. A text like ".5" has no digit
  // before the point and goes on to that parser.
  if (is_plain_seconds(text)) return parse_number_text(text);

  using timeline_engine::parse_timecode;
  using timeline_engine::TimecodeFormat;
  // The shorter format goes first; the one with hours is tried only for text the first rejects.
  auto units = parse_timecode(std::string(text), std::nullopt, TimecodeFormat::minutes_seconds);
  if (!units) units = parse_timecode(std::string(text), std::nullopt, TimecodeFormat::hours_minutes_seconds);
  if (!units) return std::nullopt;
  // Both sides are made double before dividing, so fractions of a second are kept.
  return static_cast<double>(*units) / static_cast<double>(timeline_engine::kTimecodeUnitsPerSecond);
}

// Only the first entry counts. If it is not a string the result is empty, even when later entries
// are.
std::optional<std::string> first_element_id(const ParamMap& params) {
  const JsonValue* ids = find_param(params, "elementIds");
  if (ids == nullptr || !ids->is_array() || ids->empty()) return std::nullopt;
  const JsonValue& first = ids->front();
  if (!first.is_string()) return std::nullopt;
  return first.get<std::string>();
}

// Explicit ids win over the selection in the order elementId, elementId1, first of elementIds. The
// id is not checked against the timeline, and an empty result means nothing was named or selected.
std::optional<std::string> resolve_target_element(const ParamMap& params, const std::optional<std::string>& selected) {
  if (auto id = read_text_param(params, "elementId")) return id;
  if (auto id = read_text_param(params, "elementId1")) return id;
  if (auto id = first_element_id(params)) return id;
  return selected;
}

std::optional<std::string> resolve_element_track(const DispatchContext& context, std::string_view element_id) {
  // For the selected element the selected track is the answer even when it is empty; the map is
  // not consulted in that case.
  if (context.selected_element_id && *context.selected_element_id == element_id) return context.selected_track_id;
  const auto it = context.element_tracks.find(std::string(element_id));
  if (it == context.element_tracks.end()) return std::nullopt;
  return it->second;
}

// Pairs each listed id with its track, in list order and with duplicates kept. Entries that are
// not strings and ids without a known track are left out.
std::vector<ElementRef> read_element_ids(const ParamMap& params, const DispatchContext& context) {
  std::vector<ElementRef> pairs;
  const JsonValue* ids = find_param(params, "elementIds");
  bool has_string = false;
  if (ids != nullptr && ids->is_array()) {
    for (const JsonValue& entry : *ids) {
      if (!entry.is_string()) continue;
      has_string = true;
      const auto& id = entry.get_ref<const std::string&>();
      auto track = resolve_element_track(context, id);
      if (track && !track->empty()) pairs.push_back(ElementRef{std::move(*track), id});
    }
  }
  // Once the list held any string, its result stands even if it is empty. Falling back to the
  // selection here would apply the command to an element the caller did not name.
  if (has_string) return pairs;
  if (auto target = resolve_target_element(params, context.selected_element_id)) {
    if (auto track = resolve_element_track(context, *target)) pairs.push_back(ElementRef{std::move(*track), *target});
  }
  return pairs;
}

// Tries "value", "amount" and "intensity" in turn. With none readable it returns 0.15 when some
// other parameter was given and 0 when there were only element ids: an elementId alone gives 0, an
// elementId with a color gives 0.15.
double read_effect_intensity(const ParamMap& params) {
  if (params.empty()) return 0.0;
  if (const JsonValue* value = find_param(params, "value")) {
    if (value->is_number()) {
      if (auto n = finite_number(*value)) return *n;
    } else if (value->is_string()) {
      const std::string_view text = base::trim_white_space(value->get_ref<const std::string&>());
      if (!text.empty()) {
        const auto n = parse_number_text(text);
        // Text in "value" that is not a finite number, such as "strong", settles the result at
        // 0.15, and the other keys are not read. Blank text falls through to them instead.
        return n && std::isfinite(*n) ? *n : 0.15;
      }
    }
  }
  if (auto n = read_number_value(find_param(params, "amount"))) return *n;
  if (auto n = read_number_value(find_param(params, "intensity"))) return *n;
  return has_extra_params(params) ? 0.15 : 0.0;
}

// Tells whether the caller gave anything beyond the target. Null and empty strings do not count,
// but false and 0 do.
bool has_extra_params(const ParamMap& params) {
  for (const auto& [key, box] : params) {
    if (key == "elementId" || key == "elementIds") continue;
    const JsonValue& value = box.get();
    if (value.is_null()) continue;
    if (value.is_string() && value.get_ref<const std::string&>().empty()) continue;
    return true;
  }
  return false;
}

}  // namespace zelvane::agent_dispatch
