// An assistant's ffmpeg command line and up to three small files it may have
// planted in the agent folder: the input is the command after "ffmpeg ",
// then, each after a NUL byte, the contents of p1, p2 and p3. In both, @A, @D,
// @O and @L stand for the agent folder, the application data folder, a folder
// outside both and a link in the agent folder that points there. A file's
// content that begins with @u16l:, @u16b:, @u32l: or @u32b: is written with
// each of its bytes as one code unit of UTF-16 or UTF-32 in that byte order,
// and @M in a file stands for a byte order mark (U+FEFF).
//
// Beyond survival: a split that succeeds splits again into the same words
// when each word is written back in single quotes; an accepted command hands
// ffmpeg exactly its words; nothing accepted names the outside folder, the
// link or a ".." component, in a word or in a planted file that ffmpeg would
// read names from, once every quote and backslash ffmpeg could take off is
// gone; nothing accepted selects a capture or playback device; and nothing
// accepted names a planted file that is a DASH or IMF manifest in any of the
// encodings. The guard's own judgements are not used for that.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/base/utf8.h"
#include "zelvane/media_decode/ffmpeg_guard.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/temp_folder.h"

namespace fs = std::filesystem;
namespace md = zelvane::media_decode;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Tree {
  fs::path base, agent, data, outside, link;
  md::AllowedRoots roots;
};

const std::string kTreePrefix = "zelvane-fuzz-guard-";

// A run that ends by a finding, a timeout or libFuzzer's own exit leaves its
// tree behind; the next run removes those whose process is gone.
void remove_stale_trees() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kTreePrefix)) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + kTreePrefix.size(), &end, 10);
    if (pid <= 0 || *end != '\0' || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
      fs::remove_all(entry.path(), ec);
    }
  }
}

