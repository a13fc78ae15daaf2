#include "ffmpeg_guard_text.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <system_error>

namespace zelvane::media_decode {
namespace guard_text {
namespace {

namespace fs = std::filesystem;

// Where a path may begin: after one of these, or at the start of a text. Not
// "[" or "]": link labels and tee's option blocks end there, and tee's
// outputs have a rule of their own.
bool starts_path_after(char c) noexcept {
  return is_space(c) || std::string_view("=:,;|{'\"\\").find(c) != std::string_view::npos;
}

// Where a path may end, besides the end of the text.
bool ends_path_at(char c) noexcept {
  return is_space(c) || std::string_view(",:;=[]|{}()<>'\"\\").find(c) != std::string_view::npos;
}

bool is_name_char(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One quoting level of ffmpeg's token reader over a whole text: a single
// quote toggles and is dropped, a backslash outside quotes takes the next
// character (a last lone backslash stays).
std::string unquote_once(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool quoted = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\'') {
      quoted = !quoted;
    } else if (c == '\\' && !quoted && at + 1 < text.size()) {
      out += text[++at];
    } else {
      out += c;
    }
  }
  return out;
}

void add_distinct(std::vector<std::string>& list, std::string text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

// Every path that begins at text[at] ("/"), up to each place where it could
// end, judged against the roots. A path that does not exist is judged by its
// folder, which is judged once; once a whole component does not exist no
// longer path can resolve anywhere else, so the walk stops there.
std::expected<void, std::string> judge_paths_from(std::string_view text, std::size_t at, const AllowedRoots& roots) {
  std::size_t folder_end = at + 1;  // the folder of the component being read, "/" at first
  int folder_passes = -1;           // unknown, else 0 or 1
  // No longer path can be opened.
  const std::size_t stop = std::min(text.size(), at + PATH_MAX);
  for (std::size_t end = at + 1; end <= stop; ++end) {
    const bool last = end == stop;
    std::error_code ec;
    if (!last && text[end] == '/') {
      const std::string_view folder = text.substr(at, end - at);
      if (!fs::exists(fs::path(std::string(folder)), ec)) {
        if (!check_ffmpeg_arg_path(folder, roots)) return std::unexpected(refusal(kFiltergraphRefusal, folder));
        return {};
      }
      folder_end = end;
      folder_passes = -1;
      continue;
    }
    if (!last && !ends_path_at(text[end])) continue;
    const std::string_view path = text.substr(at, end - at);
    bool passes;
    if (path.find("..") != std::string_view::npos || fs::exists(fs::path(std::string(path)), ec)) {
      passes = check_ffmpeg_arg_path(path, roots).has_value();
    } else {
      if (folder_passes < 0) folder_passes = check_ffmpeg_arg_path(text.substr(at, folder_end - at), roots) ? 1 : 0;
      passes = folder_passes == 1;
    }
    if (!passes) return std::unexpected(refusal(kFiltergraphRefusal, path));
  }
  return {};
}

// A ".." that ffmpeg could take as a component of a path: between the start,
// a separator or a place where a path may begin, and the end, a separator or
// a place where a path may end.
std::optional<std::string_view> find_dot_dot(std::string_view text) {
  for (std::size_t at = text.find(".."); at != std::string_view::npos; at = text.find("..", at + 1)) {
    const bool open = at == 0 || text[at - 1] == '/' || starts_path_after(text[at - 1]);
    const bool close = at + 2 == text.size() || text[at + 2] == '/' || ends_path_at(text[at + 2]);
    if (!open || !close) continue;
    std::size_t stop = at + 2;
    while (stop < text.size() && !ends_path_at(text[stop])) ++stop;
    return text.substr(at, stop - at);
  }
  return std::nullopt;
}

// Occurrences of `name` that stand alone: not inside a longer name, a file
// name ("lv2.wav") or a path.
template <typename Found>
bool for_each_token(std::string_view text, std::string_view name, Found&& found) {
  const auto joins = [](char c) { return is_name_char(c) || c == '.' || c == '-' || c == '/'; };
  for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const std::size_t after = at + name.size();
    if ((at > 0 && joins(text[at - 1])) || (after < text.size() && joins(text[after]))) continue;
    if (!found(after)) return false;
  }
  return true;
}

// The value after "=" at or after `at` (white space allowed before the "="),
// read like a filter value up to the next unquoted , : ; [ ] | = or line break.
std::optional<std::string> value_after(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at]) && text[at] != '\n') ++at;
  if (at >= text.size() || text[at] != '=') return std::nullopt;
  std::string value;
  read_pieces(text, at + 1, ",:;[]|=\n\r", "", [&](std::string_view piece) {
    value = piece;
    return true;
  });
  return std::string(trim_spaces(value));
}

constexpr std::array<std::string_view, 6> kRefusedFilters = {"ladspa", "lv2", "frei0r", "frei0r_src", "zmq", "azmq"};

}  // namespace

std::string refusal(std::string_view head, std::string_view text) {
  std::string message(head);
  message += text;
  return message;
}

