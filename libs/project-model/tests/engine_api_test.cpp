// The engine's public API as a new record family uses it (the example of the
// engine header): a payload record with a nested project record, an
// enumeration, an optional list and a tagged record of its own.
#include <gtest/gtest.h>

#include "read_case.h"

#include "read_case.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/record_codecs.h"

namespace zelvane::project_model {

// Member order here is independent of the wire order, which comes from the field table below. The
// defaulted equality compares every member, so a member added later joins the comparison of the
// direct and buffered reads.
struct MovePayload {
  std::string element_id;
  Ticks to = 0;
  std::optional<bool> snap;
  std::optional<Background> background;
  TrackType lane = TrackType::Video;
  std::vector<CanvasSize> sizes;
  friend bool operator==(const MovePayload&, const MovePayload&) = default;
};

// Table order is also the positional order when a record arrives as an array: ["e", 1, null, null,
// "video", []] fills elementId, to, snap, background, lane and sizes. Reordering entries changes
// what such arrays mean, and adding one changes the "6 elements" in the errors expected below.
constexpr Field<MovePayload> kMoveFields[] = {
    field<&MovePayload::element_id>("elementId", Presence::Required),
    field<&MovePayload::to>("to", Presence::Required),
    field<&MovePayload::snap>("snap", Presence::Optional),
    field<&MovePayload::background>("background", Presence::Optional),
    field<&MovePayload::lane>("lane", Presence::Defaulted),
    field<&MovePayload::sizes>("sizes", Presence::DefaultedOmitEmpty),
};
constexpr auto kMoveOrder = key_order(kMoveFields);
constexpr RecordDesc<MovePayload> kMoveDesc{"MovePayload", kMoveFields, kMoveOrder};
// Ties the description to Codec<MovePayload>, which the tests use through read_value, write_value
// and write_text. Shape has no such line and goes through the record helpers directly.
ZELVANE_RECORD_CODEC(MovePayload, kMoveDesc)

namespace {

TEST(EngineApi, DescribedRecordReadsAndWrites) {
  // Mixes the less usual spellings: keys out of table order, an enumeration as a single-key object
  // with a null body, and a tagged background as an array with its tag first.
  auto value = parse_json_text(R"({"to": 5, "elementId": "e1", "lane": {"audio": null}, "background": ["blur", 2]})");
  ASSERT_TRUE(value);
  auto direct = read_value<MovePayload>(*value);
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(direct->lane, TrackType::Audio);
  EXPECT_FALSE(direct->snap);
  // Output is normalized: keys are alphabetical, the background becomes an object, 2 is written as
  // 2.0, and the unset snap and empty sizes are left out.
  EXPECT_EQ(write_json_text(write_value(*direct)),
            R"({"background":{"blurIntensity":2.0,"type":"blur"},"elementId":"e1","lane":"audio","to":5})");
  // Writing straight to text must give the same bytes as going through a JSON value.
  std::string text;
  Codec<MovePayload>::write_text(*direct, text);
  EXPECT_EQ(text, R"({"background":{"blurIntensity":2.0,"type":"blur"},"elementId":"e1","lane":"audio","to":5})");

  auto buffered = read_value<MovePayload>(BufferedValue::from_json(*value));
  ASSERT_TRUE(buffered);
  EXPECT_EQ(*buffered, *direct);

  EXPECT_EQ(read_value<MovePayload>(testing::json(R"({"elementId": "e"})")).error(), "missing field `to`");
  // One element fills elementId, then the required second position is missing, so the error
  // reports length 1 rather than a field name.
  EXPECT_EQ(read_value<MovePayload>(testing::json(R"(["e"])")).error(),
            "invalid length 1, expected struct MovePayload with 6 elements");
  EXPECT_EQ(read_value<MovePayload>(testing::json(R"(["e", 1, null, null, "video", [], 7])")).error(),
            "invalid length 7, expected fewer elements in array");
  // The same seven elements fail from a buffered value too, but with different wording, so the two
  // sources need separate expectations.
  EXPECT_EQ(read_value<MovePayload>(BufferedValue::from_json(testing::json(R"(["e", 1, null, null, "video", [], 7])")))
                .error(),
            "invalid length 7, expected 6 elements in sequence");
  EXPECT_EQ(read_value<MovePayload>(testing::json(R"({"elementId": "e", "to": 1, "lane": "image"})")).error(),
            "unknown variant `image`, expected one of `video`, `text`, `audio`, `graphic`, `effect`");
}

// A tagged record of its own: the tag first, then the chosen body.
struct Shape {
  std::uint32_t sides = 0;
  double radius = 0.0;
  // Appears in neither field table; read_shape derives it from the tag.
  bool round = false;
};
constexpr Field<Shape> kPolygonFields[] = {field<&Shape::sides>("sides", Presence::Required)};
constexpr Field<Shape> kCircleFields[] = {field<&Shape::radius>("radius", Presence::Required)};
constexpr RecordDesc<Shape> kPolygon{"variant Shape::Polygon", kPolygonFields};
constexpr RecordDesc<Shape> kCircle{"variant Shape::Circle", kCircleFields};
// Positions matter: index 0 selects kPolygon and index 1 selects kCircle in the callbacks below.
constexpr std::string_view kShapeWords[] = {"polygon", "circle"};

template <class Src>
bool read_shape(Shape& out, const Src& src, ReadContext& ctx) {
  return read_tagged("Shape", kShapeWords, src, ctx, [&](std::size_t index, const Src& body) {
    // Set before the body is read, so a body that fails still leaves this member changed in the
    // caller's record.
    out.round = index == 1;
    return read_record(index == 0 ? kPolygon : kCircle, out, body, ctx);
  });
}

TEST(EngineApi, TaggedRecordHelper) {
  ReadContext ctx;
  Shape s;
  const JsonValue circle = testing::json(R"({"radius": 2, "type": "circle"})");
  ASSERT_TRUE(read_shape(s, JsonView(circle), ctx)) << ctx.error;
  EXPECT_TRUE(s.round);
  EXPECT_EQ(s.radius, 2.0);
  // The tag is taken off first, leaving [3, 4] for a polygon with one field, hence length 2 and
  // not 3.
  const JsonValue bad = testing::json(R"(["polygon", 3, 4])");
  EXPECT_FALSE(read_shape(s, JsonView(bad), ctx));
  EXPECT_EQ(ctx.error, "invalid length 2, expected 1 element in sequence");
  // A numeric tag depends on the source: plain JSON refuses it, while the buffered form below
  // takes 1 as the index of circle.
  const JsonValue index = testing::json(R"({"type": 1, "radius": 1})");
  EXPECT_FALSE(read_shape(s, JsonView(index), ctx));
  EXPECT_EQ(ctx.error, "invalid type: integer `1`, expected variant identifier");
  EXPECT_TRUE(read_shape(s, BufferedView(BufferedValue::from_json(index)), ctx)) << ctx.error;
}

TEST(EngineApi, TagUnderAnotherKey) {
  auto read = [](const JsonValue& v) {
    ReadContext ctx;
    Shape s;
    const bool ok =
        read_tagged_by("mode", "Shape", kShapeWords, JsonView(v), ctx, [&](std::size_t index, const JsonView& body) {
          return read_record(index == 0 ? kPolygon : kCircle, s, body, ctx);
        });
    return ok ? std::string("ok") : ctx.error;
  };
  // The tag is found even when it follows the body's fields.
  EXPECT_EQ(read(testing::json(R"({"sides": 3, "mode": "polygon"})")), "ok");
  EXPECT_EQ(read(testing::json(R"({"sides": 3, "type": "polygon"})")), "missing field `mode`");
  EXPECT_EQ(read(testing::json(R"({"mode": "square"})")), "unknown variant `square`, expected `polygon` or `circle`");
  Shape s;
  // sides stays 0 and is not written, because kCircle lists only radius.
  s.radius = 1.5;
  std::string text;
  write_record_text(kCircle, s, text, "circle", "mode");
  EXPECT_EQ(text, R"({"mode":"circle","radius":1.5})");
}

}  // namespace
}  // namespace zelvane::project_model
