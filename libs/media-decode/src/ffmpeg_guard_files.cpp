// The files a guarded command makes ffmpeg read for further words or names:
// option files (filter scripts, presets, key info, command files) and input
// lists (HLS playlists, concat lists), followed into the lists they name.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>
#include <utility>

#include "ffmpeg_guard_text.h"
#include "zelvane/base/file_io.h"

namespace zelvane::media_decode::guard_text {
namespace {

namespace fs = std::filesystem;

// Larger option files and lists are refused: a playlist of ten hours in
// two-second segments is under 2 MiB.
constexpr std::size_t kMaxTextFile = 4u << 20;
// Enough of a file's start to tell a list from media.
constexpr std::size_t kHeadBytes = 4096;
// Lists inside lists deeper than this are refused.
constexpr int kMaxListDepth = 8;

constexpr std::string_view kOptionFileUnreadable = "ffmpeg option file cannot be read: ";
constexpr std::string_view kListUnreadable = "ffmpeg input list cannot be read: ";
constexpr std::string_view kListNotAllowed = "ffmpeg input list is not allowed: ";
constexpr std::string_view kListNameRefusal = "ffmpeg input list names a path outside the allowed directories: ";

enum class OptionFile { Filtergraph, Preset, KeyInfo, Commands };
enum class ListKind { None, Hls, Concat, Manifest };

// The file a name opens from `base`; ffmpeg's own readers of presets and
// command files open the name as it is, without the file protocol.
fs::path resolve_name(std::string_view name, const fs::path& base, bool file_protocol = true) {
  const std::string_view path = file_protocol ? without_file_protocol(name) : name;
  if (path.starts_with('/')) return fs::path(std::string(path));
  return base / std::string(path);
}

bool names_regular_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Lines as ffmpeg's line readers take them: a line feed, a carriage return or
// a NUL byte ends one.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find_first_of(std::string_view("\n\r\0", 3), start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool contains_folded(std::string_view text, std::string_view lower_needle) {
  const auto it = std::search(text.begin(), text.end(), lower_needle.begin(), lower_needle.end(),
                              [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return it != text.end();
}

// The start of a text after a UTF-8 byte order mark and white space.
std::string_view content_start(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  return text;
}

// How an XML reader would decode a file: libxml2 (behind ffmpeg's dash and
// imf demuxers) tells UTF-16 and UTF-32 in either byte order by their byte
// order marks, or by a "<" spelled in them at the start, and EBCDIC by "<?xm".
enum class XmlBytes { ascii, utf16le, utf16be, utf32le, utf32be, utf32_2143, utf32_3412, ebcdic };

struct XmlEncoding {
  XmlBytes bytes = XmlBytes::ascii;
  std::size_t mark = 0;  // bytes of the byte order mark
};

XmlEncoding xml_encoding(std::string_view head) {
  const auto at = [&](std::size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0x100u; };
  const unsigned b0 = at(0), b1 = at(1), b2 = at(2), b3 = at(3);
  if (b0 == 0x00 && b1 == 0x00 && b2 == 0xFE && b3 == 0xFF) return {XmlBytes::utf32be, 4};
  if (b0 == 0xFF && b1 == 0xFE && b2 == 0x00 && b3 == 0x00) return {XmlBytes::utf32le, 4};
  if (b0 == 0xFE && b1 == 0xFF) return {XmlBytes::utf16be, 2};
  if (b0 == 0xFF && b1 == 0xFE) return {XmlBytes::utf16le, 2};
  if (b0 == 0x4C && b1 == 0x6F && b2 == 0xA7 && b3 == 0x94) return {XmlBytes::ebcdic, 0};
  // Without a mark: which of the first four bytes are zero, around a non-zero one.
  const auto zero = [](unsigned b) { return b == 0x00; };
  if (zero(b0) && zero(b1) && zero(b2) && b3 != 0x00 && b3 < 0x100) return {XmlBytes::utf32be, 0};
  if (b0 != 0x00 && zero(b1) && zero(b2) && zero(b3)) return {XmlBytes::utf32le, 0};
  if (zero(b0) && zero(b1) && b2 != 0x00 && b2 < 0x100 && zero(b3)) return {XmlBytes::utf32_2143, 0};
  if (zero(b0) && b1 != 0x00 && b1 < 0x100 && zero(b2) && zero(b3)) return {XmlBytes::utf32_3412, 0};
  if (zero(b0) && b1 != 0x00 && b1 < 0x100) return {XmlBytes::utf16be, 0};
  if (b0 != 0x00 && b0 < 0x100 && zero(b1)) return {XmlBytes::utf16le, 0};
  return {};
}

// The text as its code points, each outside ASCII written as "?": enough to
// see which elements an XML document holds.
std::string ascii_code_points(std::string_view bytes, XmlBytes kind) {
  std::size_t unit = 4;
  std::array<std::size_t, 4> order{0, 1, 2, 3};  // the byte of each significance, most first
  switch (kind) {
    case XmlBytes::ascii:
    case XmlBytes::ebcdic: return std::string(bytes);
    case XmlBytes::utf16le: unit = 2, order = {1, 0, 0, 0}; break;
    case XmlBytes::utf16be: unit = 2, order = {0, 1, 0, 0}; break;
    case XmlBytes::utf32le: order = {3, 2, 1, 0}; break;
    case XmlBytes::utf32be: order = {0, 1, 2, 3}; break;
    case XmlBytes::utf32_2143: order = {1, 0, 3, 2}; break;
    case XmlBytes::utf32_3412: order = {2, 3, 0, 1}; break;
  }
  std::string out;
  out.reserve(bytes.size() / unit);
  for (std::size_t at = 0; at + unit <= bytes.size(); at += unit) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < unit; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + order[i]]);
    out += value < 0x80 ? static_cast<char>(value) : '?';
  }
  return out;
}

