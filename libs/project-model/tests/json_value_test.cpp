#include "zelvane/project_model/json_value.h"

#include <string>

#include <gtest/gtest.h>

namespace zelvane::project_model {
namespace {

TEST(ParseJsonText, KeepsNumberKindsAndLastRepeatedKey) {
  auto v = parse_json_text(R"({"a": 1, "b": -1, "c": 1.0, "a": 2})");
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_TRUE((*v)["a"].is_number_unsigned());
  EXPECT_EQ((*v)["a"].get<unsigned>(), 2u);
  EXPECT_TRUE((*v)["b"].is_number_integer() && !(*v)["b"].is_number_unsigned());
  EXPECT_TRUE((*v)["c"].is_number_float());
}

TEST(ParseJsonText, RefusesDeepNestingAndBadText) {
  std::string ok(128, '[');
  ok += std::string(128, ']');
  EXPECT_TRUE(parse_json_text(ok).has_value());
  std::string deep(129, '[');
  deep += std::string(129, ']');
  auto r = parse_json_text(deep);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "JSON nested deeper than 128 levels");
  std::string hostile(1'000'000, '[');
  EXPECT_FALSE(parse_json_text(hostile).has_value());
  EXPECT_FALSE(parse_json_text("{").has_value());
}

TEST(StrictEqual, SeparatesNumberKinds) {
  const auto p = [](const char* t) { return *parse_json_text(t); };
  EXPECT_TRUE(strict_equal(p(R"({"a":[1,2.5,null]})"), p(R"({"a":[1,2.5,null]})")));
  EXPECT_FALSE(strict_equal(p("1"), p("1.0")));
  EXPECT_FALSE(strict_equal(p("[1]"), p("[1.0]")));
  EXPECT_FALSE(strict_equal(p(R"({"a":5})"), JsonValue{{"a", 5}}));  // signed 5 vs parsed unsigned 5
  EXPECT_FALSE(strict_equal(p(R"({"a":1})"), p(R"({"b":1})")));
}

TEST(StrictEqual, BuiltValuesMatchParsedOnesOnceNormalized) {
  const auto p = [](const char* t) { return *parse_json_text(t); };
  JsonValue built = {{"a", 5}, {"b", {-3, 0, 2.0}}};
  EXPECT_FALSE(strict_equal(built, p(R"({"a":5,"b":[-3,0,2.0]})")));
  normalize_integer_kinds(built);
  EXPECT_TRUE(strict_equal(built, p(R"({"a":5,"b":[-3,0,2.0]})")));
  EXPECT_TRUE(json_integer(7).is_number_unsigned());
  EXPECT_TRUE(json_integer(-7).is_number_integer() && !json_integer(-7).is_number_unsigned());
}

}  // namespace
}  // namespace zelvane::project_model