std::string kept_setting_refusal(std::string_view name) { return "ffmpeg -" + std::string(name) + " is not allowed"; }

bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim_spaces(std::string_view text) noexcept {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string> quoting_levels(std::string_view text) {
  std::vector<std::string> levels{std::string(text)};
  while (true) {
    std::string next = unquote_once(levels.back());
    if (next == levels.back()) break;
    add_distinct(levels, std::move(next));
  }
  std::string bare;
  for (const char c : text) {
    if (c != '\'' && c != '\\') bare += c;
  }
  add_distinct(levels, std::move(bare));
  return levels;
}

std::string_view option_name(std::string_view word) noexcept {
  if (!word.starts_with('-')) return word;
  return word.substr(0, word.find(':'));
}

std::vector<std::string> key_values(std::string_view text, std::string_view key) {
  std::vector<std::string> values;
  for (const std::string& level : quoting_levels(text)) {
    const std::string_view view(level);
    for (std::size_t at = view.find(key); at != std::string_view::npos; at = view.find(key, at + 1)) {
      if (at > 0 && is_name_char(view[at - 1])) continue;
      if (auto value = value_after(view, at + key.size())) add_distinct(values, std::move(*value));
    }
  }
  return values;
}

std::vector<std::string> command_files(std::string_view text) {
  std::vector<std::string> files;
  for (const std::string& level : quoting_levels(text)) {
    const std::string_view view(level);
    for (const std::string_view filter : {std::string_view("sendcmd"), std::string_view("asendcmd")}) {
      std::size_t read_up_to = 0;  // a filter name inside options already read is no filter
      for_each_token(view, filter, [&](std::size_t after) {
        if (after < read_up_to) return true;
        // An instance name may follow: sendcmd@cue=...
        if (after < view.size() && view[after] == '@') {
          ++after;
          while (after < view.size() && is_name_char(view[after])) ++after;
        }
        while (after < view.size() && is_space(view[after])) ++after;
        if (after >= view.size() || view[after] != '=') return true;
        read_up_to = read_pieces(view, after + 1, ",;[", ":", [&](std::string_view segment) {
          const std::size_t eq = segment.find('=');
          if (eq == std::string_view::npos) return true;
          const std::string_view key = trim_spaces(segment.substr(0, eq));
          if (key == "f" || key == "filename") add_distinct(files, std::string(trim_spaces(segment.substr(eq + 1))));
          return true;
        });
        return true;
      });
    }
  }
  return files;
}

std::vector<std::string> text_names(std::string_view text) {
  std::vector<std::string> names;
  const auto add = [&](std::string_view name) {
    name = without_file_protocol(trim_spaces(name));
    if (!name.empty()) add_distinct(names, std::string(name));
  };
  add(text);
  for (const std::string& level : quoting_levels(text)) {
    read_pieces(level, 0, "", ",;:=[]|\n\r", [&](std::string_view piece) {
      add(piece);
      return true;
    });
  }
  return names;
}

std::expected<void, std::string> check_text_rules(std::string_view text, const AllowedRoots& roots) {
  if (auto paths = check_unquoted_paths(text, roots); !paths) return paths;
  for (const std::string& level : quoting_levels(text)) {
    for (const std::string_view filter : kRefusedFilters) {
      if (!for_each_token(level, filter, [](std::size_t) { return false; })) {
        return std::unexpected(refusal("ffmpeg filter is not allowed: ", filter));
      }
    }
  }
  for (const std::string_view key : {"f", "format_name", "fifo_format", "segment_format"}) {
    for (const std::string& value : key_values(text, key)) {
      if (const auto device = device_format(value)) return std::unexpected(refusal(kDeviceRefusal, *device));
    }
  }
  for (const KeptSetting& setting : kKeptSettings) {
    for (const std::string& value : key_values(text, setting.name)) {
      if (value != setting.value) return std::unexpected(kept_setting_refusal(setting.name));
    }
  }
  return {};
}

}  // namespace guard_text

std::expected<void, std::string> check_unquoted_paths(std::string_view text, const AllowedRoots& roots) {
  for (const std::string& level : guard_text::quoting_levels(text)) {
    const std::string_view view(level);
    for (std::size_t at = view.find('/'); at != std::string_view::npos; at = view.find('/', at + 1)) {
      if (at > 0 && !guard_text::starts_path_after(view[at - 1])) continue;
      // A "/" alone names the root folder, nothing ffmpeg can open as a file;
      // taking it for a path would refuse texts such as "1 / 3".
      if (at + 1 == view.size() || guard_text::is_space(view[at + 1])) continue;
      if (auto judged = guard_text::judge_paths_from(view, at, roots); !judged) return judged;
    }
    if (const auto dot_dot = guard_text::find_dot_dot(view)) {
      return std::unexpected(guard_text::refusal(guard_text::kFiltergraphRefusal, *dot_dot));
    }
  }
  return {};
}

}  // namespace zelvane::media_decode
