// The parameter readers: text, number and time forms with their fall-throughs,
// targets, element and track pairs, intensity, and the tick conversion.
#include "zelvane/agent_dispatch/param_readers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "zelvane/project_model/json_value.h"

namespace zelvane::agent_dispatch {
namespace {

using project_model::JsonValue;

// Turns the text of a JSON object into the map that the readers take. The text must be valid and
// hold an object, because its members are walked right after the check.
ParamMap parse_params(std::string_view json) {
  ParamMap map;
  auto value = project_model::parse_json_text(json);
  EXPECT_TRUE(value.has_value()) << json;
  for (auto& [key, item] : value->items()) map.emplace(key, item);
  return map;
}

// Returns the value by copy, so that a test can keep it in a named variable and pass its address;
// the readers take a pointer. The text must be valid JSON.
JsonValue json(std::string_view text) {
  auto value = project_model::parse_json_text(text);
  EXPECT_TRUE(value.has_value()) << text;
  return *value;
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(ReadTextParam, TakesOnlyNonEmptyStringsUnchanged) {
  // The text comes back with its surrounding spaces, since this reader does not trim. The number
  // 42 is not turned into text, and an empty string counts as absent, just like null or a missing
  // key.
  const ParamMap p = parse_params(R"({"n": 42, "e": "", "t": "  a b  ", "z": null})");
  EXPECT_EQ(read_text_param(p, "n"), std::nullopt);
  EXPECT_EQ(read_text_param(p, "e"), std::nullopt);
  EXPECT_EQ(read_text_param(p, "z"), std::nullopt);
  EXPECT_EQ(read_text_param(p, "missing"), std::nullopt);
  EXPECT_EQ(read_text_param(p, "t"), "  a b  ");
  EXPECT_EQ(read_text_param(p, "T"), std::nullopt);  // keys are case-sensitive
}

// One row of the tables for numbers and for times. An empty want means that the reader must report
// the parameter as absent, which differs from reading 0.
struct NumberCase {
  // Since this is JSON text, a string needs its own quotes inside the literal: "2.5" is a number,
  // while R"("2.5")" is a string holding the same digits.
  const char* value;  // JSON text
  std::optional<double> want;
};

TEST(ReadNumberValue, AcceptsFiniteNumbersAndStandardDecimalText) {
  // Text must be a complete decimal number once trimmed, so a unit, a hexadecimal prefix or an
  // unfinished exponent makes it absent. Text beyond the range of a double is still a result:
  // 1e400 reads as infinity and 1e-400 as 0.0. Callers can thus receive non-finite values and have
  // to deal with them, as the GIF width does.
  const NumberCase cases[] = {
      {"2", 2.0},
      {"-3", -3.0},
      {"2.5", 2.5},
      {R"(" 2.5 ")", 2.5},
      {"\"\u00a02.5\u3000\"", 2.5},  // Unicode white space trims
      {R"("+1e3")", 1000.0},
      {R"(".5")", 0.5},
      {R"("5.")", 5.0},
      {R"("-0.25E-2")", -0.0025},
      {R"("abc")", {}},
      {R"("")", {}},
      {R"("   ")", {}},
      {R"("0x10")", {}},
      {R"("1,5")", {}},
      {R"("2.5s")", {}},
      {R"("1e")", {}},
      {R"(".")", {}},
      {R"("+")", {}},
      {R"("1 2")", {}},
      {"true", {}},
      {"null", {}},
      {"[1]", {}},
      {R"({"a":1})", {}},
      {R"("1e400")", kInfinity},
      {R"("-1e400")", -kInfinity},
      {R"("1e-400")", 0.0},
      {R"("inf")", kInfinity},
      {R"("-Infinity")", -kInfinity},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const JsonValue v = json(c.value);
    EXPECT_EQ(read_number_value(&v), c.want);
  }
  // Not-a-number is unequal to itself, so a row in the table above could not pass with EXPECT_EQ.
  // It is tested by itself with isnan.
  const JsonValue nan_text = json(R"("NaN")");
  const auto nan = read_number_value(&nan_text);
  // ASSERT ends the test here if the result is empty, because the next line dereferences it.
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
  // A null pointer stands for a parameter that was not given, and it is answered as absent.
  EXPECT_EQ(read_number_value(nullptr), std::nullopt);
}

TEST(ReadNumberValue, IgnoresACommaDecimalLocale) {
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because the next setlocale call may overwrite the string that the query returned.
  const std::string restore = saved ? saved : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no comma-decimal locale installed";
  const JsonValue point = json(R"("2.5")"), comma = json(R"("2,5")");
  // Both texts are read while the decimal comma is in force. The point must still work and the
  // comma must still be refused; a parser that followed the locale would get both the wrong way
  // round.
  const auto a = read_number_value(&point), b = read_number_value(&comma);
  std::setlocale(LC_NUMERIC, restore.c_str());
  EXPECT_EQ(a, 2.5);
  EXPECT_EQ(b, std::nullopt);
}

TEST(ReadTimeParam, ReadsSecondsMinutesAndTimecodes) {
  // Hours, minutes and seconds add up, so 1:02:03 is 3600+120+3=3723. The first field has no upper
  // limit, but those after it must stay below 60. The word "minute" is matched without regard to
  // case and multiplies its number by 60, so 1.5 gives 90. Plain text is read more strictly than
  // by read_number_value: ".5", "1e2" and "+5" are numbers there but no times here.
  const NumberCase cases[] = {
      {"90", 90.0},
      {"-1.5", -1.5},
      {R"("90")", 90.0},
      {R"(" 12.5 ")", 12.5},
      {R"("12.")", 12.0},
      {R"("1:30")", 90.0},
      {R"("00:10")", 10.0},
      {R"("1:02:03")", 3723.0},
      {R"("125:00")", 7500.0},  // any number of minutes
      {R"("1:75")", {}},        // seconds above 59
      {R"("1:60:00")", {}},
      {R"("Minute 2")", 120.0},
      {R"("MINUTE  1.5 ")", 90.0},
      {R"("minute soon")", {}},
      {R"("minute inf")", {}},  // falls through with the whole text and ends absent
      {R"("minutes 2")", {}},
      {R"(".5")", {}},  // not plain seconds; not a timecode
      {R"("1.2.3")", {}},
      {R"("1e2")", {}},
      {R"("+5")", {}},
      {R"("")", {}},
      {R"("  ")", {}},
      {R"("soon")", {}},
      {"true", {}},
      {"null", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const JsonValue v = json(c.value);
    EXPECT_EQ(read_time_param(&v), c.want);
  }
  EXPECT_EQ(read_time_param(nullptr), std::nullopt);
}

// One second is 1000000 ticks, so 0.0000025 is 2.5 ticks and becomes 3, and the negative value
// becomes -3. Converting a double outside the integer's range is undefined in C++, so the limits
// and not-a-number, which gives 0, have to be handled before the conversion.
TEST(SecondsToTicks, RoundsHalfAwayFromZeroAndClampsAtBothBounds) {
  EXPECT_EQ(seconds_to_ticks(1.5), 1'500'000);
  EXPECT_EQ(seconds_to_ticks(0.0000025), 3);
  EXPECT_EQ(seconds_to_ticks(-0.0000025), -3);
  EXPECT_EQ(seconds_to_ticks(2.0000005), 2'000'001);
  EXPECT_EQ(seconds_to_ticks(1e300), std::numeric_limits<Ticks>::max());
  EXPECT_EQ(seconds_to_ticks(-1e300), std::numeric_limits<Ticks>::min());
  EXPECT_EQ(seconds_to_ticks(kInfinity), std::numeric_limits<Ticks>::max());
  EXPECT_EQ(seconds_to_ticks(std::numeric_limits<double>::quiet_NaN()), 0);
}

// The order is elementId, elementId1, the first entry of elementIds, then the selection. An empty
// elementId is passed over, but an empty first list entry is accepted as it is. If the first entry
// is not a string, the rest of the list is not searched: [3, "y"] gives the selection, not "y".
TEST(ResolveTargetElement, TakesTheFirstUsableSource) {
  const std::optional<std::string> sel = "sel";
  EXPECT_EQ(resolve_target_element(parse_params(R"({"elementId": "", "elementId1": "b"})"), sel), "b");
  EXPECT_EQ(resolve_target_element(parse_params(R"({"elementId": "a", "elementId1": "b"})"), sel), "a");
  EXPECT_EQ(resolve_target_element(parse_params(R"({"elementIds": ["x", "y"]})"), sel), "x");
  EXPECT_EQ(resolve_target_element(parse_params(R"({"elementIds": [""]})"), sel), "");
  EXPECT_EQ(resolve_target_element(parse_params(R"({"elementIds": [3, "y"]})"), sel), "sel");
  EXPECT_EQ(resolve_target_element(parse_params(R"({"elementId": 7})"), sel), "sel");
  EXPECT_EQ(resolve_target_element(parse_params("{}"), std::nullopt), std::nullopt);
}

TEST(ResolveElementTrack, PrefersTheSelectionForTheSelectedElement) {
  // The selected element also has a map entry with a different track. This shows that the map is
  // not consulted for it, not even while no track is selected.
  DispatchContext context;
  context.selected_element_id = "s";
  context.element_tracks = {{"s", "map-track"}, {"e", "t-e"}};
  EXPECT_EQ(resolve_element_track(context, "s"), std::nullopt);  // selected, but no selected track
  context.selected_track_id = "sel-track";
  EXPECT_EQ(resolve_element_track(context, "s"), "sel-track");
  EXPECT_EQ(resolve_element_track(context, "e"), "t-e");
  // An unknown element gets no track here although one is selected. The keyframe tests expect the
  // selected track for such an element, so that fallback has to be added outside this function.
  EXPECT_EQ(resolve_element_track(context, "other"), std::nullopt);
}

TEST(ReadElementIds, PairsEachStringIdWithItsTrack) {
  DispatchContext context;
  context.selected_element_id = "s";
  context.selected_track_id = "ts";
  context.element_tracks = {{"b", "tb"}, {"empty", ""}};

  // The order of the list and its duplicates are kept, so "b" appears twice. Dropped without an
  // error are "a", which has no track, 5, which is not a string, and "empty", whose track is an
  // empty string.
  const auto two = read_element_ids(parse_params(R"({"elementIds": ["a", "b", 5, "b", "empty"]})"), context);
  EXPECT_EQ(two, (std::vector<ElementRef>{{"tb", "b"}, {"tb", "b"}}));
  // One unknown id: empty, although another element is selected.
  EXPECT_TRUE(read_element_ids(parse_params(R"({"elementIds": ["a"]})"), context).empty());
  // No string entry: the target (here the selection) with its track.
  EXPECT_EQ(read_element_ids(parse_params(R"({"elementIds": [1]})"), context), (std::vector<ElementRef>{{"ts", "s"}}));
  EXPECT_EQ(read_element_ids(parse_params(R"({"elementId": "b"})"), context), (std::vector<ElementRef>{{"tb", "b"}}));
  // A single target is subject to the same rule as a list: without a track there is no pair, and
  // the result is empty even though another element is selected.
  EXPECT_TRUE(read_element_ids(parse_params(R"({"elementId": "zz"})"), context).empty());
}

TEST(ReadEffectIntensity, FallsThroughValueAmountIntensityAndExtras) {
  // The first readable number among value, amount and intensity wins. If none is found, any other
  // meaningful parameter gives 0.15, and so does an unusable value such as "strong" or "inf". An
  // elementId does not count as meaningful, nor does a null or an empty string, and then the
  // result is 0.0. This default is what turns satScale into 1.15 in the colour tests when only a
  // hue is given.
  const std::pair<const char*, double> cases[] = {
      {"{}", 0.0},
      {R"({"value": "strong"})", 0.15},
      {R"({"value": 0.7})", 0.7},
      {R"({"value": " 0.3 "})", 0.3},
      {R"({"value": "inf"})", 0.15},
      {R"({"value": "", "amount": 0.2})", 0.2},
      {R"({"amount": "0.4"})", 0.4},
      {R"({"intensity": 0.9})", 0.9},
      {R"({"elementId": "e"})", 0.0},
      {R"({"elementId": "e", "mode": "x"})", 0.15},
      {R"({"elementId": "e", "mode": null, "note": ""})", 0.0},
  };
  for (const auto& [params, want] : cases) {
    SCOPED_TRACE(params);
    EXPECT_EQ(read_effect_intensity(parse_params(params)), want);
  }
}

}  // namespace
}  // namespace zelvane::agent_dispatch
