// The tape reads as the parsed value of the same text: values, messages,
// member order and repeated keys, and it writes that value's compact text.
#include "zelvane/project_model/json_tape.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "read_case.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::project_model {
namespace {

using testing::slurp;

std::string canonical(const JsonTape& tape) {
  std::string out;
  tape.append_canonical_text(JsonTape::root(), out);
  return out;
}

TEST(JsonTape, ValuesAndCompactTextAsTheParser) {
  using namespace std::string_view_literals;
  const std::string_view texts[] = {
      "0",
      "-0",
      "17",
      "-17",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "1.0",
      "-1.5e3",
      // Float texts that are, or nearly are, the writer's own form.
      "0.0",
      "-0.0",
      "-0.5",
      "50.0",
      "5.50",
      "12.25",
      "0.00001",
      "0.000012",
      "0.000001",
      "123456789012.345",
      "1234567890123.456",
      "100000000000000.0",
      "1000000000000000.0",
      "0.30000000000000004",
      "0.1000000000000001",
      "1E2",
      "2.5e-310",
      "1e-400",
      "123456789012345678901234567890",
      "true",
      "false",
      "null",
      R"("")",
      R"("plain")",
      R"("\u00e9\ud83d\ude00\n\t\"\\\/\b\f\r\u0001")",
      "\"caf\xc3\xa9\"",
      " [ 1 , [ ] , { } , [ [ 2 ] ] ] ",
      R"({"b":1,"a":2})",
      R"({"a":1,"b":{"d":[1,2],"c":null}})",
      R"({"k":1,"k":2})",
      R"({"z":{"x":1},"a":0,"z":{"y":2}})",
      R"({"\u0062":1,"a":2,"b":3})",
      "\xEF\xBB\xBF{\"bom\":true}",
      R"([{"é":1,"e":2,"f":3}])",
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    const auto parsed = parse_json_text(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    const auto tape = JsonTape::build(text);
    ASSERT_TRUE(tape.has_value()) << tape.error();
    EXPECT_EQ(canonical(*tape), write_json_text(*parsed));
    EXPECT_TRUE(strict_equal(tape->to_json(JsonTape::root()), *parsed));
  }
}

// Floats in fixed notation across magnitudes and precisions: the compact
// text keeps a float's own text only where the writer would give it.
TEST(JsonTape, FixedFloatTextsWriteAsTheirValues) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> exponent(-8.0, 17.0);
  for (int k = 0; k < 4000; ++k) {
    const double value = std::pow(10.0, exponent(random)) * (k % 2 ? -1 : 1);
    for (int precision = 1; precision <= 12; ++precision) {
      char text[512];
      std::snprintf(text, sizeof text, "%.*f", precision, value);
      const auto parsed = parse_json_text(text);
      ASSERT_TRUE(parsed.has_value()) << text;
      const auto tape = JsonTape::build(text);
      ASSERT_TRUE(tape.has_value()) << text;
      ASSERT_EQ(canonical(*tape), write_json_text(*parsed)) << text;
    }
  }
}

// Text after the value is refused, a NUL byte too (the parser would end its
// input there).
TEST(JsonTape, RefusesWhatTheParserRefusesWithItsMessage) {
  using namespace std::string_literals;
  const std::string texts[] = {
      "",
      "{",
      "[1,]",
      R"({"a" 1})",
      R"("\x")",
      R"("\ud800")",
      "\"\xff\"",
      "1e400",
      "-",
      "01",
      "[1] 2",
      "\"tab\there\"",
      std::string(129, '['),
      "nul",
      R"({"a":1,})",
      R"("\u12")",
      "\"{\"\0\0\0\ttp"s,
      "[1] \0garbage"s,
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto parsed = parse_json_text(text);
    ASSERT_FALSE(parsed.has_value());
    const auto tape = JsonTape::build(text);
    ASSERT_FALSE(tape.has_value());
    EXPECT_EQ(tape.error(), parsed.error());
  }
}

// Strings long enough for the eight-byte scans, with a byte that ends a plain
// run at every place: the tape reads or refuses them as the parser does, and
// every string is escaped as the JSON library's own writer escapes it.
TEST(JsonTape, AByteThatEndsAPlainRunAtEveryPlace) {
  const std::string in_text[] = {"\\\"", "\\\\", "\\n", "\\u001f", "\x7f", "\xc3\xa9", "\x01", "\xff", "\xc3"};
  const std::string in_string[] = {"\"", "\\", "\n", "\x01", "\x1f", " ", "\x7f", "\xc3\xa9"};
  for (std::size_t at = 0; at < 20; ++at) {
    for (const auto& piece : in_text) {
      const std::string text = "\"" + std::string(at, 'a') + piece + std::string(19 - at, 'b') + "\"";
      SCOPED_TRACE(text);
      const auto parsed = parse_json_text(text);
      const auto tape = JsonTape::build(text);
      ASSERT_EQ(tape.has_value(), parsed.has_value());
      if (!parsed) {
        EXPECT_EQ(tape.error(), parsed.error());
        continue;
      }
      EXPECT_EQ(canonical(*tape), parsed->dump());
    }
    for (const auto& piece : in_string) {
      const JsonValue value(std::string(at, 'a') + piece + std::string(19 - at, 'b'));
      EXPECT_EQ(write_json_text(value), value.dump()) << at;
    }
  }
}

