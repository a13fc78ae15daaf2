/*
 * Decides whether an ffmpeg command line may be used, and splits it into arguments without a
 * shell. guard_ffmpeg_command first cuts the text into words, then looks over all of them for
 * settings that change how other words are read, then judges each word in several readings: as a
 * path, as key=value pieces, as a filtergraph and as a list of tee outputs. These readings end in
 * check_ffmpeg_arg_path, which compares a resolved path with the allowed roots. The working
 * directory is settled next, and the files the command reads are checked last. The first refusal
 * ends the work and its message is returned.
 */
#include "zelvane/media_decode/ffmpeg_guard.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <system_error>

#include "ffmpeg_guard_text.h"
#include "zelvane/base/utf8.h"
#include "zelvane/process/path_text.h"

namespace zelvane::media_decode {
namespace {

namespace fs = std::filesystem;
using guard_text::kEscapeRefusal;
using guard_text::kFiltergraphRefusal;
using guard_text::read_pieces;

// Returns the bare error, so that it converts to any std::expected here whose error is a string,
// whatever its value type.
std::unexpected<std::string> refuse(std::string_view head, std::string_view text) {
  return std::unexpected(guard_text::refusal(head, text));
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// "scheme:" at the start of the text, as ffmpeg's URL reader would take it.
bool has_protocol_prefix(std::string_view text) {
  // A stream specifier such as "0:v" starts with a digit and so is no protocol.
  if (text.empty() || !is_ascii_letter(text[0])) return false;
  std::size_t at = 1;
  while (at < text.size() && (is_ascii_letter(text[at]) || is_ascii_digit(text[at]) || text[at] == '+' ||
                              text[at] == '-' || text[at] == '.')) {
    ++at;
  }
  // At least two characters must precede the colon: "ab:x" counts as a protocol, "a:x" does not.
  return at >= 2 && at < text.size() && text[at] == ':';
}

// Looks for whole components, split at either kind of slash: "a/../b" and "a/.." match, "a..b"
// does not.
bool has_dot_dot_component(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find_first_of("/\\", start);
    const std::size_t stop = end == std::string_view::npos ? path.size() : end;
    if (path.substr(start, stop - start) == "..") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

// The canonical form of the longest leading part of an absolute path that
// exists. Walked from the root: no part below a missing one can exist, and a
// long text costs a call per component up to the first missing one.
std::optional<fs::path> resolve_existing_prefix(std::string_view path) {
  std::size_t existing = 1;  // "/"
  // Expects a path that starts with "/". Repeated slashes are skipped, and a path of slashes alone
  // gives npos here, which ends the loop at once and leaves the root.
  for (std::size_t at = path.find_first_not_of('/'); at < path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    std::error_code ec;
    // An error while asking, such as a folder that may not be searched, also reads as not existing
    // and ends the walk. With only /tmp/job present, "/tmp/job/new/a.mp4" resolves as /tmp/job.
    if (!fs::exists(fs::path(std::string(path.substr(0, end))), ec)) break;
    existing = end;
    at = path.find_first_not_of('/', end);
  }
  std::error_code ec;
  // Links are followed, so a path through a link inside a root is judged by where the link leads.
  fs::path resolved = fs::canonical(fs::path(std::string(path.substr(0, existing))), ec);
  if (ec) return std::nullopt;
  return resolved;
}

// Compares component by component, not as text, so /tmp/agent2 does not lie under /tmp/agent. A
// root lies under itself.
bool lies_under(const fs::path& resolved, const fs::path& root) {
  auto r = resolved.begin();
  for (auto it = root.begin(); it != root.end(); ++it, ++r) {
    // A trailing separator on a root that could not be canonicalised adds an
    // empty last component; it constrains nothing.
    if (it->empty() && std::next(it) == root.end()) break;
    if (r == resolved.end() || *r != *it) return false;
  }
  return true;
}

}  // namespace

// None means either that the path cannot be resolved, for instance because it does not exist, or
// that it lies outside the roots. The caller gets the resolved form, and the roots must be in
// canonical form for the comparison to hold.
std::optional<fs::path> guard_text::canonical_inside(const fs::path& path, const AllowedRoots& roots) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  for (const auto& root : roots) {
    if (lies_under(canonical, root)) return canonical;
  }
  return std::nullopt;
}

AllowedRoots ffmpeg_allowed_roots(const fs::path& agent_temp, const std::optional<fs::path>& app_data) {
  AllowedRoots roots{agent_temp};
  if (app_data) roots.push_back(*app_data);
  for (auto& root : roots) {
    std::error_code ec;
    // Paths are resolved before they are compared, so a root reached through a link has to be
    // resolved too, or nothing inside it would match. A root that cannot be resolved, such as a
    // folder not yet created, stays as given.
    if (fs::path canonical = fs::canonical(root, ec); !ec) root = std::move(canonical);
  }
  return roots;
}

// Follows the quoting rules of a POSIX shell but expands nothing: "$HOME" and "*" stay as written.
// Fails on a quote left open or a backslash with nothing after it.
std::expected<std::vector<std::string>, std::string> split_command_words(std::string_view text) {
  const auto unbalanced = std::unexpected(std::string("unbalanced quotes or trailing backslash"));
  std::vector<std::string> words;
  std::size_t at = 0;
  const std::size_t n = text.size();
  while (at < n) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\n') {
      ++at;
      continue;
    }
    // Only a "#" where a word would begin starts a comment; in "a#b" it is an ordinary character.
    if (c == '#') {
      const std::size_t line_end = text.find('\n', at);
      at = line_end == std::string_view::npos ? n : line_end + 1;
      continue;
    }
    // Quoted and bare stretches that touch form one word: a'b c'd gives "ab cd".
    std::string word;
    while (at < n) {
      const char d = text[at];
      if (d == ' ' || d == '\t' || d == '\n') break;
      if (d == '\'') {
        const std::size_t close = text.find('\'', at + 1);
        if (close == std::string_view::npos) return unbalanced;
        word.append(text.substr(at + 1, close - at - 1));
        at = close + 1;
      } else if (d == '"') {
        ++at;
        bool closed = false;
        while (at < n) {
          const char e = text[at];
          if (e == '"') {
            closed = true;
            ++at;
            break;
          }
          if (e == '\\') {
            if (at + 1 >= n) return unbalanced;
            const char next = text[at + 1];
            // Inside double quotes a backslash escapes only these four characters. Before a line
            // break both vanish; before anything else the backslash is kept, so "\d" stays two
            // characters.
            if (next == '$' || next == '`' || next == '"' || next == '\\') {
              word += next;
            } else if (next != '\n') {
              word += e;
              word += next;
            }
            at += 2;
            continue;
          }
          word += e;
          ++at;
        }
        if (!closed) return unbalanced;
      } else if (d == '\\') {
        if (at + 1 >= n) return unbalanced;
        // Outside quotes a backslash makes the next character literal, and one at the end of a
        // line joins it to the next.
        if (text[at + 1] != '\n') word += text[at + 1];
        at += 2;
      } else {
        word += d;
        ++at;
      }
    }
    // An empty word is stored as well, so '' stays an argument and the ones after it keep their
    // places.
    words.push_back(std::move(word));
  }
  return words;
}

