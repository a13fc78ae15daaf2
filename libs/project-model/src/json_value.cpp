#include "zelvane/project_model/json_value.h"

#include <fmt/format.h>

namespace zelvane::project_model {

namespace {

// Rejects nesting beyond the limit while parsing, before any deep value exists.
struct DepthGuard {
  std::size_t depth = 0;
  bool too_deep = false;
  bool operator()(int /*depth*/, JsonValue::parse_event_t event, JsonValue& /*parsed*/) {
    using E = JsonValue::parse_event_t;
    if (event == E::object_start || event == E::array_start) {
      if (++depth > kMaxJsonDepth) too_deep = true;
    } else if (event == E::object_end || event == E::array_end) {
      --depth;
    }
    return !too_deep;
  }
};

}  // namespace

std::expected<JsonValue, std::string> parse_json_text(std::string_view text) {
  DepthGuard guard;
  try {
    JsonValue value = JsonValue::parse(
        text.begin(), text.end(),
        [&guard](int d, JsonValue::parse_event_t e, JsonValue& v) { return guard(d, e, v); },
        /*allow_exceptions=*/true, /*ignore_comments=*/false);
    if (guard.too_deep) {
      return std::unexpected(fmt::format("JSON nested deeper than {} levels", kMaxJsonDepth));
    }
    return value;
  } catch (const JsonValue::exception& e) {
    if (guard.too_deep) {
      return std::unexpected(fmt::format("JSON nested deeper than {} levels", kMaxJsonDepth));
    }
    return std::unexpected(std::string(e.what()));
  }
}

bool strict_equal(const JsonValue& a, const JsonValue& b) noexcept {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case JsonValue::value_t::array: {
      const auto& x = a.get_ref<const JsonValue::array_t&>();
      const auto& y = b.get_ref<const JsonValue::array_t&>();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!strict_equal(x[i], y[i])) return false;
      }
      return true;
    }
    case JsonValue::value_t::object: {
      const auto& x = a.get_ref<const JsonValue::object_t&>();
      const auto& y = b.get_ref<const JsonValue::object_t&>();
      if (x.size() != y.size()) return false;
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first || !strict_equal(i->second, j->second)) return false;
      }
      return true;
    }
    case JsonValue::value_t::number_float: {
      // Same bits for the kind-strict comparison of floats, but 0.0 == -0.0 is
      // still value equality; NaN never appears in a parsed document.
      return a.get<double>() == b.get<double>();
    }
    default:
      return a == b;
  }
}

JsonValue json_integer(std::int64_t n) {
  return n >= 0 ? JsonValue(static_cast<std::uint64_t>(n)) : JsonValue(n);
}

void normalize_integer_kinds(JsonValue& value) {
  switch (value.type()) {
    case JsonValue::value_t::number_integer:
      value = json_integer(value.get<std::int64_t>());
      return;
    case JsonValue::value_t::array:
      for (auto& item : value.get_ref<JsonValue::array_t&>()) normalize_integer_kinds(item);
      return;
    case JsonValue::value_t::object:
      for (auto& [key, item] : value.get_ref<JsonValue::object_t&>()) normalize_integer_kinds(item);
      return;
    default:
      return;
  }
}

}  // namespace zelvane::project_model
