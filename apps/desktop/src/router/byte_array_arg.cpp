/*
 * Reads a JSON array of numbers straight into a vector of bytes or floats, without building a JSON
 * tree on the way. The parser calls the handler for each token; the handler appends good elements,
 * and on the first bad token it records a message and returns false, which stops the parse.
 * bytes_arg puts this behind the argument reading of a command, which adds the key and command
 * name to the error.
 */
#include "zelvane/desktop/router/byte_array_arg.h"

#include <type_traits>

#include <nlohmann/json.hpp>

#include "zelvane/desktop/router/command_context.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/messages.h"
#include "zelvane/project_model/number_text.h"

namespace zelvane::desktop {
namespace {

namespace pm = project_model;

// Accepts exactly one array of numbers of the element kind (integers 0-255
// for u8, any number for f32); stops at the first other token.
template <class Element>
class NumberArraySax final : public nlohmann::json_sax<nlohmann::json> {
  static constexpr bool kFloat = std::is_same_v<Element, float>;
  static constexpr std::string_view kElement = kFloat ? "f32" : "u8";

 public:
  explicit NumberArraySax(std::vector<Element>& out) : out_(out) {}

  bool null() override { return refuse(std::string(pm::kFoundNull)); }
  bool boolean(bool v) override { return refuse(pm::found_bool(v)); }
  // The parser sends integers with a minus sign here and the others to number_unsigned, so both
  // need the range check.
  bool number_integer(number_integer_t v) override {
    // Depth 1 is the only place for an element. A bare 5 arrives at depth 0 and is refused because
    // a sequence was expected.
    if (depth_ != 1) return refuse(pm::found_integer(v));
    if constexpr (kFloat) {
      out_.push_back(static_cast<float>(v));
    } else {
      if (v < 0 || v > 255) return fail(pm::invalid_value_message(pm::found_integer(v), kElement));
      out_.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (depth_ != 1) return refuse(pm::found_integer(v));
    if constexpr (kFloat) {
      out_.push_back(static_cast<float>(v));
    } else {
      // In "[1,256]" the 1 is appended, then 256 fails as an invalid value, not as a wrong type.
      if (v > 255) return fail(pm::invalid_value_message(pm::found_integer(v), kElement));
      out_.push_back(static_cast<std::uint8_t>(v));
    }
    return true;
  }
  bool number_float(number_float_t v, const string_t&) override {
    if constexpr (kFloat) {
      if (depth_ != 1) return refuse(pm::found_float(v));
      out_.push_back(static_cast<float>(v));
      return true;
    } else {
      // For bytes even 1.0 is refused, since the written form makes it a float whatever its value.
      return refuse(pm::found_float(v));
    }
  }
  bool string(string_t& v) override { return refuse(pm::found_string(v)); }
  bool binary(binary_t&) override { return refuse(std::string(pm::kFoundSequence)); }
  bool start_object(std::size_t) override { return refuse(std::string(pm::kFoundMap)); }
  // Not reached in a normal parse, because start_object has already refused the object.
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  bool start_array(std::size_t) override {
    // An inner array, as in "[[1]]", is refused as a sequence found where an element belongs.
    if (depth_ != 0) return refuse(std::string(pm::kFoundSequence));
    depth_ = 1;
    return true;
  }
  bool end_array() override {
    depth_ = 2;  // done: anything after is not ours
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return fail(pm::parse_error_text(e.what()));
  }

  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  // A value where the array or one of its elements belongs.
  bool refuse(std::string found) {
    // The expected part of the message depends on the place: the array itself before it opens, the
    // element kind after that.
    return fail(pm::invalid_type_message(found, depth_ == 0 ? "a sequence" : kElement));
  }
  bool fail(std::string message) {
    // The first message is kept, as it names the token that stopped the parse.
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  std::vector<Element>& out_;
  // 0 before the array, 1 inside it, 2 after its end.
  int depth_ = 0;
  std::string error_;
};

template <class Element>
std::expected<std::vector<Element>, std::string> read_number_array_text(std::string_view text, std::string_view what) {
  std::vector<Element> out;
  out.reserve(text.size() / 2);  // each element takes at least a digit and a separator
  NumberArraySax<Element> sax(out);
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &sax);
  if (!ok || !sax.error().empty()) {
    // The fixed text is the fallback for a parse that stopped without leaving a message.
    return std::unexpected(sax.error().empty() ? std::string(what) : sax.error());
  }
  // The parser takes a NUL character as the end of its input, so a good parse alone does not show
  // that the whole text was read.
  if (auto nul = pm::nul_after_value_message(text)) return std::unexpected(std::move(*nul));
  // The reserve is a guess from the text length: "[100,200]" has 9 characters and reserves 4
  // places for 2 elements.
  out.shrink_to_fit();
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> read_byte_array_text(std::string_view text) {
  return read_number_array_text<std::uint8_t>(text, "invalid byte array");
}

std::expected<std::vector<float>, std::string> read_float_array_text(std::string_view text) {
  return read_number_array_text<float>(text, "invalid number array");
}

std::expected<std::vector<std::uint8_t>, std::string> CommandContext::bytes_arg(std::string_view key) const {
  std::vector<std::uint8_t> out;
  // The reader can only return success or an error, so the bytes leave through the captured
  // vector.
  auto read = read_arg(key, [&out](std::string_view text) -> std::expected<void, std::string> {
    auto bytes = read_byte_array_text(text);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    out = std::move(*bytes);
    return {};
  });
  if (!read) return std::unexpected(std::move(read).error());
  return out;
}

}  // namespace zelvane::desktop
