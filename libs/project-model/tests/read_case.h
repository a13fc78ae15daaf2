#pragma once
// Table rows for reader tests: a JSON text, the expected outcome ("ok" or
// the exact message), and whether the record sits below a tag (buffered).

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "zelvane/project_model/buffered_value.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/record_codecs.h"

namespace zelvane::project_model::testing {

// Parses test text through the library (keeps the JSON parser out of each test).
inline JsonValue json(std::string_view text) {
  auto value = parse_json_text(text);
  EXPECT_TRUE(value.has_value()) << value.error();
  return value ? std::move(*value) : JsonValue();
}

// A file's whole text (empty when it cannot be read).
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct ReadCase {
  const char* json;
  const char* expected;  // "ok" or the message
};

template <class T>
std::string outcome(const JsonValue& value, bool buffered) {
  auto result = read_value<T>(value, buffered);
  return result ? std::string("ok") : result.error();
}

// Reads each row directly, or in buffered mode both from the JsonValue and
// from its BufferedValue copy (the two flavours must agree).
// Not inline-heavy on purpose: one instantiation per record type.
template <class T>
void expect_cases(std::span<const ReadCase> cases, bool buffered) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto value = parse_json_text(c.json);
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(outcome<T>(*value, buffered), c.expected);
    if (buffered) {
      auto from_buffer = read_value<T>(BufferedValue::from_json(*value));
      EXPECT_EQ(from_buffer ? std::string("ok") : from_buffer.error(), c.expected) << "buffered copy";
    }
  }
}

template <class T>
T read_ok(std::string_view json, bool buffered = false) {
  auto value = parse_json_text(json);
  EXPECT_TRUE(value.has_value());
  auto result = read_value<T>(*value, buffered);
  EXPECT_TRUE(result.has_value()) << result.error();
  return result ? *result : T{};
}

}  // namespace zelvane::project_model::testing
