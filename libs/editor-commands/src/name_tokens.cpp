/*
 * Reads and writes bracketed marks inside an element's name, either flags such as [key] or values
 * such as [key=1.5]. The writers first strip the old marks for a key and then append the new one,
 * so a repeated call replaces rather than piles up; with_fade_mark is the exception and just
 * appends. Matching is exact and case-sensitive.
 */
#include "zelvane/editor_commands/name_tokens.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "zelvane/base/utf8.h"
#include "zelvane/timeline_engine/text.h"

namespace zelvane::editor_commands {

namespace te = zelvane::timeline_engine;

// Gives the match as a half-open range, so its second value is where the next search can start. A
// start past the end yields nullopt.
std::optional<std::pair<std::size_t, std::size_t>> next_substring_match(std::string_view text, std::string_view pattern,
                                                                        std::size_t from) {
  if (from > text.size()) return std::nullopt;
  const std::size_t at = text.find(pattern, from);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{at, at + pattern.size()};
}

namespace {

std::string flag_token(std::string_view key) {
  std::string t = "[";
  t += key;
  t += ']';
  return t;
}

std::string join_token(std::string_view rest, const std::string& token) {
  if (rest.empty()) return token;
  std::string out(rest);
  out += ' ';
  out += token;
  return out;
}

// Works in two passes, flags first and then values. With key "k", "A [k] B [k=2]" becomes "A  B ";
// the spaces around a mark stay.
void strip_key_in_place(std::string& work, std::string_view key) {
  const std::string flag = flag_token(key);
  std::string kept;
  std::size_t pos = 0;
  while (auto m = next_substring_match(work, flag, pos)) {
    kept.append(work, pos, m->first - pos);
    pos = m->second;
  }
  kept.append(work, pos, std::string::npos);
  work = std::move(kept);

  std::string value_open = "[";
  value_open += key;
  value_open += '=';
  while (auto m = next_substring_match(work, value_open, 0)) {
    const std::size_t close = work.find(']', m->first);
    // An opening without a closing bracket ends the pass and remains in the name.
    if (close == std::string::npos) break;
    work.erase(m->first, close - m->first + 1);
  }
}

}  // namespace

bool has_name_flag(std::string_view name, std::string_view key) {
  return next_substring_match(name, flag_token(key), 0).has_value();
}

// Only white space at the two ends is trimmed, so a mark removed from the middle leaves both its
// neighbouring spaces.
std::string strip_name_tokens(std::string_view name, std::span<const std::string_view> keys) {
  std::string work(name);
  for (const auto key : keys) strip_key_in_place(work, key);
  return std::string(base::trim_white_space(work));
}

std::string strip_name_token(std::string_view name, std::string_view key) {
  const std::string_view keys[] = {key};
  return strip_name_tokens(name, keys);
}

// Stripping removes value marks for the key as well: toggling "x" on "Clip [x=2]" gives "Clip
// [x]", and toggling again gives "Clip".
std::string toggle_name_flag(std::string_view name, std::string_view key) {
  if (has_name_flag(name, key)) return strip_name_token(name, key);
  return join_token(strip_name_token(name, key), flag_token(key));
}

std::string with_value_token(std::string_view name, std::string_view key, double value) {
  std::string token = "[";
  token += key;
  token += '=';
  token += te::format_fixed(value, 3);
  token += ']';
  return join_token(strip_name_token(name, key), token);
}

std::string with_speed_token(std::string_view name, double speed) { return with_value_token(name, kSpeedKey, speed); }

// Reads the first speed mark only. A missing bracket, an empty value or trailing text such as
// "1.5x" gives nullopt.
std::optional<double> read_speed_token(std::string_view name) {
  const auto m = next_substring_match(name, "[speed=", 0);
  if (!m) return std::nullopt;
  const std::size_t close = name.find(']', m->second);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view text = name.substr(m->second, close - m->second);
  bool negative = false;
  // std::from_chars rejects a leading plus, so the sign is taken off by hand and put back at the
  // end.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A second sign is refused here, since from_chars would accept the minus left over from "--2".
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  double value = 0.0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (res.ptr != text.data() + text.size()) return std::nullopt;
  if (res.ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: overflow reads as infinity, underflow as 0.
    const auto e = text.find_first_of("eE");
    const bool underflow = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    value = underflow ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (res.ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::string with_fade_mark(std::string_view name, bool fade_in, double seconds) {
  std::string out(name);
  out += fade_in ? " [fade_in=" : " [fade_out=";
  out += te::format_fixed(seconds, 3);
  out += ']';
  return out;
}

}  // namespace zelvane::editor_commands