// The names must match exactly, except that "-filter:" may be followed by any stream specifier, as
// in "-filter:v:0".
bool is_filter_option(std::string_view word) noexcept {
  return word == "-vf" || word == "-af" || word == "-lavfi" || word == "-filter" || word == "-filter_complex" ||
         (word.size() >= 8 && word.starts_with("-filter:"));
}

// Takes any word, since an option or a plain value cannot be told from a file name here; such
// words pass as relative paths. The checks run in order: protocol, "..", then the place of an
// absolute path.
std::expected<void, std::string> check_ffmpeg_arg_path(std::string_view text, const AllowedRoots& roots) {
  // One "concat:" text names several files at once, so it cannot be judged as a single path.
  if (text.starts_with("concat:")) return std::unexpected(std::string("ffmpeg concat: protocol is not allowed"));
  std::string_view path = text;
  if (text.starts_with("file:")) {
    // What follows "file:" is a plain path and is judged as one: "file:/a/b" is treated like
    // "/a/b".
    path.remove_prefix(5);
  } else if ((has_protocol_prefix(text) && !text.starts_with("pipe:")) || text.starts_with("subfile,")) {
    // "subfile," is tested by itself because its options follow a comma, where the protocol test
    // finds no colon. "pipe:" goes on to the path checks.
    return refuse("ffmpeg protocol is not allowed: ", text);
  }
  // No longer path can be opened; only its start is judged.
  path = path.substr(0, PATH_MAX);
  // Stands before the return for relative paths, so that "../x" is refused as well; "a/../b" is
  // refused even though it would stay inside.
  if (has_dot_dot_component(path)) return refuse(kEscapeRefusal, text);
  // Relative text is accepted without touching the disk; the folder it starts from is judged
  // separately by guard_ffmpeg_command.
  if (!path.starts_with('/')) return {};
  const auto resolved = resolve_existing_prefix(path);
  if (!resolved) return refuse("Invalid ffmpeg path: ", text);
  // The part that exists must itself reach into a root. When the root folder is missing, only its
  // parent resolves and the path is refused.
  for (const auto& root : roots) {
    if (lies_under(*resolved, root)) return {};
  }
  return refuse(kEscapeRefusal, text);
}