Tree& tree() {
  static Tree t = [] {
    Tree made;
    remove_stale_trees();
    made.base = fs::temp_directory_path() / (kTreePrefix + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(made.base, ec);
    fs::create_directories(made.base);
    made.base = fs::canonical(made.base);
    made.agent = zelvane::process::agent_temp_dir(made.base / "tmp");
    made.data = made.base / "data";
    made.outside = made.base / "tmp" / "outside";
    made.link = made.agent / "link";
    fs::create_directories(made.agent / "sub");
    fs::create_directories(made.data);
    fs::create_directories(made.outside);
    std::ofstream(made.agent / "in.mp4") << "x";
    std::ofstream(made.outside / "in.mp4") << "x";
    fs::create_symlink(made.outside, made.link);
    made.roots = md::ffmpeg_allowed_roots(made.agent, made.data);
    return made;
  }();
  return t;
}

void remove_tree() {
  std::error_code ec;
  fs::remove_all(tree().base, ec);
}

std::string expand(std::string_view text) {
  const Tree& t = tree();
  const std::pair<std::string_view, std::string> marks[] = {
      {"@A", t.agent.string()}, {"@D", t.data.string()}, {"@O", t.outside.string()}, {"@L", t.link.string()}};
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    bool replaced = false;
    for (const auto& [mark, value] : marks) {
      if (text.substr(at).starts_with(mark)) {
        out += value;
        at += mark.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[at++];
  }
  return out;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

// Where ffmpeg may begin or end a path: the start or end of a text, white
// space, and the separators of option lists. Not "[" or "]" (labels, and tee
// blocks have a rule of their own).
bool opens(std::string_view text, std::size_t at) {
  if (at == 0) return true;
  const char c = text[at - 1];
  return std::string_view(" \t\n\r\v\f=:,;|{\"").find(c) != std::string_view::npos;
}
bool closes(std::string_view text, std::size_t at) {
  return at == text.size() || std::string_view("/ \t\n\r\v\f,:;=[]|").find(text[at]) != std::string_view::npos;
}

// The text with every single quote and backslash taken off.
std::string bare(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != '\'' && c != '\\') out += c;
  }
  return out;
}

// Whether the bare text names `path` (or something inside it) where a path may begin.
bool names(std::string_view text, const std::string& path) {
  for (std::size_t at = text.find(path); at != std::string_view::npos; at = text.find(path, at + 1)) {
    if (opens(text, at) && closes(text, at + path.size())) return true;
  }
  return false;
}

bool has_dot_dot(std::string_view text) {
  for (std::size_t at = text.find(".."); at != std::string_view::npos; at = text.find("..", at + 1)) {
    const bool open = at == 0 || text[at - 1] == '/' || opens(text, at);
    if (open && closes(text, at + 2)) return true;
  }
  return false;
}

bool names_outside(std::string_view text) {
  const std::string flat = bare(text);
  return names(flat, tree().outside.string()) || names(flat, tree().link.string()) || has_dot_dot(flat);
}

std::string single_quoted(std::string_view word) {
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Whether a text names the planted file `name`: a piece of it between the
// separators of option lists (quotes and backslashes off, white space
// trimmed) that leads to the file from the agent folder.
bool mentions(std::string_view text, std::string_view name) {
  const fs::path target = tree().agent / name;
  const std::string flat = bare(text);
  std::size_t start = 0;
  while (start <= flat.size()) {
    const std::size_t end = std::min(flat.find_first_of(",;:=[]|\n\r", start), flat.size());
    std::string_view piece = std::string_view(flat).substr(start, end - start);
    while (!piece.empty() && std::string_view(" \t\v\f").find(piece.front()) != std::string_view::npos) {
      piece.remove_prefix(1);
    }
    while (!piece.empty() && std::string_view(" \t\v\f").find(piece.back()) != std::string_view::npos) {
      piece.remove_suffix(1);
    }
    if (!piece.empty() && (tree().agent / piece).lexically_normal() == target) return true;
    start = end + 1;
  }
  return false;
}

bool looks_like_list(std::string_view content) {
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  while (!content.empty() && std::string_view(" \t\n\r\v\f").find(content.front()) != std::string_view::npos) {
    content.remove_prefix(1);
  }
  return content.starts_with("#EXTM3U") || content.starts_with("ffconcat version");
}

// The planted files ffmpeg would read further words or names from, as far as
// ffmpeg's own rules go: a playlist or concat list named by the command or by
// another such file, and any file named where an option file or a concat list
// is expected.
std::vector<bool> read_for_names(const std::vector<std::string>& args, const std::string (&names)[3],
                                 const std::vector<std::string>& contents) {
  // The input after "-f concat": the word after the next -i.
  std::vector<std::size_t> concat_inputs;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "-f" || args[i + 1] != "concat") continue;
    for (std::size_t j = i + 2; j + 1 < args.size(); ++j) {
      if (args[j] == "-i") {
        concat_inputs.push_back(j + 1);
        break;
      }
    }
  }
  std::vector<bool> read(contents.size(), false);
  for (std::size_t f = 0; f < contents.size(); ++f) {
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (!mentions(args[i], names[f])) continue;
      const std::string word = bare(args[i]);
      const std::string_view before = i > 0 ? std::string_view(args[i - 1]) : std::string_view();
      const std::string_view option = before.substr(0, before.find(':'));
      const bool concat_input = std::find(concat_inputs.begin(), concat_inputs.end(), i) != concat_inputs.end();
      if (option == "-filter_script" || option == "-filter_complex_script" || option == "-fpre" ||
          option == "-hls_key_info_file" || concat_input || looks_like_list(contents[f]) ||
          word.find("f=concat") != std::string::npos || word.find("format_name=concat") != std::string::npos ||
          (word.find("sendcmd") != std::string::npos && (word.find("f=" + names[f]) != std::string::npos ||
                                                         word.find("filename=" + names[f]) != std::string::npos)) ||
          word.find("hls_key_info_file=" + names[f]) != std::string::npos) {
        read[f] = true;
      }
    }
  }
  for (bool grew = true; grew;) {
    grew = false;
    for (std::size_t f = 0; f < contents.size(); ++f) {
      if (read[f] || !looks_like_list(contents[f])) continue;
      for (std::size_t g = 0; g < contents.size(); ++g) {
        if (read[g] && looks_like_list(contents[g]) && mentions(contents[g], names[f])) read[f] = grew = true;
      }
    }
  }
  return read;
}

// A planted file: the bytes written, and the text they encode.
struct Planted {
  std::string bytes;
  std::string text;
};

Planted plant(std::string_view part) {
  struct Wide {
    std::string_view mark;
    std::size_t unit;
    bool little;
  };
  static constexpr Wide kWide[] = {
      {"@u16l:", 2, true}, {"@u16b:", 2, false}, {"@u32l:", 4, true}, {"@u32b:", 4, false}};
  for (const Wide& wide : kWide) {
    if (!part.starts_with(wide.mark)) continue;
    Planted planted;
    const std::string text = expand(part.substr(wide.mark.size()));
    const auto put = [&](std::uint32_t code) {
      for (std::size_t i = 0; i < wide.unit; ++i) {
        const std::size_t shift = 8 * (wide.little ? i : wide.unit - 1 - i);
        planted.bytes += static_cast<char>((code >> shift) & 0xFF);
      }
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text.compare(at, 2, "@M") == 0) {
        put(0xFEFF);
        planted.text += "@M";
        ++at;
      } else {
        put(static_cast<unsigned char>(text[at]));
        planted.text += text[at];
      }
    }
    return planted;
  }
  std::string bytes = expand(part);
  for (std::size_t at = bytes.find("@M"); at != std::string::npos; at = bytes.find("@M", at)) {
    bytes.replace(at, 2, "\xEF\xBB\xBF");
  }
  return {bytes, expand(part)};
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// An XML document that holds a DASH or IMF root: "<" first after a byte
// order mark and white space, and one of the element names anywhere.
bool is_manifest(std::string_view text) {
  if (text.starts_with("@M")) text.remove_prefix(2);
  while (!text.empty() && std::string_view(" \t\n\r\v\f").find(text.front()) != std::string_view::npos) {
    text.remove_prefix(1);
  }
  const std::string folded = lower(text);
  return text.starts_with('<') &&
         (folded.find("mpd") != std::string::npos || folded.find("compositionplaylist") != std::string::npos ||
          folded.find("assetmap") != std::string::npos);
}