// Encodings in which every ASCII character is its own byte and no other
// character is spelled with ASCII bytes: the names of elements read as they
// stand. Any other declared encoding (UTF-7, EBCDIC code pages, UTF-16 named
// in ASCII...) can hide them.
bool ascii_faithful(std::string_view name) {
  std::string lower;
  for (const char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::string_view kNames[] = {"utf-8", "utf8", "us-ascii", "ascii", "latin1", "latin-1"};
  if (std::find(std::begin(kNames), std::end(kNames), lower) != std::end(kNames)) return true;
  return lower.starts_with("iso-8859-") || lower.starts_with("iso8859-") || lower.starts_with("windows-125") ||
         lower.starts_with("cp125");
}

// The encoding an XML declaration names ("<?xml ... encoding='X'?>"), if any.
std::optional<std::string_view> declared_encoding(std::string_view start) {
  if (!start.starts_with("<?xml")) return std::nullopt;
  const std::string_view declaration = start.substr(0, start.find("?>"));
  const std::size_t key = declaration.find("encoding");
  if (key == std::string_view::npos) return std::nullopt;
  std::size_t at = declaration.find_first_of("'\"", key);
  if (at == std::string_view::npos) return std::string_view();
  const char quote = declaration[at++];
  const std::size_t end = declaration.find(quote, at);
  return declaration.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

enum class XmlReading {
  none,      // no XML document: nothing but white space before a "<" in any encoding
  readable,  // XML whose text is `text`
  opaque,    // XML in an encoding whose element names the guard cannot read
};

struct XmlText {
  XmlReading reading = XmlReading::none;
  std::string text;
};

XmlText xml_text(std::string_view bytes) {
  const XmlEncoding encoding = xml_encoding(bytes);
  if (encoding.bytes == XmlBytes::ebcdic) return {XmlReading::opaque, {}};
  XmlText xml{XmlReading::readable, ascii_code_points(bytes.substr(encoding.mark), encoding.bytes)};
  const std::string_view start = content_start(xml.text);
  if (!start.starts_with('<')) return {};
  if (const auto name = declared_encoding(start); name && !ascii_faithful(*name)) {
    // A declaration in a wide encoding that names the same wide encoding reads as it stands.
    const bool wide = encoding.bytes != XmlBytes::ascii;
    std::string lower(*name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!(wide && (lower.starts_with("utf-16") || lower.starts_with("utf-32") || lower.starts_with("ucs")))) {
      return {XmlReading::opaque, {}};
    }
  }
  return xml;
}

bool holds_manifest_text(std::string_view text) {
  return contains_folded(text, "mpd") || contains_folded(text, "compositionplaylist") ||
         contains_folded(text, "assetmap");
}

// Whether the file's start may be an XML document that needs the rest to tell.
bool may_be_xml(std::string_view head) {
  const XmlText xml = xml_text(head);
  if (xml.reading != XmlReading::none) return true;
  // All white space so far, in whatever encoding: what it is shows further on.
  const XmlEncoding encoding = xml_encoding(head);
  return content_start(ascii_code_points(head.substr(encoding.mark), encoding.bytes)).empty();
}

// What ffmpeg would take the file for: its probes look at the start.
ListKind list_kind(std::string_view text, bool concat_named) {
  const std::string_view start = content_start(text);
  if (start.starts_with("#EXTM3U")) return ListKind::Hls;
  if (start.starts_with("ffconcat version")) return ListKind::Concat;
  const XmlText xml = xml_text(text);
  if (xml.reading == XmlReading::opaque) return ListKind::Manifest;
  if (xml.reading == XmlReading::readable && holds_manifest_text(xml.text)) return ListKind::Manifest;
  return concat_named ? ListKind::Concat : ListKind::None;
}

// One token of a concat list line, as ffmpeg's token reader takes it:
// white space around it skipped, single quotes toggle, a backslash takes the
// next character.
std::string concat_token(std::string_view line, std::size_t& at) {
  while (at < line.size() && is_space(line[at])) ++at;
  std::string token;
  bool quoted = false;
  for (; at < line.size(); ++at) {
    const char c = line[at];
    if (c == '\'') {
      quoted = !quoted;
    } else if (quoted) {
      token += c;
    } else if (is_space(c)) {
      break;
    } else if (c == '\\' && at + 1 < line.size()) {
      token += line[++at];
    } else {
      token += c;
    }
  }
  return token;
}

std::vector<std::string> concat_names(std::string_view text) {
  std::vector<std::string> names;
  for (const std::string_view line : lines_of(text)) {
    std::size_t at = 0;
    const std::string keyword = concat_token(line, at);
    if (keyword == "file") names.push_back(concat_token(line, at));
  }
  return names;
}

// Every line that is not a tag, and every URI= of a tag.
std::vector<std::string> hls_names(std::string_view text) {
  std::vector<std::string> names;
  for (const std::string_view raw : lines_of(text)) {
    const std::string_view line = trim_spaces(raw);
    if (line.empty()) continue;
    if (!line.starts_with('#')) {
      names.emplace_back(line);
      continue;
    }
    for (std::size_t at = 0; at + 4 <= line.size(); ++at) {
      if (!contains_folded(line.substr(at, 4), "uri=")) continue;
      std::size_t start = at + 4;
      std::size_t stop;
      if (start < line.size() && line[start] == '"') {
        ++start;
        stop = std::min(line.find('"', start), line.size());
      } else {
        stop = std::min(line.find(',', start), line.size());
      }
      names.emplace_back(trim_spaces(line.substr(start, stop - start)));
      at = stop;
    }
  }
  return names;
}

class FilePass {
 public:
  FilePass(const fs::path& working_dir, const AllowedRoots& roots) : working_dir_(working_dir), roots_(roots) {}

  std::expected<void, std::string> command(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      const std::string_view name = option_name(args[i]);
      std::optional<OptionFile> kind;
      if (name == "-filter_script" || name == "-filter_complex_script") kind = OptionFile::Filtergraph;
      if (name == "-fpre") kind = OptionFile::Preset;
      if (name == "-hls_key_info_file") kind = OptionFile::KeyInfo;
      if (kind) {
        if (auto read = option_file(*kind, args[i + 1]); !read) return read;
      }
    }
    const std::vector<std::string> concat_inputs = explicit_concat_inputs(args);
    for (const std::string& word : args) {
      const bool concat_named = std::find(concat_inputs.begin(), concat_inputs.end(), word) != concat_inputs.end();
      if (auto read = text(word, concat_named); !read) return read;
    }
    return {};
  }

 private:
  // The input after "-f concat": the word after the next -i.
  static std::vector<std::string> explicit_concat_inputs(const std::vector<std::string>& args) {
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] != "-f" || args[i + 1] != "concat") continue;
      for (std::size_t j = i + 2; j + 1 < args.size(); ++j) {
        if (args[j] == "-i") {
          inputs.push_back(args[j + 1]);
          break;
        }
      }
    }
    return inputs;
  }

  // The files a text names: option files given in it, and every name in it
  // that is a list.
  std::expected<void, std::string> text(std::string_view text, bool concat_named) {
    for (const std::string& file : key_values(text, "hls_key_info_file")) {
      if (auto read = option_file(OptionFile::KeyInfo, file); !read) return read;
    }
    for (const std::string& file : command_files(text)) {
      if (auto read = option_file(OptionFile::Commands, file); !read) return read;
    }
    for (const std::string_view key : {std::string_view("f"), std::string_view("format_name")}) {
      const auto formats = key_values(text, key);
      if (std::find(formats.begin(), formats.end(), "concat") != formats.end()) concat_named = true;
    }
    for (const std::string& name : text_names(text)) {
      if (auto listed = list(name, working_dir_, concat_named, 0); !listed) return listed;
    }
    return {};
  }

  // A word of a file ffmpeg reads as further words, judged like a word of the
  // command.
  std::expected<void, std::string> file_word(std::string_view word) {
    if (auto values = check_word_values(word, roots_); !values) return values;
    if (auto judged = check_ffmpeg_arg_path(word, roots_); !judged) return judged;
    if (auto rules = check_text_rules(word, roots_); !rules) return rules;
    return text(word, false);
  }

  std::expected<void, std::string> option_file(OptionFile kind, std::string_view name) {
    const bool file_protocol = kind == OptionFile::Filtergraph || kind == OptionFile::KeyInfo;
    const fs::path path = resolve_name(name, working_dir_, file_protocol);
    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    if (!ec && !seen_options_.insert({kind, canonical.string()}).second) return {};
    auto content = base::read_file_prefix(path, kMaxTextFile + 1);
    if (!content || content->size() > kMaxTextFile) return std::unexpected(refusal(kOptionFileUnreadable, name));
    const std::string_view text = trim_spaces(*content);
    switch (kind) {
      case OptionFile::Filtergraph:
        if (auto scanned = scan_filtergraph_paths(text, roots_); !scanned) return scanned;
        if (auto values = check_word_values(text, roots_); !values) return values;
        if (auto rules = check_text_rules(text, roots_); !rules) return rules;
        return this->text(text, false);
      case OptionFile::Preset:
        // Comment lines too: ffmpeg reads presets in pieces of 999 bytes, so
        // the rest of a long comment is read as a setting.
        for (const std::string_view raw : lines_of(text)) {
          const std::string_view line = trim_spaces(raw);
          if (line.empty()) continue;
          if (auto judged = file_word(line); !judged) return judged;
        }
        return {};
      case OptionFile::KeyInfo:
        // The key's URI, the key file ffmpeg opens, the IV.
        for (const std::string_view line : lines_of(text)) {
          if (auto judged = file_word(trim_spaces(line)); !judged) return judged;
        }
        return {};
      case OptionFile::Commands: return file_word(text);
    }
    return {};
  }

  // A name ffmpeg may open, relative to `base`: when it is a list inside a
  // root, every name it holds must pass like a word, and is followed in turn.
  std::expected<void, std::string> list(std::string_view name, const fs::path& base, bool concat_named, int depth) {
    const fs::path path = resolve_name(name, base);
    if (!names_regular_file(path)) return {};
    // A file looked at once without a hint that it is a concat list is looked
    // at again with one.
    const auto inside = canonical_inside(path, roots_);
    if (!inside) return {};
    const auto [seen, first] = seen_.try_emplace(inside->string(), concat_named);
    if (!first && (seen->second || !concat_named)) return {};
    seen->second = concat_named;

    auto head = base::read_file_prefix(path, kHeadBytes);
    if (!head) return {};  // ffmpeg cannot read it either
    std::string whole;
    if (may_be_xml(*head)) {
      auto read = base::read_file_prefix(path, kMaxTextFile + 1);
      if (!read || read->size() > kMaxTextFile) return std::unexpected(refusal(kListUnreadable, name));
      whole = std::move(*read);
      head = whole;
    }
    const ListKind kind = list_kind(*head, concat_named);
    if (kind == ListKind::None) return {};
    if (kind == ListKind::Manifest || depth >= kMaxListDepth) return std::unexpected(refusal(kListNotAllowed, name));
    if (whole.empty()) {
      auto read = base::read_file_prefix(path, kMaxTextFile + 1);
      if (!read || read->size() > kMaxTextFile) return std::unexpected(refusal(kListUnreadable, name));
      whole = std::move(*read);
    }

    const auto names = kind == ListKind::Hls ? hls_names(whole) : concat_names(whole);
    const fs::path folder = path.parent_path();
    for (const std::string& held : names) {
      if (!check_word_values(held, roots_) || !check_ffmpeg_arg_path(held, roots_) || !check_text_rules(held, roots_)) {
        return std::unexpected(refusal(kListNameRefusal, held));
      }
      if (auto nested = list(held, folder, false, depth + 1); !nested) return nested;
    }
    // Tags and comments are not opened, but a path among them is not waved through either.
    return check_text_rules(whole, roots_);
  }

  fs::path working_dir_;
  const AllowedRoots& roots_;
  std::map<std::string, bool> seen_;  // canonical path, looked at as a concat list
  std::set<std::pair<OptionFile, std::string>> seen_options_;
};

}  // namespace

std::expected<void, std::string> check_files_read(const std::vector<std::string>& args, const fs::path& working_dir,
                                                  const AllowedRoots& roots) {
  return FilePass(working_dir, roots).command(args);
}

}  // namespace zelvane::media_decode::guard_text