// Finds filters that open files by name and judges the arguments after their "=". On refusal the
// message quotes the offending piece instead of passing on the message of the path check.
std::expected<void, std::string> scan_filtergraph_paths(std::string_view word, const AllowedRoots& roots) {
  // "amovie" needs its own entry: the "movie" inside it follows an "a" and so does not count as
  // the start of a filter name.
  static constexpr std::array<std::string_view, 4> kNames = {"amovie", "movie", "subtitles", "ass"};
  for (const std::string_view name : kNames) {
    std::size_t from = 0;
    std::size_t bare_end = std::string_view::npos;  // end of a counting occurrence without "="
    while (true) {
      const std::size_t occurrence = word.find(name, from);
      if (occurrence == std::string_view::npos) break;
      // A name counts at the start of the word, after a space, separator or closing label bracket,
      // or directly after a counted occurrence that had no "=".
      const bool counts = occurrence == 0 || occurrence == bare_end ||
                          std::string_view(" \t\n,;]").find(word[occurrence - 1]) != std::string_view::npos;
      if (!counts) {
        from = occurrence + 1;
        continue;
      }
      const std::size_t after = occurrence + name.size();
      if (after >= word.size() || word[after] != '=') {
        bare_end = after;
        from = after;
        continue;
      }
      bare_end = std::string_view::npos;
      std::string refusal;
      const auto judge = [&](std::string_view segment) -> bool {
        if (!check_ffmpeg_arg_path(segment, roots)) {
          refusal = std::string(kFiltergraphRefusal) + std::string(segment);
          return false;
        }
        // An argument may be positional or named. In "movie=filename=/a/b" the piece
        // "filename=/a/b" passes as a relative path, and only its value "/a/b" shows the absolute
        // one.
        if (const std::size_t eq = segment.find('='); eq != std::string_view::npos) {
          const std::string_view value = segment.substr(eq + 1);
          if (!check_ffmpeg_arg_path(value, roots)) {
            refusal = std::string(kFiltergraphRefusal) + std::string(value);
            return false;
          }
        }
        return true;
      };
      if (read_pieces(word, after + 1, ",;[", ":", judge) == std::string_view::npos) {
        return std::unexpected(std::move(refusal));
      }
      // Goes on right after the name, not after its arguments, so a second source further along in
      // the word is still found.
      from = after;
    }
  }
  return {};
}

// Applies to each argument, not only to filtergraphs, because option lists can carry paths in any
// word.
std::expected<void, std::string> check_word_values(std::string_view word, const AllowedRoots& roots) {
  std::string refusal;
  const auto judge = [&](std::string_view piece) -> bool {
    // Judges the text after every "=", not just the first: "a=b=/x" yields "b=/x" and then "/x".
    for (std::size_t eq = piece.find('='); eq != std::string_view::npos; eq = piece.find('=', eq + 1)) {
      const std::string_view value = piece.substr(eq + 1);
      if (!check_ffmpeg_arg_path(value, roots)) {
        refusal = std::string(kFiltergraphRefusal) + std::string(value);
        return false;
      }
    }
    return true;
  };
  if (read_pieces(word, 0, "", ",;:[]", judge) == std::string_view::npos) {
    return std::unexpected(std::move(refusal));
  }
  return {};
}

// Judges each output of a "|" list by its name: "[f=mp4]/out/a.mp4|b.mkv" gives "/out/a.mp4" and
// "b.mkv". Values inside the brackets are left to check_word_values. Here the message of the path
// check is passed on unchanged.
std::expected<void, std::string> check_tee_outputs(std::string_view word, const AllowedRoots& roots) {
  std::string refusal;
  const auto judge = [&](std::string_view output) -> bool {
    std::string_view name = output;
    if (name.starts_with('[')) {
      const std::size_t close = name.find(']');
      name = close == std::string_view::npos ? std::string_view() : name.substr(close + 1);
    }
    if (auto judged = check_ffmpeg_arg_path(name, roots); !judged) {
      refusal = std::move(judged).error();
      return false;
    }
    return true;
  };
  if (read_pieces(word, 0, "", "|", judge) == std::string_view::npos) return std::unexpected(std::move(refusal));
  return {};
}

