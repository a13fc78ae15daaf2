#pragma once
// What the guard's word rules and its file pass share: reading ffmpeg's
// quoting, cutting texts into the names ffmpeg could open, and the rules that
// hold for every text ffmpeg reads (a word, or the text of a file it reads).

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/media_decode/ffmpeg_guard.h"

namespace zelvane::media_decode::guard_text {

inline constexpr std::string_view kFiltergraphRefusal =
    "ffmpeg filtergraph opens a path outside the allowed directories: ";
inline constexpr std::string_view kEscapeRefusal = "ffmpeg path escapes the allowed directories: ";

inline constexpr std::string_view kDeviceRefusal = "ffmpeg device is not allowed: ";

[[nodiscard]] std::string refusal(std::string_view head, std::string_view text);

// The device format `name` selects (a capture or playback device: x11grab,
// pulse, alsa, v4l2...), in its own spelling, compared without regard to case.
[[nodiscard]] std::optional<std::string_view> device_format(std::string_view name) noexcept;

// The path of a name given with the file protocol ("file:x.mp4"), else the name.
[[nodiscard]] inline std::string_view without_file_protocol(std::string_view name) noexcept {
  if (name.starts_with("file:")) name.remove_prefix(5);
  return name;
}

// Space, tab, line feed, carriage return, vertical tab and form feed: what
// ffmpeg's token reader skips around a value.
[[nodiscard]] bool is_space(char c) noexcept;
[[nodiscard]] std::string_view trim_spaces(std::string_view text) noexcept;

// Reads a filter value: single quotes toggle and are dropped, a backslash
// takes the next character, an unquoted character of `stops` ends the value
// and one of `cuts` ends the current piece. Calls `piece` for every piece ended
// by a cut (even empty) and for the last one when it is not empty; a piece
// answering false ends the reading. Returns the position where reading
// stopped, or npos when a piece answered false.
template <typename Piece>
std::size_t read_pieces(std::string_view word, std::size_t at, std::string_view stops, std::string_view cuts,
                        Piece&& piece) {
  std::string current;
  bool quoted = false;
  while (at < word.size()) {
    const char c = word[at];
    if (c == '\'') {
      quoted = !quoted;
      ++at;
    } else if (c == '\\') {
      if (at + 1 >= word.size()) {
        at = word.size();
        break;
      }
      current += word[at + 1];
      at += 2;
    } else if (!quoted && stops.find(c) != std::string_view::npos) {
      break;
    } else if (!quoted && cuts.find(c) != std::string_view::npos) {
      if (!piece(std::string_view(current))) return std::string_view::npos;
      current.clear();
      ++at;
    } else {
      current += c;
      ++at;
    }
  }
  if (!current.empty() && !piece(std::string_view(current))) return std::string_view::npos;
  return at;
}

// The text as each parser on ffmpeg's side may see it: as given, after one,
// two... quoting levels until nothing changes, and with every single quote
// and backslash removed. Distinct texts only, the given one first.
[[nodiscard]] std::vector<std::string> quoting_levels(std::string_view text);

// Demuxer settings that must keep their value, or ffmpeg follows names
// elsewhere: the concat demuxer's safe mode, and the references of a mov file
// to other files (enable_drefs, use_absolute_path). Given as "-NAME VALUE" or
// as NAME=VALUE in a text; any other value refuses "ffmpeg -NAME is not allowed".
struct KeptSetting {
  std::string_view name;
  std::string_view value;
};
inline constexpr KeptSetting kKeptSettings[] = {{"safe", "1"}, {"enable_drefs", "0"}, {"use_absolute_path", "0"}};

[[nodiscard]] std::string kept_setting_refusal(std::string_view name);

// The rules every text ffmpeg reads must pass, at every quoting level:
// check_unquoted_paths, no filter that loads code or listens for commands,
// no device format named by f=, format_name=, fifo_format= or
// segment_format= (the movie source, tee's outputs), and the kept settings.
[[nodiscard]] std::expected<void, std::string> check_text_rules(std::string_view text, const AllowedRoots& roots);

// The texts ffmpeg could open as a file: the whole text, and at every quoting
// level each piece between unquoted , ; : = [ ] | and line breaks, trimmed of
// white space; "file:" is taken off. Distinct, none empty.
[[nodiscard]] std::vector<std::string> text_names(std::string_view text);

// The values given to `key` in a text: at every quoting level, each "key=V"
// whose key stands alone (not the end of a longer name), V read up to the next
// unquoted , ; : [ ] | or line break and trimmed.
[[nodiscard]] std::vector<std::string> key_values(std::string_view text, std::string_view key);

// The files of the sendcmd and asendcmd filters in a text (their f= and
// filename= options), at every quoting level.
[[nodiscard]] std::vector<std::string> command_files(std::string_view text);

// The option name of a word: the text before its first ":" ("-filter_script"
// for "-filter_script:v"), as ffmpeg looks its own options up.
[[nodiscard]] std::string_view option_name(std::string_view word) noexcept;

// The canonical form of an existing `path` when it lies under a root.
[[nodiscard]] std::optional<std::filesystem::path> canonical_inside(const std::filesystem::path& path,
                                                                    const AllowedRoots& roots);

// The files the command makes ffmpeg read for further words or names, judged
// after every word and the working directory have passed: option files and
// input lists (see the header's vocabulary).
[[nodiscard]] std::expected<void, std::string> check_files_read(const std::vector<std::string>& args,
                                                                const std::filesystem::path& working_dir,
                                                                const AllowedRoots& roots);

}  // namespace zelvane::media_decode::guard_text