TEST(JsonTape, RawTextAndLookups) {
  const std::string text = R"({"p": {"a": [1, "x"]} , "n":-2.5e1,"s":"q\"t","b":false,"z":null,"p":[true]})";
  const auto tape = JsonTape::build(text);
  ASSERT_TRUE(tape.has_value());
  const auto root = JsonTape::root();
  EXPECT_EQ(tape->size(root), 5u);  // "p" counts once
  EXPECT_EQ(tape->raw_text(tape->find(root, "p")), "[true]");
  EXPECT_EQ(tape->raw_text(tape->find(root, "n")), "-2.5e1");
  EXPECT_EQ(tape->raw_text(tape->find(root, "s")), R"("q\"t")");
  EXPECT_EQ(tape->as_string(tape->find(root, "s")), "q\"t");
  EXPECT_EQ(tape->raw_text(tape->find(root, "b")), "false");
  EXPECT_EQ(tape->raw_text(tape->find(root, "z")), "null");
  EXPECT_EQ(tape->raw_text(root), text);
  EXPECT_EQ(tape->find(root, "missing"), 0u);
}

// Every object's members in reverse order and each member given twice, the
// first time with a value that would not read: what the interface may send.
void scramble(const JsonValue& value, std::string& out) {
  if (value.is_object()) {
    out.push_back('{');
    bool first = true;
    const auto& members = value.get_ref<const JsonValue::object_t&>();
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      if (!first) out.push_back(',');
      first = false;
      append_json_string(out, it->first);
      out += ":{\"not\":\"this\"},";
      append_json_string(out, it->first);
      out.push_back(':');
      scramble(it->second, out);
    }
    out.push_back('}');
  } else if (value.is_array()) {
    out.push_back('[');
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) out.push_back(',');
      scramble(value[i], out);
    }
    out.push_back(']');
  } else {
    append_json_text(out, value);
  }
}

TEST(JsonTape, ProjectReadsAsFromItsParsedValue) {
  const std::string sample = slurp(std::filesystem::path(ZELVANE_SAMPLES) / "sample-project.json");
  const auto value = parse_json_text(sample);
  ASSERT_TRUE(value.has_value());
  const auto expected = project_from_value_ref(*value);
  ASSERT_TRUE(expected.has_value()) << expected.error();

  std::string scrambled;
  scramble(*value, scrambled);
  const std::string* texts[] = {&sample, &scrambled};
  for (const std::string* text : texts) {
    const auto read = project_from_json_text(*text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_TRUE(*read == *expected);
    const auto tape = JsonTape::build(*text);
    ASSERT_TRUE(tape.has_value());
    EXPECT_EQ(canonical(*tape), write_json_text(*value));
  }
}

// A value rebased on its canonical text reads as before with the text it was
// indexed from overwritten; its raw texts are then the canonical ones.
TEST(JsonTape, RebasedOnItsCanonicalTextReadsWithoutItsText) {
  const std::string sample = slurp(std::filesystem::path(ZELVANE_SAMPLES) / "sample-project.json");
  const auto sample_value = parse_json_text(sample);
  ASSERT_TRUE(sample_value.has_value());
  std::string scrambled;
  scramble(*sample_value, scrambled);
  const std::string values[] = {
      "-0",
      "1E2",
      R"("plain")",
      R"("\u00e9\n\"\\\/\u0001")",
      R"( { "b" : [ 1 , -2.5e1, "q\"t" ] , "a" : {"k":1,"k":{"y":"\u0041","x":true}} , "n": null } )",
      sample,
      scrambled,
  };
  for (const auto& value : values) {
    SCOPED_TRACE(value.substr(0, 80));
    std::string text = R"({"pad":"\u0020", "value":)" + value + R"(, "tail":[1]})";
    const auto parsed = parse_json_text(value);
    ASSERT_TRUE(parsed.has_value());
    auto tape = JsonTape::build(text);
    ASSERT_TRUE(tape.has_value());
    const auto node = tape->find(JsonTape::root(), "value");
    std::string out = "prefix";
    tape->rebase_on_canonical_text(node, out);
    text.assign(text.size(), '#');

    EXPECT_EQ(out, "prefix" + write_json_text(*parsed));
    EXPECT_EQ(tape->raw_text(node), std::string_view(out).substr(6));
    EXPECT_TRUE(strict_equal(tape->to_json(node), *parsed));
    std::string again;
    tape->append_canonical_text(node, again);
    EXPECT_EQ(again, write_json_text(*parsed));
    if (tape->kind(node) == ValueKind::Object) {
      tape->for_each_entry(node, [&](std::string_view key, JsonTape::Index member) {
        EXPECT_EQ(tape->raw_text(member), write_json_text((*parsed)[std::string(key)])) << key;
        return true;
      });
    }
    if (&value == &sample || &value == &scrambled) {
      const auto expected = project_from_value_ref(*sample_value);
      ASSERT_TRUE(expected.has_value());
      const auto read = project_from_tape(*tape, node);
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_TRUE(*read == *expected);
    }
  }
}

TEST(JsonTape, ProjectFailsWithTheMessageOfItsParsedValue) {
  // Several faults at once: the one met first in byte order of the keys decides.
  const char* const texts[] = {
      R"({"version":"x","settings":5,"scenes":[],"metadata":{"id":"p"},"currentSceneId":"s"})",
      R"({"scenes":[{"tracks":{"main":{"type":"nope"}},"name":3,"id":"s"}],"metadata":{"id":"p"}})",
      R"({"scenes":{"not":"a list"},"metadata":{"id":7},"currentSceneId":null})",
      R"([{"id":"p"},"s",[]])",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const auto value = parse_json_text(text);
    ASSERT_TRUE(value.has_value());
    const auto expected = project_from_value_ref(*value);
    ASSERT_FALSE(expected.has_value());
    const auto read = project_from_json_text(text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), expected.error());
  }
}

}  // namespace
}  // namespace zelvane::project_model
