// Colour corrections on the target element: simple adjustments with the channel
// they move, structured grades (curves, HSL secondary, hue curves, lift/gamma/
// gain) with their parameters, and automatic grades.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>

#include "handlers/handler_params.h"
#include "zelvane/agent_dispatch/handlers.h"
#include "zelvane/agent_dispatch/param_readers.h"
#include "zelvane/base/utf8.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::agent_dispatch {

namespace {

using handler_params::number_value;
using handler_params::put;
using project_model::JsonValue;

// A row matches when the action name, without its "adjust_" prefix, equals one of the names. An
// empty channel lets one row serve several names that are channels themselves: "contrast" moves
// contrast and "saturation" moves saturation.
struct ChannelRow {
  std::initializer_list<std::string_view> names;
  std::string_view channel;  // empty: the adjustment's own name
  // Signed share of the value: with -0.35, raising "blacks" by 1 lowers brightness by 0.35.
  double factor;
};

// Adjustment name -> the one channel it moves and by how much of the value.
const ChannelRow kChannels[] = {
    {{"contrast", "brightness", "saturation"}, "", 1.0},
    {{"exposure"}, "brightness", 0.35},
    {{"hue", "tint", "vibrance", "temperature"}, "saturation", 0.4},
    {{"gamma", "clarity", "sharpness"}, "contrast", 0.35},
    {{"levels", "midtone", "color_balance"}, "contrast", 0.3},
    {{"whites"}, "brightness", 0.35},
    {{"blacks"}, "brightness", -0.35},
    {{"highlights"}, "brightness", 0.5},
    {{"shadows"}, "brightness", -0.5},
};

std::optional<double> read_number_param(const ParamMap& params, std::string_view key) {
  return read_number_value(find_param(params, key));
}

// The first key holding a non-blank text (kept untrimmed) or a non-empty array.
std::optional<JsonValue> read_curve_points(const ParamMap& params, std::initializer_list<std::string_view> keys) {
  // Keys are aliases in order of preference. A blank text, an empty array or a value of another
  // type does not end the search; the next key is tried.
  for (std::string_view key : keys) {
    const JsonValue* value = find_param(params, key);
    if (value == nullptr) continue;
    // Trimming serves only the blank test; the value handed back is a copy with its white space
    // intact.
    if (value->is_string() && !base::trim_white_space(value->get_ref<const std::string&>()).empty()) {
      return *value;
    }
    if (value->is_array() && !value->empty()) return *value;
  }
  return std::nullopt;
}

// Shortest round-trip digits; whole values without a fraction ("0", "1", "-1").
void append_curve_number(std::string& out, double n) {
  if (n == 0.0) n = 0.0;  // no "-0"
  // The shortest form of a double needs at most 24 characters, so the buffer cannot run out and
  // the error code is not looked at. to_chars writes no terminating null, which is why the append
  // below takes an explicit end.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
  out.append(buffer, end);
}

// `pattern` with every "{}" replaced by the next number.
std::string curve_text(std::string_view pattern, std::initializer_list<double> numbers) {
  std::string out;
  auto next = numbers.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // The extra ++i steps over the closing brace. Once the numbers are used up, a further "{}" is
    // copied as plain text, so the count of numbers should match the pattern.
    if (pattern.substr(i, 2) == "{}" && next != numbers.end()) {
      append_curve_number(out, *next++);
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

DispatchOutcome grade(std::string element, std::string_view type, ParamMap params) {
  return planned_outcome(planned::ApplyColorGrade{std::move(element), std::string(type), std::move(params)});
}

// Points supplied by the caller win over the intensity; v only shapes the master curve when none
// of the three master keys holds usable points.
ParamMap curves_rgb(const ParamMap& params, double v) {
  ParamMap out;
  if (auto master = read_curve_points(params, {"master", "points", "curve"})) {
    put(out, "master", std::move(*master));
  } else {
    // Builds an S-curve by moving the quarter points apart: v = 1 gives c = 0.15 and
    // "0,0,0.25,0.1,0.75,0.9,1,1". A negative v moves them together and flattens the curve. The
    // limit of 0.2 is reached at |v| = 4/3, which keeps the lower point below the upper one.
    const double c = std::clamp(0.15 * v, -0.2, 0.2);
    put(out, "master",
        curve_text("0,0,0.25,{},0.75,{},1,1", {std::clamp(0.25 - c, 0.0, 1.0), std::clamp(0.75 + c, 0.0, 1.0)}));
  }
  const std::pair<std::string_view, std::string_view> channels[] = {
      {"red", "redPoints"}, {"green", "greenPoints"}, {"blue", "bluePoints"}};
  for (const auto& [key, points] : channels) {
    // Either spelling is accepted, but the result is stored under the short key. A channel without
    // points is left out instead of getting a default curve.
    if (auto curve = read_curve_points(params, {key, points})) put(out, key, std::move(*curve));
  }
  if (auto intensity = read_number_param(params, "intensity")) {
    put(out, "intensity", number_value(std::clamp(*intensity, 0.0, 1.0)));
  }
  return out;
}

ParamMap hsl_secondary(const ParamMap& params, double v) {
  ParamMap out;
  put(out, "hueWidth", JsonValue(360.0));
  double h = read_number_param(params, "hue").value_or(0.0);
  // Values from -1 to 1 are fractions of a half turn, larger ones are degrees already: 0.5 becomes
  // 90, 1 becomes 180, but 2 stays 2. The negated test also lets not-a-number through to
  // number_value, which stores null.
  if (!(std::fabs(h) > 1.0)) h *= 180.0;
  put(out, "hueShift", number_value(std::clamp(h, -180.0, 180.0)));
  // The offset is added to a neutral 1.0: 0.5 gives 1.5, -1 gives 0, and anything from 2 upwards
  // stops at 3. The action's intensity stands in when no saturation is given.
  put(out, "satScale", number_value(std::clamp(read_number_param(params, "saturation").value_or(v) + 1.0, 0.0, 3.0)));
  // "luminance" wins over "lightness". With neither, the scale stays 1.0; unlike saturation, it
  // does not fall back to the intensity.
  auto lum = read_number_param(params, "luminance");
  if (!lum) lum = read_number_param(params, "lightness");
  put(out, "lumScale", number_value(lum ? std::clamp(*lum + 1.0, 0.0, 3.0) : 1.0));
  return out;
}

ParamMap hue_curves(std::string_view k, const ParamMap& params, double v) {
  // The last case takes every name but the first two, so the caller must pass only the three hue
  // curve names. The key is both the first input alias and the output key.
  const std::string_view key = k == "hue_vs_hue" ? "hueVsHue" : k == "hue_vs_sat" ? "hueVsSat" : "hueVsLuma";
  ParamMap out;
  if (auto curve = read_curve_points(params, {key, "points", "curve"})) {
    put(out, key, std::move(*curve));
  } else {
    const double w = std::clamp(v, -1.0, 1.0);
    // Without points the curve is flat, with the same offset at the start, middle and end: v = 0.5
    // gives "0,0.5,0.5,0.5,1,0.5".
    put(out, key, curve_text("0,{},0.5,{},1,{}", {w, w, w}));
  }
  return out;
}

// The fallback is clamped as well, so an intensity of up to 3 passed in as fallback still ends
// within -1 to 1.
double limited(const ParamMap& params, std::string_view key, double fallback) {
  return std::clamp(read_number_param(params, key).value_or(fallback), -1.0, 1.0);
}

// Maps the three tonal wheels onto lift, gamma and gain at half strength for the outer two: lift
// spans -0.5 to 0.5 and gain 0.5 to 1.5. The intensity only drives the midtones, and only when
// "midtones" is not given.
ParamMap color_wheels(const ParamMap& params, double v) {
  ParamMap out;
  put(out, "lift", number_value(0.5 * limited(params, "shadows", 0.0)));
  // The power of two makes opposite settings reciprocal: 1 gives 2, 0 gives 1 and -1 gives 0.5.
  put(out, "gamma", number_value(std::pow(2.0, limited(params, "midtones", v))));
  put(out, "gain", number_value(1.0 + 0.5 * limited(params, "highlights", 0.0)));
  return out;
}

// Takes no intensity, so a request without parameters yields the neutral grade: lift 0, gamma 1,
// gain 1. The ranges are wider than in color_wheels: lift reaches -1 to 1 and gain 0 to 2.
ParamMap lift_gamma_gain(const ParamMap& params) {
  ParamMap out;
  put(out, "lift", number_value(limited(params, "lift", 0.0)));
  put(out, "gamma", number_value(std::pow(2.0, limited(params, "gamma", 0.0))));
  put(out, "gain", number_value(1.0 + limited(params, "gain", 0.0)));
  for (std::string_view key : {"liftR", "liftG", "liftB", "gammaR", "gammaG", "gammaB", "gainR", "gainG", "gainB"}) {
    // Per-channel entries are written only when given. Lift values pass unchanged, gamma and gain
    // values are offsets from 1.0, so gainR 0.2 is stored as 1.2.
    if (auto n = read_number_param(params, key)) put(out, key, number_value(key.starts_with("lift") ? *n : 1.0 + *n));
  }
  return out;
}

// The result holds the scaled amount: "blacks" with v = 0.5 gives brightness -0.175. No match
// tells the caller to go on to the structured grades.
std::optional<ColorChannelAdjustment> channel_adjustment_for(std::string_view k, double v) {
  for (const ChannelRow& row : kChannels) {
    if (std::ranges::find(row.names, k) == row.names.end()) continue;
    return ColorChannelAdjustment{std::string(row.channel.empty() ? k : row.channel), row.factor * v};
  }
  return std::nullopt;
}

}  // namespace

std::optional<DispatchOutcome> handle_color_action(std::string_view name, const DispatchContext& context,
                                                   const ParamMap& params) {
  // No outcome means the name belongs to another family. Past this line each path returns an
  // outcome, so an unknown "adjust_" name is refused here and does not reach a later handler.
  if (name != "auto_white_balance" && !name.starts_with("adjust_")) return std::nullopt;
  auto element = resolve_target_element(params, context.selected_element_id);
  if (!element) return no_element_selected();
  // Answered before the prefix is cut off below, because this name does not begin with "adjust_".
  if (name == "auto_white_balance") {
    return planned_outcome(planned::AutoColorGrade{std::move(*element), "auto_white_balance", std::nullopt});
  }
  double v = read_effect_intensity(params);
  // Magnitudes above 3 are read as percentages: 50 becomes 0.5 and -100 becomes -1, while 3 itself
  // stays 3. The helpers above expect v after this step.
  if (std::fabs(v) > 3.0) v /= 100.0;
  const std::string_view k = name.substr(std::string_view("adjust_").size());

  if (auto channel = channel_adjustment_for(k, v)) {
    // The action carries both the name with its unscaled v and the channel with the scaled amount.
    return planned_outcome(planned::AdjustColor{std::move(*element), std::string(k), v, {std::move(*channel)}});
  }
  if (k == "auto_levels")
    return planned_outcome(planned::AutoColorGrade{std::move(*element), "auto_levels", std::nullopt});
  if (k == "curves_rgb") return grade(std::move(*element), "curves-rgb", curves_rgb(params, v));
  if (k == "hsl_master") return grade(std::move(*element), "hsl-secondary", hsl_secondary(params, v));
  if (k == "hue_vs_hue" || k == "hue_vs_sat" || k == "hue_vs_luma") {
    return grade(std::move(*element), "hue-curves", hue_curves(k, params, v));
  }
  if (k == "color_wheels") return grade(std::move(*element), "lift-gamma-gain", color_wheels(params, v));
  if (k == "lift_gamma_gain") return grade(std::move(*element), "lift-gamma-gain", lift_gamma_gain(params));
  // Tested before the general refusal so that these two names get their specific reason.
  if (k == "sat_vs_sat" || k == "luma_vs_sat") {
    return unsupported("adjust_" + std::string(k) +
                       " is not implemented: no renderer shader exists for this curve domain");
  }
  return unsupported("adjust_" + std::string(k) + " has no engine mechanism in this environment");
}

}  // namespace zelvane::agent_dispatch