constexpr std::string_view kDevices[] = {"x11grab", "kmsgrab", "fbdev", "v4l2",  "video4linux2", "pulse",
                                         "alsa",    "jack",    "oss",   "sndio", "openal",       "sdl2"};

// Whether the words select a device: after -f, -fifo_format or
// -segment_format, or as the value of f=, format_name=, fifo_format= or
// segment_format= once quotes and backslashes are off.
bool selects_device(const std::vector<std::string>& args) {
  const auto is_device = [](std::string_view name) {
    return std::find(std::begin(kDevices), std::end(kDevices), lower(name)) != std::end(kDevices);
  };
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    const std::string_view option = std::string_view(args[i]).substr(0, args[i].find(':'));
    if ((option == "-f" || option == "-fifo_format" || option == "-segment_format") && is_device(args[i + 1])) {
      return true;
    }
  }
  for (const std::string& word : args) {
    // Option keys are case-sensitive; format names are not.
    const std::string flat = bare(word);
    for (const std::string_view key : {"f=", "format_name=", "fifo_format=", "segment_format="}) {
      for (std::size_t at = flat.find(key); at != std::string::npos; at = flat.find(key, at + 1)) {
        if (at > 0 && (is_name_char(flat[at - 1]) && flat[at - 1] != '.' && flat[at - 1] != '-')) continue;
        const std::size_t start = at + key.size();
        const std::size_t end = std::min(flat.find_first_of(",:;[]|=\n\r", start), flat.size());
        if (is_device(std::string_view(flat).substr(start, end - start))) return true;
      }
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tree();
  std::atexit(remove_tree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = input.find('\0', start);
    parts.push_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos || parts.size() == 4) break;
    start = end + 1;
  }

  // The word split alone, on the raw text.
  if (const auto words = md::split_command_words(parts[0])) {
    std::string again;
    for (const auto& word : *words) again += single_quoted(word) + " ";
    const auto split_again = md::split_command_words(again);
    check(split_again.has_value() && *split_again == *words);
  }

  const Tree& t = tree();
  const std::string file_names[] = {"p1", "p2", "p3"};
  std::vector<std::string> contents;
  std::vector<bool> manifests;
  for (std::size_t i = 0; i < 3; ++i) {
    const fs::path path = t.agent / file_names[i];
    std::error_code ec;
    fs::remove(path, ec);
    if (i + 1 < parts.size()) {
      Planted planted = plant(parts[i + 1]);
      manifests.push_back(is_manifest(planted.text));
      contents.push_back(std::move(planted.bytes));
      std::ofstream(path, std::ios::binary) << contents.back();
    }
  }

  const std::string command = "ffmpeg " + expand(parts[0]);
  const auto guarded = md::guard_ffmpeg_command(command, std::nullopt, t.agent, t.roots);
  if (!guarded) {
    check(!guarded.error().empty());
    return 0;
  }
  // The guard trims Unicode white space first (a carriage return is a word's
  // character to the split).
  const auto words = md::split_command_words(zelvane::base::trim_white_space(command));
  check(words.has_value() && !words->empty());
  check(std::vector<std::string>(words->begin() + 1, words->end()) == guarded->args);
  check(guarded->working_dir == t.agent);

  for (const std::string& word : guarded->args) check(!names_outside(word));
  check(!selects_device(guarded->args));
  for (std::size_t i = 0; i < manifests.size(); ++i) {
    if (!manifests[i]) continue;
    for (const std::string& word : guarded->args) check(!mentions(word, file_names[i]));
  }
  const std::vector<bool> read = read_for_names(guarded->args, file_names, contents);
  for (std::size_t i = 0; i < contents.size(); ++i) {
    if (read[i]) check(!names_outside(contents[i]));
  }
  return 0;
}
