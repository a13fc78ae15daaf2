// Property: every command written as text reads back equal, through the
// buffered road (object form), the value road (array form) and inside a
// planned action's object (whose "kind" member the reader passes over).

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "zelvane/project_model/editor_command_read.h"
#include "zelvane/project_model/editor_command_write.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::project_model {
namespace {

// Seeded source of random commands. The engine repeats its sequence for a given seed, but
// uniform_int_distribution may map it differently in another standard library, so a failing sample
// is reproduced only with the same library. Braced initialisers evaluate left to right, which
// keeps the order of draws fixed within a payload.
class Generator {
 public:
  // full: every optional field present and every map non-empty.
  explicit Generator(std::uint64_t seed, bool full = false) : rng_(seed), full_(full) {}

  EditorCommand command(std::size_t index, int depth) {
    EditorCommand c;
    fill(c, index, depth);
    return c;
  }

 private:
  std::mt19937_64 rng_;
  bool full_;

  // The distribution includes both ends, so below(2) gives 0 or 1. n must be at least 1, since 0 -
  // 1 wraps to the largest std::uint64_t.
  std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }
  bool coin() { return below(2) == 0; }

  std::string text() {
    // Besides plain words, the pool holds text that needs escaping, has multi-byte characters or
    // looks like JSON or a number. A writer that escapes wrongly or a reader that guesses kinds
    // fails the comparison.
    static const char* const kPool[] = {"",      "t1",       "a\"b\\c",      "line\nfeed\ttab\x01\x1f",
                                        "é日本", "/slash/",  "{\"json\":1}", "trailing space ",
                                        "0",     "elementId"};
    if (below(4) == 0) {
      std::string s;
      const auto n = below(40);
      // 0x20 plus at most 0x5e ends at 0x7e, so the string stays within printable ASCII, quote and
      // backslash included. It is valid UTF-8 too, which nlohmann's dump() in the array-form test
      // requires.
      for (std::uint64_t i = 0; i < n; ++i) s.push_back(static_cast<char>(0x20 + below(0x5f)));
      return s;
    }
    return kPool[below(std::size(kPool))];
  }
  std::int64_t ticks() {
    static const std::int64_t kEdges[] = {
        0, -1, 1, 5'000'000, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    if (coin()) return kEdges[below(std::size(kEdges))];
    return static_cast<std::int64_t>(rng_());
  }
  std::uint64_t count() {
    static const std::uint64_t kEdges[] = {0, 1, 3, std::numeric_limits<std::uint64_t>::max()};
    return coin() ? kEdges[below(std::size(kEdges))] : rng_();
  }
  std::uint32_t u32() { return coin() ? static_cast<std::uint32_t>(rng_()) : static_cast<std::uint32_t>(below(4)); }
  double number() {
    // Has values on both sides of the points where the written form changes between plain digits
    // and an exponent: 1e15 and 1e16, 1e-5 and 1e-6. 5e-324 is the smallest positive double and
    // max() the largest finite one.
    static const double kEdges[] = {0.0,    2.0,       0.1,    -0.25,  1e15,   1e16,
                                    1e-6,   1e-5,      1.5e20, 2.5e-7, 5e-324, std::numeric_limits<double>::max(),
                                    -1e300, 123456.789};
    if (coin()) return kEdges[below(std::size(kEdges))];
    // Random bits cover the whole exponent range. Patterns with all exponent bits set are NaN or
    // infinity; they are drawn again because the writer turns them into null, which can't read
    // back equal.
    for (;;) {
      const double d = std::bit_cast<double>(rng_());
      if (std::isfinite(d)) return d;
    }
  }
  template <class T, class F>
  std::optional<T> maybe(F make) {
    if (!full_ && coin()) return std::nullopt;
    return make();
  }
  // Gives 0 to 3 items, in full mode too: a required list is still written when empty, as in
  // "elements":[], so it doesn't shift the array form.
  template <class T, class F>
  std::vector<T> list(F make) {
    std::vector<T> out;
    const auto n = below(4);
    for (std::uint64_t i = 0; i < n; ++i) out.push_back(make());
    return out;
  }
  ElementRef ref() { return {text(), text()}; }
  std::vector<ElementRef> refs() {
    return list<ElementRef>([&] { return ref(); });
  }
  TrackType track_type() { return static_cast<TrackType>(below(5)); }

  // A JSON value of the kinds a parser produces: non-negative integers are unsigned.
  JsonValue json(int depth) {
    // Cases 6 and 7 are the containers, and they are open only while depth is above 0. json(2) can
    // thus nest two containers, with scalars at the innermost level.
    switch (below(depth > 0 ? 8 : 6)) {
      case 0: return nullptr;
      case 1: return coin();
      case 2: return JsonValue(rng_());
      // Setting the top bit makes the cast result negative: the draw 5 becomes the minimum plus 5.
      // A non-negative signed value would break the rule above, because a parser gives it back as
      // unsigned.
      case 3: return JsonValue(static_cast<std::int64_t>(rng_() | (std::uint64_t{1} << 63)));
      case 4: return JsonValue(number());
      case 5: return JsonValue(text());
      case 6: {
        JsonValue a = JsonValue::array();
        for (auto n = below(3); n > 0; --n) a.push_back(json(depth - 1));
        return a;
      }
      default: {
        JsonValue o = JsonValue::object();
        // The right side of an assignment is evaluated first, so the value is drawn before its
        // key. Two equal keys leave one member with the later value.
        for (auto n = below(3); n > 0; --n) o[text()] = json(depth - 1);
        return o;
      }
    }
  }
  ParamMap params() {
    ParamMap m;
    // Full mode adds one round, giving 1 to 4. Repeated keys can merge entries but never empty the
    // map, and a map with an entry gets written; an empty one is left out, which would leave its
    // place missing in the array form.
    for (auto n = below(4) + (full_ ? 1 : 0); n > 0; --n) m[text()] = JsonBox(json(2));
    return m;
  }

  InsertPlacement placement() {
    switch (below(4)) {
      case 0: return {InsertPlacement::Explicit{text()}};
      case 1:
        return {InsertPlacement::Auto{maybe<TrackType>([&] { return track_type(); }),
                                      maybe<std::uint64_t>([&] { return count(); })}};
      case 2: return {InsertPlacement::FirstAvailable{maybe<TrackType>([&] { return track_type(); })}};
      default:
        return {InsertPlacement::PreferIndex{count(), text(), maybe<std::string>([&] { return text(); }), coin(),
                                             maybe<TrackType>([&] { return track_type(); })}};
    }
  }
  SpeedRampPoint ramp_point() {
    return {number(), number(), maybe<SpeedRampEase>([&] {
              return SpeedRampEase{number(), number(), number(), number()};
            })};
  }

  // The case numbers must follow the order of the payload variant's alternatives, because the test
  // compares original.index() with index. A kind added after the last one lands in default, so
  // without its own case it fails that check.
  void fill(EditorCommand& c, std::size_t index, int depth) {
    auto& p = c.payload;
    switch (index) {
      case 0:
        p = InsertElementParams{
            {static_cast<ElementType>(below(8)), ticks(), maybe<std::int64_t>([&] { return ticks(); }),
             maybe<std::string>([&] { return text(); }), maybe<std::string>([&] { return text(); })},
            placement()};
        break;
      case 1: p = AddTextParams{maybe<std::string>([&] { return text(); }), ticks(), ticks(), text(), params()}; break;
      case 2: p = SplitElementsParams{refs(), ticks(), static_cast<RetainSide>(below(3))}; break;
      case 3: p = DeleteElementsParams{refs()}; break;
      case 4: p = DuplicateElementsParams{refs()}; break;
      case 5:
        p = MoveElementsParams{list<PlannedElementMove>([&] {
                                 return PlannedElementMove{text(), text(), text(), ticks()};
                               }),
                               list<PlannedTrackCreation>([&] {
                                 return PlannedTrackCreation{text(), track_type(), count()};
                               })};
        break;
      case 6:
        p = TrimElementParams{
            text(), text(), ticks(), ticks(), maybe<std::int64_t>([&] { return ticks(); }), maybe<std::int64_t>([&] {
              return ticks();
            })};
        break;
      case 7: p = FadeElementParams{text(), text(), ticks(), static_cast<FadeDirection>(below(2))}; break;
      case 8: p = ChangeSpeedParams{text(), text(), number()}; break;
      case 9: p = ReverseClipParams{text(), text()}; break;
      case 10: p = SlipClipParams{text(), text(), ticks()}; break;
      case 11: p = RollEditParams{text(), text(), maybe<std::string>([&] { return text(); }), ticks()}; break;
      case 12:
        p = SetSpeedCurveParams{
            text(),
            text(),
            maybe<double>([&] { return number(); }),
            maybe<std::string>([&] { return text(); }),
            maybe<std::vector<SpeedRampPoint>>([&] { return list<SpeedRampPoint>([&] { return ramp_point(); }); }),
            maybe<bool>([&] { return coin(); })};
        break;
      case 13:
        p = UpdateElementsParams{list<ElementUpdatePatch>([&] {
          return ElementUpdatePatch{text(), text(), maybe<std::int64_t>([&] { return ticks(); }),
                                    maybe<std::int64_t>([&] { return ticks(); })};
        })};
        break;
      case 14: {
        BatchParams b;
        // Stops the recursion: batches at depth 0, 1 and 2 may hold up to three random commands,
        // while one at depth 3 stays empty, so at most four batches nest.
        if (depth < 3) {
          for (auto n = below(4); n > 0; --n) b.commands.push_back(command(below(kEditorCommandCount), depth + 1));
        }
        p = std::move(b);
        break;
      }
      case 15: p = AddBookmarkParams{ticks()}; break;
      case 16: p = RemoveBookmarkParams{ticks()}; break;
      case 17: p = RenameBookmarkParams{ticks(), text()}; break;
      case 18: p = MoveBookmarkParams{ticks(), ticks()}; break;
      case 19: p = ApplyEffectParams{text(), text(), text(), params()}; break;
      case 20: p = RemoveEffectParams{text(), text(), text()}; break;
      case 21:
        p = AddKeyframeParams{text(), text(), text(), ticks(), number(), maybe<std::string>([&] { return text(); })};
        break;
      case 22: p = RemoveKeyframeParams{text(), text(), text(), text()}; break;
      case 23: p = SetElementMutedParams{text(), text(), coin()}; break;
      case 24: p = SetElementLoopParams{text(), text(), coin()}; break;
      case 25: p = FreezeFrameParams{text(), text(), number(), number()}; break;
      case 26: p = DetachAudioParams{text(), text()}; break;
      case 27: p = CloseGapParams{text()}; break;
      case 28: p = SoloTrackParams{text()}; break;
      case 29: p = LockTrackParams{text(), coin()}; break;
      case 30: p = GroupElementsParams{refs()}; break;
      case 31: p = UngroupElementsParams{text(), maybe<std::string>([&] { return text(); })}; break;
      case 32: p = AlignElementsParams{refs(), text()}; break;
      case 33: p = AddSceneParams{text(), maybe<std::string>([&] { return text(); })}; break;
      case 34: p = DeleteSceneParams{text()}; break;
      case 35: p = RenameSceneParams{text(), text()}; break;
      case 36: p = SetActiveSceneParams{text()}; break;
      default:
        p = UpdateProjectSettingsParams{
            maybe<FrameRate>([&] {
              return FrameRate{u32(), u32()};
            }),
            maybe<CanvasSize>([&] {
              return CanvasSize{u32(), u32()};
            }),
            maybe<CanvasSizeMode>([&] { return static_cast<CanvasSizeMode>(below(2)); }), maybe<Background>([&] {
              return coin() ? Background{Background::Color{text()}} : Background{Background::Blur{number()}};
            })};
    }
  }
};

TEST(EditorCommandRoundTrip, EveryKindReadsBackEqualThroughBothRoads) {
  Generator gen(20261215);
  for (std::size_t index = 0; index < kEditorCommandCount; ++index) {
    for (int sample = 0; sample < 40; ++sample) {
      const EditorCommand original = gen.command(index, 0);
      // Ties the generator's case numbers to the variant order; without it, a wrong case could
      // leave one kind untested while the round trips still pass.
      ASSERT_EQ(original.index(), index);
      const std::string text = editor_command_to_json_text(original);
      // Puts the written command into each failure message below, which is the quickest way back
      // to a random sample.
      SCOPED_TRACE(text);

      auto parsed = parse_json_text(text);
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      auto buffered = editor_command_from_value(*parsed);
      ASSERT_TRUE(buffered.has_value()) << buffered.error();
      EXPECT_EQ(*buffered, original);

      // Only the outer level changes here: type and payload are found by position, while the
      // payload itself stays an object.
      JsonValue array_form = JsonValue::array({(*parsed)["type"], (*parsed)["payload"]});
      auto direct = editor_command_from_value(array_form);
      ASSERT_TRUE(direct.has_value()) << direct.error();
      EXPECT_EQ(*direct, original);

      std::string planned;
      editor_command_to_json(original, planned, "kind", "editorCommand");
      auto in_action = editor_command_from_value(*parse_json_text(planned));
      ASSERT_TRUE(in_action.has_value()) << in_action.error();
      EXPECT_EQ(*in_action, original);
    }
  }
}

// With every field present, the writer's member order is the declaration
// order that the array form reads by position: the payload's values, taken in
// written order as an array, read back to the same command.
TEST(EditorCommandRoundTrip, WrittenMemberOrderIsTheArrayFormOrder) {
  // Full mode is needed because an omitted optional member would move each later value one place
  // forward.
  Generator gen(7, /*full=*/true);
  for (std::size_t index = 0; index < kEditorCommandCount; ++index) {
    for (int sample = 0; sample < 10; ++sample) {
      const EditorCommand original = gen.command(index, 0);
      const std::string text = editor_command_to_json_text(original);
      SCOPED_TRACE(text);
      // ordered_json keeps members as written. Plain nlohmann::json sorts object keys, which would
      // lose the order under test.
      const auto in_written_order = nlohmann::ordered_json::parse(text);
      // Builds the array form as text. A splitElements payload with elements, splitTime 5000000
      // and retainSide both becomes ["splitElements",[[...],5000000,"both"]].
      std::string array_text = "[" + in_written_order["type"].dump() + ",[";
      bool first = true;
      for (const auto& [key, value] : in_written_order["payload"].items()) {
        if (!first) array_text += ",";
        first = false;
        array_text += value.dump();
      }
      array_text += "]]";
      auto parsed = parse_json_text(array_text);
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      auto read = editor_command_from_value(*parsed);
      ASSERT_TRUE(read.has_value()) << read.error() << " in " << array_text;
      EXPECT_EQ(*read, original);
    }
  }
}

}  // namespace
}  // namespace zelvane::project_model
