#pragma once
// The local file protocol: the page reads files on disk as
// "zelvane-file://localhost/" + encodeURIComponent(absolute path), within a
// scope of path patterns that starts as the application data folder + "/**"
// and grows, for the rest of the run only, by the files and folders the user
// picks in the open and save dialogs.
//
// Patterns: "*" and "?" match within one path name, "[...]" one character
// ("[!...]" negated), "**" as a whole component any number of folders.
// Wildcards match names that begin with a dot. Letters compare exactly: on
// this system "A" and "a" name different files.
//
// Answers: ".." component or out of scope 403 (empty body, so a refusal never
// tells whether the file exists); missing 404; no permission 403; other
// failures 500 text/plain with the failure's text. Without Range: 200 with the
// whole file (HEAD: headers only). With Range: Accept-Ranges and
// Access-Control-Expose-Headers; a range that does not parse or cannot be met
// 416 with only "Content-Range: bytes */SIZE"; one range 206 with at most
// 1,024,000 bytes; several ranges one multipart/byteranges answer. Every answer
// but 416 carries Access-Control-Allow-Origin with the page origin.
//
// Thread-safe: the scope's allow and deny sets each have their own lock; a
// test holds one at a time; a dialog may widen the scope while requests run.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/app_context/page_policy.h"
#include "zelvane/app_context/scheme_answer.h"

namespace zelvane::app_context {

inline constexpr std::uint64_t kMaxRangeAnswer = 1'024'000;
inline constexpr std::size_t kSniffBytes = 8192;

// Whether `path` matches the wildcard `pattern` (both absolute, "/"-separated).
[[nodiscard]] bool path_matches(std::string_view pattern, std::string_view path) noexcept;

// `path` with its wildcard characters written as bracket classes, so that it
// matches only itself.
[[nodiscard]] std::string escape_pattern(std::string_view path);

class LocalFileScope {
 public:
  LocalFileScope() = default;
  explicit LocalFileScope(std::vector<std::string> allow, std::vector<std::string> deny = {});

  // Adds a pattern, and when it differs the same pattern below the canonical
  // form of its longest existing leading folder.
  void allow_pattern(const std::string& pattern);
  void allow_file(const std::filesystem::path& file);
  void allow_folder(const std::filesystem::path& folder, bool recursive);

  // The request path test: a symbolic link counts as its target, an existing
  // path as its canonical form; a link that cannot be read, or a path that
  // cannot be made canonical, is refused.
  [[nodiscard]] bool allows(const std::filesystem::path& path) const;

  [[nodiscard]] std::vector<std::string> allow_patterns() const;

 private:
  static void add(std::mutex& mutex, std::vector<std::string>& set, const std::string& pattern);

  mutable std::mutex deny_mutex_;
  std::vector<std::string> deny_;
  mutable std::mutex allow_mutex_;
  std::vector<std::string> allow_;
};

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// Parses a Range header against the file size: "bytes=" and one or more of
// "A-B", "A-" and "-N" separated by commas. Absent when it does not parse or
// any range fails start < size, end < size and start <= end (a suffix longer
// than the file takes the whole file). The ranges are not yet cut.
[[nodiscard]] std::optional<std::vector<ByteRange>> parse_range(std::string_view header, std::uint64_t size);

// A range cut to at most kMaxRangeAnswer bytes.
[[nodiscard]] constexpr ByteRange cut_range(ByteRange r) noexcept {
  if (r.end - r.start >= kMaxRangeAnswer) r.end = r.start + kMaxRangeAnswer - 1;
  return r;
}

struct LocalFileRequest {
  std::string_view method = "GET";
  std::string_view url;                   // the whole request URL
  std::optional<std::string_view> range;  // the Range header, if any
};

inline constexpr std::string_view kMultipartBoundary = "zelvane-byte-ranges-7d3f1c2a";

// The decoded file path that a protocol URL names ("/home/..."), from the URL
// path without its leading "/", lossy UTF-8.
[[nodiscard]] std::string local_file_path(std::string_view url);

// The protocol address of a path: the origin, "/", and the path as one
// encoded URI component.
[[nodiscard]] std::string local_file_url(std::string_view path);

[[nodiscard]] SchemeAnswer answer_local_file(const LocalFileScope& scope, const LocalFileRequest& request,
                                             std::string_view page_origin = kPageOrigin);

}  // namespace zelvane::app_context
