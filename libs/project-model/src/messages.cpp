/*
 * Assembles the wording of read errors from fixed phrases and the pieces the caller passes in.
 * Nothing is escaped here, so a found value has to arrive already phrased. unknown_variant_message
 * builds on two other functions: cut_token shortens the rejected word and choices_text lists the
 * accepted ones.
 */
#include "zelvane/project_model/messages.h"

#include "zelvane/project_model/number_text.h"

namespace zelvane::project_model {

std::string invalid_type_message(std::string_view found, std::string_view expected) {
  std::string out = "invalid type: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

std::string invalid_value_message(std::string_view found, std::string_view expected) {
  std::string out = "invalid value: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

std::string invalid_length_message(std::size_t count, std::string_view expected) {
  std::string out = "invalid length ";
  append_integer(out, static_cast<std::uint64_t>(count));
  out += ", expected ";
  out += expected;
  return out;
}

std::string missing_field_message(std::string_view key) {
  std::string out = "missing field `";
  out += key;
  out.push_back('`');
  return out;
}

std::string duplicate_field_message(std::string_view key) {
  std::string out = "duplicate field `";
  out += key;
  out.push_back('`');
  return out;
}

// The wording depends on the count: one choice gives `a`, two give `a` or `b`, three give one of
// `a`, `b`, `c`, and an empty list gives an empty string.
std::string choices_text(std::span<const std::string_view> choices) {
  std::string out;
  if (choices.size() > 2) out += "one of ";
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) out += choices.size() == 2 ? " or " : ", ";
    out.push_back('`');
    out.append(choices[i].data(), choices[i].size());
    out.push_back('`');
  }
  return out;
}

std::string cut_token(std::string_view token) {
  if (token.size() <= kQuotedTokenBytes) return std::string(token);
  std::size_t end = kQuotedTokenBytes;
  // Back off continuation bytes so that no character is split.
  while (end > 0 && (static_cast<unsigned char>(token[end]) & 0xC0) == 0x80) --end;
  std::string out(token.substr(0, end));
  out += "...";
  return out;
}

std::string unknown_variant_message(std::string_view word, std::span<const std::string_view> choices) {
  std::string out = "unknown variant `";
  out += cut_token(word);
  out += "`, expected ";
  out += choices_text(choices);
  return out;
}

std::string struct_with_elements(std::string_view name, std::size_t count) {
  std::string out = "struct ";
  out += name;
  out += " with ";
  append_integer(out, static_cast<std::uint64_t>(count));
  // Only 1 takes the singular, so zero reads "0 elements".
  out += count == 1 ? " element" : " elements";
  return out;
}

std::string elements_in_sequence(std::size_t count) {
  std::string out;
  append_integer(out, static_cast<std::uint64_t>(count));
  out += count == 1 ? " element in sequence" : " elements in sequence";
  return out;
}

}  // namespace zelvane::project_model
