/*
 * Reads a JSON array of numbers straight into bytes, without building a JSON tree in between. The
 * parser calls ByteArraySax for each token. The class appends the elements to the caller's vector
 * and returns false at the first unfit token, which stops the parse. read_byte_array_text turns
 * the outcome into bytes or an error, and bytes_arg applies it to a command's argument.
 */
#include "zelvane/desktop/byte_array_arg.h"

#include <nlohmann/json.hpp>

#include "zelvane/desktop/command_context.h"
#include "zelvane/project_model/messages.h"
#include "zelvane/project_model/number_text.h"

namespace zelvane::desktop {
namespace {

namespace pm = project_model;

// Accepts exactly one array of integers 0-255; stops at the first other token.
class ByteArraySax final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit ByteArraySax(std::vector<std::uint8_t>& out) : out_(out) {}

  bool null() override { return refuse(std::string(pm::kFoundNull)); }
  bool boolean(bool v) override { return refuse(pm::found_bool(v)); }
  // The parser reports negative integers here and the others through number_unsigned, so both
  // check the range. -1 is refused as an invalid value.
  bool number_integer(number_integer_t v) override {
    if (depth_ != 1) return refuse(pm::found_integer(v));
    if (v < 0 || v > 255) return fail(pm::invalid_value_message(pm::found_integer(v), "u8"));
    out_.push_back(static_cast<std::uint8_t>(v));
    return true;
  }
  bool number_unsigned(number_unsigned_t v) override {
    // Outside the array a number is of the wrong type, whatever its size, so this test comes
    // before the range check.
    if (depth_ != 1) return refuse(pm::found_integer(v));
    if (v > 255) return fail(pm::invalid_value_message(pm::found_integer(v), "u8"));
    out_.push_back(static_cast<std::uint8_t>(v));
    return true;
  }
  bool number_float(number_float_t v, const string_t&) override { return refuse(pm::found_float(v)); }
  bool string(string_t& v) override { return refuse(pm::found_string(v)); }
  bool binary(binary_t&) override { return refuse(std::string(pm::kFoundSequence)); }
  bool start_object(std::size_t) override { return refuse(std::string(pm::kFoundMap)); }
  // Not reached from JSON text, because start_object has already stopped the parse.
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  bool start_array(std::size_t) override {
    // A nested array such as [[1]] is refused at its second bracket, as a sequence where a u8
    // belongs.
    if (depth_ != 0) return refuse(std::string(pm::kFoundSequence));
    depth_ = 1;
    return true;
  }
  bool end_array() override {
    depth_ = 2;  // done: anything after is not ours
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return fail(e.what());
  }

  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  // A value where the array or one of its elements belongs.
  bool refuse(std::string found) {
    // The expected type depends on the place: null alone should have been a sequence, while the
    // null in [1,null] should have been a u8.
    return fail(pm::invalid_type_message(found, depth_ == 0 ? "a sequence" : "u8"));
  }
  bool fail(std::string message) {
    // The first message is kept, since it names the token that stopped the parse.
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  std::vector<std::uint8_t>& out_;
  // 0 before the array, 1 inside it and 2 after its end.
  int depth_ = 0;
  std::string error_;
};

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> read_byte_array_text(std::string_view text) {
  std::vector<std::uint8_t> out;
  // "[1,2,3]" has 7 characters and reserves 3 places. Spaces or longer numbers reserve too much,
  // which shrink_to_fit gives back.
  out.reserve(text.size() / 2);  // each element takes at least a digit and a separator
  ByteArraySax sax(out);
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &sax);
  // A stop without a message gets the general text, so the error is never empty.
  if (!ok || !sax.error().empty()) {
    return std::unexpected(sax.error().empty() ? std::string("invalid byte array") : sax.error());
  }
  out.shrink_to_fit();
  return out;
}

// The reader passed to read_arg can report only success or an error, so the bytes leave it through
// the captured vector.
std::expected<std::vector<std::uint8_t>, std::string> CommandContext::bytes_arg(std::string_view key) const {
  std::vector<std::uint8_t> out;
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