namespace {

// -pattern_type values that leave globbing off.
bool is_plain_pattern_type(std::string_view value) {
  // Any other value, a misspelt one included, counts as globbing.
  return value == "sequence" || value == "none" || value == "2" || value == "3";
}

// Whether the image sequence reader may expand words as globs.
bool globs_in_effect(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // An option with no word after it counts as globbing too.
    if (guard_text::option_name(args[i]) == "-pattern_type" &&
        (i + 1 >= args.size() || !is_plain_pattern_type(args[i + 1]))) {
      return true;
    }
    for (const std::string& value : guard_text::key_values(args[i], "pattern_type")) {
      if (!is_plain_pattern_type(value)) return true;
    }
  }
  return false;
}

// A glob that could match outside the folder it names: braces expand to any
// text, a backslash escapes, and a component beginning with "." followed by a
// wildcard matches "..".
bool glob_can_leave(std::string_view word) {
  if (word.find_first_of("{}\\") != std::string_view::npos) return true;
  std::size_t start = 0;
  while (start <= word.size()) {
    const std::size_t end = std::min(word.find('/', start), word.size());
    const std::string_view component = word.substr(start, end - start);
    if (component.starts_with('.') && component.find_first_of("*?[") != std::string_view::npos) return true;
    start = end + 1;
  }
  return false;
}

// The tee muxer reads its output word as a list of outputs, each with options
// in brackets; -f, -fifo_format, -segment_format or an option list may name it.
bool tee_in_effect(const std::vector<std::string>& args) {
  for (const std::string& word : args) {
    // The bare word counts wherever it stands, even when no format option precedes it; the price
    // is only that more words are read as output lists.
    if (word == "tee") return true;
    for (const std::string& level : guard_text::quoting_levels(word)) {
      for (std::size_t at = level.find("=tee"); at != std::string::npos; at = level.find("=tee", at + 1)) {
        const std::size_t after = at + 4;
        // The name must end here: "f=tee:x" counts, "f=teeth" does not.
        if (after == level.size() || std::string_view(":,;[]|' \t\n").find(level[after]) != std::string_view::npos) {
          return true;
        }
      }
    }
  }
  return false;
}

// The formats of capture and playback devices: with one of them ffmpeg
// records the screen, a camera or a microphone, or plays to the machine,
// whatever the name after -i says (":0", "default"). Names compare without
// regard to case, as ffmpeg's own lookup does.
constexpr std::string_view kDeviceFormats[] = {
    "alsa",   "android_camera", "audiotoolbox", "avfoundation", "bktr", "caca",    "decklink", "dshow",
    "dv1394", "fbdev",          "gdigrab",      "iec61883",     "jack", "kmsgrab", "libcdio",  "libdc1394",
    "openal", "opengl",         "oss",          "pulse",        "sdl",  "sdl2",    "sndio",    "v4l",
    "v4l2",   "vfwcap",         "video4linux2", "x11grab",      "xv",
};

// The options and option-list keys that name a format to open or write.
constexpr std::string_view kFormatOptions[] = {"-f", "-fifo_format", "-segment_format"};

}  // namespace

// Only the given name is lowered, so entries of the table must be in lower case. The result is the
// table's own spelling, which stays valid after the call: "X11Grab" gives "x11grab".
std::optional<std::string_view> guard_text::device_format(std::string_view name) noexcept {
  for (const std::string_view device : kDeviceFormats) {
    // Sizes are compared first because std::equal takes its length from the first range alone and
    // would read past a shorter entry.
    if (name.size() == device.size() && std::equal(name.begin(), name.end(), device.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      return device;
    }
  }
  return std::nullopt;
}

namespace {

// The rules for an option and the word after it.
std::expected<void, std::string> check_option_word(const std::vector<std::string>& args, std::size_t i) {
  const std::string_view name = guard_text::option_name(args[i]);
  const std::string* next = i + 1 < args.size() ? &args[i + 1] : nullptr;
  for (const guard_text::KeptSetting& setting : guard_text::kKeptSettings) {
    // These settings may be given only with the value the table holds; one that ends the command
    // has no value and is refused.
    if (name.starts_with('-') && name.substr(1) == setting.name && (next == nullptr || *next != setting.value)) {
      return std::unexpected(guard_text::kept_setting_refusal(setting.name));
    }
  }
  // A preset makes ffmpeg read further options from a file, and those would never appear among the
  // words judged here.
  if (name == "-pre" || name == "-vpre" || name == "-apre" || name == "-spre") {
    return std::unexpected("ffmpeg " + std::string(name) + " is not allowed");
  }
  if (next != nullptr && std::ranges::find(kFormatOptions, name) != std::end(kFormatOptions)) {
    if (const auto device = guard_text::device_format(*next)) {
      return std::unexpected(guard_text::refusal(guard_text::kDeviceRefusal, *device));
    }
  }
  // Without a name ffmpeg takes one from the attachment's metadata, so there would be no word to
  // judge.
  if (name == "-dump_attachment" && (next == nullptr || next->empty())) {
    return std::unexpected(std::string("ffmpeg -dump_attachment without a file name is not allowed"));
  }
  return {};
}

}  // namespace

std::expected<GuardedCommand, std::string> guard_ffmpeg_command(std::string_view command,
                                                                const std::optional<std::string>& working_dir,
                                                                const fs::path& agent_temp, const AllowedRoots& roots) {
  const std::string_view trimmed = base::trim_white_space(command);
  if (trimmed.empty()) return std::unexpected(std::string("FFmpeg command is empty"));
  if (!trimmed.starts_with("ffmpeg")) return std::unexpected(std::string("Only ffmpeg commands are supported"));
  auto words = split_command_words(trimmed);
  if (!words) return std::unexpected(std::string("Failed to parse ffmpeg command (unbalanced quotes?)"));
  if (words->empty()) return std::unexpected(std::string("FFmpeg command is empty"));

  GuardedCommand guarded;
  // The program word is left out, so args holds arguments only.
  guarded.args.assign(std::make_move_iterator(words->begin() + 1), std::make_move_iterator(words->end()));
  // Both are worked out over all arguments before the loop, since a setting can stand after the
  // words it affects.
  const bool tee = tee_in_effect(guarded.args);
  const bool globs = globs_in_effect(guarded.args);
  bool filtergraph_follows = false;
  for (std::size_t i = 0; i < guarded.args.size(); ++i) {
    const std::string& word = guarded.args[i];
    // Kept before the flag is set anew for the next word; the tee check below still needs to know
    // what this word is.
    const bool is_filtergraph = filtergraph_follows;
    if (word == "-protocol_whitelist") {
      return std::unexpected(std::string("ffmpeg -protocol_whitelist is not allowed"));
    }
    if (filtergraph_follows) {
      if (auto scanned = scan_filtergraph_paths(word, roots); !scanned) return std::unexpected(scanned.error());
    }
    filtergraph_follows = is_filter_option(word);
    if (auto values = check_word_values(word, roots); !values) return std::unexpected(values.error());
    // In a filtergraph brackets are labels and "|" separates values, so reading it as an output
    // list would misjudge it.
    if (tee && !is_filtergraph) {
      if (auto outputs = check_tee_outputs(word, roots); !outputs) return std::unexpected(outputs.error());
    }
    if (auto judged = check_ffmpeg_arg_path(word, roots); !judged) return std::unexpected(judged.error());
    if (auto option = check_option_word(guarded.args, i); !option) return std::unexpected(option.error());
    if (globs && glob_can_leave(word)) return refuse(kEscapeRefusal, word);
    if (auto rules = guard_text::check_text_rules(word, roots); !rules) return std::unexpected(rules.error());
  }

  if (working_dir && !working_dir->empty()) {
    // A relative folder is placed under the agent's temporary folder and then judged like any
    // path, so "../x" is refused.
    const fs::path dir = working_dir->starts_with('/') ? fs::path(*working_dir) : agent_temp / *working_dir;
    if (auto judged = check_ffmpeg_arg_path(dir.string(), roots); !judged) return std::unexpected(judged.error());
    guarded.working_dir = dir;
  } else {
    guarded.working_dir = agent_temp;
    guarded.working_dir_is_agent_temp = true;
  }
  // Comes last because it needs the working directory settled just above.
  if (auto files = guard_text::check_files_read(guarded.args, guarded.working_dir, roots); !files) {
    return std::unexpected(files.error());
  }
  return guarded;
}

}  // namespace zelvane::media_decode
