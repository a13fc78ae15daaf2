/*
 * Serves local files to the page, limited to paths that a scope of allow and deny patterns admits.
 * answer_local_file() decodes the URL to a path, tests it against the scope, opens it, detects the
 * content type from its first bytes and answers with the whole file, one range or several.
 * Patterns and paths are compared component by component, with "**" spanning folders.
 * LocalFileScope guards its two pattern lists with separate mutexes that are not held together, so
 * patterns can be added while requests are being tested.
 */
#include "zelvane/app_context/local_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "zelvane/app_context/content_type.h"
#include "zelvane/app_context/text_codec.h"
#include "zelvane/base/utf8.h"

namespace zelvane::app_context {
namespace {

// Empty parts are dropped, so "/a//b/" and "a/b" both give a, b. "." and ".." are kept as ordinary
// parts.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = path.find('/', start);
    const auto part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!part.empty()) out.push_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Matches one bracket class starting at p[i] == '['; returns the index after it
// or npos when the class is not closed (then '[' is a plain character).
std::size_t match_class(std::string_view p, std::size_t i, char c, bool& matched) {
  // matched is written only when the class is closed, so the caller must look at the returned
  // index first.
  std::size_t j = i + 1;
  bool negate = false;
  if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
    negate = true;
    ++j;
  }
  bool hit = false;
  bool first = true;
  // A ']' right after the opening or the negation is a member, not the end: "[]]" matches a ']'.
  while (j < p.size() && (first || p[j] != ']')) {
    first = false;
    char lo = p[j];
    char hi = lo;
    // A '-' just before the closing ']' is no range but a plain member. In "[a-c]" lo is 'a', hi
    // is 'c' and j skips three characters.
    if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
      hi = p[j + 2];
      j += 3;
    } else {
      ++j;
    }
    // Compared as unsigned bytes, so that bytes from 0x80 up sort above ASCII whether or not char
    // is signed.
    if (static_cast<unsigned char>(c) >= static_cast<unsigned char>(lo) &&
        static_cast<unsigned char>(c) <= static_cast<unsigned char>(hi)) {
      hit = true;
    }
  }
  if (j >= p.size()) return std::string_view::npos;
  matched = hit != negate;
  return j + 1;
}

// Matches one component without recursion. On a mismatch it goes back to the latest '*' and lets
// it take one more byte. For "*ab" against "aab", the first try fails at the second 'a', the star
// then takes one 'a', and "ab" fits the rest. '?' stands for one byte, so a multi-byte UTF-8
// character needs several.
bool name_matches(std::string_view p, std::string_view s) noexcept {
  std::size_t pi = 0, si = 0;
  std::size_t star = std::string_view::npos, star_s = 0;
  while (si < s.size()) {
    if (pi < p.size()) {
      const char pc = p[pi];
      if (pc == '*') {
        star = pi++;
        star_s = si;
        continue;
      }
      if (pc == '?') {
        ++pi;
        ++si;
        continue;
      }
      if (pc == '[') {
        bool matched = false;
        const std::size_t next = match_class(p, pi, s[si], matched);
        // A closed class that doesn't match falls through to the star fallback below; an unclosed
        // one makes '[' compare as itself.
        if (next != std::string_view::npos) {
          if (matched) {
            pi = next;
            ++si;
            continue;
          }
        } else if (s[si] == '[') {
          ++pi;
          ++si;
          continue;
        }
      } else if (pc == s[si]) {
        ++pi;
        ++si;
        continue;
      }
    }
    // Remembering the latest star is enough, since it can absorb whatever an earlier star would
    // have taken.
    if (star == std::string_view::npos) return false;
    pi = star + 1;
    si = ++star_s;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The name is used up here, so what remains of the pattern may be nothing but stars, which match
  // empty text.
  return pi == p.size();
}

bool components_match(std::span<const std::string_view> p, std::span<const std::string_view> s) noexcept {
  if (p.empty()) return s.empty();
  if (p.front() == "**") {
    for (std::size_t skip = 0; skip <= s.size(); ++skip) {
      if (components_match(p.subspan(1), s.subspan(skip))) return true;
    }
    return false;
  }
  if (s.empty() || !name_matches(p.front(), s.front())) return false;
  return components_match(p.subspan(1), s.subspan(1));
}

// A '[' counts even when it comes from escape_pattern(), so an escaped name also ends the literal
// lead in allow_pattern().
bool has_wildcard(std::string_view part) { return part.find_first_of("*?[") != std::string_view::npos; }

bool has_parent_component(std::string_view path) {
  for (const auto part : components(path)) {
    // Whole components are compared, so a name such as "a..b" passes.
    if (part == "..") return true;
  }
  return false;
}

SchemeAnswer status_only(int status, std::string_view origin) {
  SchemeAnswer a;
  a.status = status;
  a.add_header("Access-Control-Allow-Origin", origin);
  return a;
}

// err is passed by value, so calls made while the answer is built can't change the error that is
// reported.
SchemeAnswer failure(std::string_view what, int err, std::string_view origin) {
  SchemeAnswer a;
  a.status = 500;
  a.add_header("Content-Type", "text/plain");
  a.add_header("Access-Control-Allow-Origin", origin);
  const std::string text = fmt::format("{}: {}", what, std::strerror(err));
  a.body.assign(text.begin(), text.end());
  return a;
}

// Reads exactly `length` bytes at `offset`; false with errno on a failure or a
// file that became shorter.
bool read_at(int fd, std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& out) {
  // Appends to out, which lets the caller put the rest of a file behind its head or a range behind
  // a multipart header. On failure out keeps the enlarged size, so its content must be discarded.
  const std::size_t base = out.size();
  out.resize(base + length);
  std::uint64_t done = 0;
  while (done < length) {
    // pread leaves the file position alone, so reads at different offsets don't depend on each
    // other. It may return fewer bytes than asked, hence the loop.
    const ssize_t n = ::pread(fd, out.data() + base + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      // End of file sets no errno, so one is set here for the caller to report.
      errno = EIO;
      return false;
    }
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Closes the descriptor on each return path of its owner. Don't copy it, or the same descriptor is
// closed twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string_view trim_spaces_and_tabs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be digits: "12a", "-5" and "+5" are refused, and so is a value that
  // overflows 64 bits.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

bool path_matches(std::string_view pattern, std::string_view path) noexcept {
  const auto p = components(pattern);
  const auto s = components(path);
  return components_match(p, s);
}

// Wraps each special character in a class of its own, so "a*b" becomes "a[*]b" and matches that
// name alone. A ']' needs no wrapping, as it is plain outside a class.
std::string escape_pattern(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    if (c == '*' || c == '?' || c == '[') {
      out.push_back('[');
      out.push_back(c);
      out.push_back(']');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

LocalFileScope::LocalFileScope(std::vector<std::string> allow, std::vector<std::string> deny) {
  // Deny patterns are stored as given; allow patterns may gain a second, canonical form.
  for (const auto& pattern : deny) add(deny_mutex_, deny_, pattern);
  for (const auto& pattern : allow) allow_pattern(pattern);
}

void LocalFileScope::add(std::mutex& mutex, std::vector<std::string>& set, const std::string& pattern) {
  std::lock_guard lock(mutex);
  // Both the search and the insertion run under the lock, so two threads can't add the same
  // pattern twice.
  if (std::find(set.begin(), set.end(), pattern) == set.end()) set.push_back(pattern);
}

void LocalFileScope::allow_pattern(const std::string& pattern) {
  add(allow_mutex_, allow_, pattern);
  // The same pattern below the canonical form of its longest existing literal
  // lead, so that a request path made canonical still matches.
  const auto parts = components(pattern);
  std::size_t literal = 0;
  while (literal < parts.size() && !has_wildcard(parts[literal])) ++literal;
  for (std::size_t n = literal; n > 0; --n) {
    std::string lead;
    for (std::size_t i = 0; i < n; ++i) lead.append("/").append(parts[i]);
    std::error_code ec;
    if (!std::filesystem::exists(lead, ec)) continue;
    const auto canonical = std::filesystem::canonical(lead, ec);
    if (ec) break;
    // The canonical name is literal text and gets escaped; the remaining parts are appended
    // unescaped to keep their wildcards.
    std::string again = escape_pattern(canonical.string());
    for (std::size_t i = n; i < parts.size(); ++i) again.append("/").append(parts[i]);
    if (again != pattern) add(allow_mutex_, allow_, again);
    break;
  }
}

void LocalFileScope::allow_file(const std::filesystem::path& file) { allow_pattern(escape_pattern(file.string())); }

void LocalFileScope::allow_folder(const std::filesystem::path& folder, bool recursive) {
  const std::string base = escape_pattern(folder.string());
  allow_pattern(base);
  allow_pattern(base + (recursive ? "/**" : "/*"));
}

bool LocalFileScope::allows(const std::filesystem::path& requested) const {
  std::error_code ec;
  std::filesystem::path path = requested;
  // A link whose target is missing can't be made canonical below. Following it one step here tests
  // the place it points to instead of the link's own name.
  if (std::filesystem::is_symlink(path, ec)) {
    auto target = std::filesystem::read_symlink(path, ec);
    if (ec) return false;
    // A relative target counts from the folder that holds the link.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  // A path that doesn't exist is tested as written, so a missing file inside the scope is still
  // admitted and can be answered with 404.
  if (std::filesystem::exists(path, ec)) {
    path = std::filesystem::canonical(path, ec);
    if (ec) return false;
  }
  const std::string text = path.string();
  {
    // Deny is tested first and wins over any allow pattern. Its lock is released before the allow
    // lock is taken.
    std::lock_guard lock(deny_mutex_);
    for (const auto& pattern : deny_) {
      if (path_matches(pattern, text)) return false;
    }
  }
  std::lock_guard lock(allow_mutex_);
  return std::any_of(allow_.begin(), allow_.end(), [&](const auto& pattern) { return path_matches(pattern, text); });
}

std::vector<std::string> LocalFileScope::allow_patterns() const {
  std::lock_guard lock(allow_mutex_);
  // Returns a copy made under the lock, so the caller can read it while patterns are being added.
  return allow_;
}

// Gives inclusive ranges in header order, or nothing as soon as one of them is malformed or
// reaches outside the file. With a size of 1000, "bytes=0-99,-200" gives 0-99 and 800-999. For an
// empty file each range is refused.
std::optional<std::vector<ByteRange>> parse_range(std::string_view header, std::uint64_t size) {
  header = trim_spaces_and_tabs(header);
  if (!header.starts_with("bytes=")) return std::nullopt;
  header.remove_prefix(6);
  std::vector<ByteRange> ranges;
  while (true) {
    const auto comma = header.find(',');
    const std::string_view spec = trim_spaces_and_tabs(header.substr(0, comma));
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view first = trim_spaces_and_tabs(spec.substr(0, dash));
    const std::string_view last = trim_spaces_and_tabs(spec.substr(dash + 1));
    ByteRange r;
    if (first.empty()) {
      const auto suffix = number(last);
      if (!suffix || *suffix == 0 || size == 0) return std::nullopt;
      // A suffix longer than the file means the whole file; the test also keeps the subtraction
      // from wrapping below zero.
      r.start = *suffix >= size ? 0 : size - *suffix;
      r.end = size - 1;
    } else {
      const auto start = number(first);
      if (!start) return std::nullopt;
      r.start = *start;
      if (last.empty()) {
        if (size == 0) return std::nullopt;
        r.end = size - 1;
      } else {
        const auto end = number(last);
        if (!end) return std::nullopt;
        r.end = *end;
      }
    }
    // An end beyond the last byte is refused, not shortened: 0-1000 fails for 1000 bytes.
    if (!(r.start < size && r.end < size && r.start <= r.end)) return std::nullopt;
    ranges.push_back(r);
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return ranges;
}

std::string local_file_path(std::string_view url) {
  // Query and fragment are cut before decoding, so an encoded "%3F" in a file name stays part of
  // it.
  url = url.substr(0, url.find_first_of("?#"));
  const auto scheme_end = url.find("://");
  if (scheme_end != std::string_view::npos) {
    url.remove_prefix(scheme_end + 3);
    const auto slash = url.find('/');
    url = slash == std::string_view::npos ? std::string_view{} : url.substr(slash);
  }
  if (!url.empty() && url.front() == '/') url.remove_prefix(1);
  return base::lossy_utf8(percent_decode(url), base::Utf8Replacement::maximal_subpart);
}

std::string local_file_url(std::string_view path) {
  return fmt::format("{}/{}", kLocalFileOrigin, percent_encode_component(path));
}

SchemeAnswer answer_local_file(const LocalFileScope& scope, const LocalFileRequest& request, std::string_view origin) {
  const std::string path = local_file_path(request.url);
  // A NUL would cut the path that the system opens short of the one tested.
  if (path.empty() || path.find('\0') != std::string::npos || has_parent_component(path) || !scope.allows(path)) {
    return status_only(403, origin);
  }

  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return status_only(404, origin);
    if (errno == EACCES || errno == EPERM) return status_only(403, origin);
    return failure("could not open the file", errno, origin);
  }
  struct stat info {};
  // Asks the open descriptor, not the path, so the size belongs to the file being read even if the
  // name is replaced meanwhile.
  if (::fstat(file.fd, &info) != 0) return failure("could not read the file size", errno, origin);
  const auto size = static_cast<std::uint64_t>(info.st_size);

  std::vector<std::uint8_t> head;
  // Read for HEAD as well, since the content type depends on these bytes and the headers should
  // equal those of GET.
  if (!read_at(file.fd, 0, std::min<std::uint64_t>(size, kSniffBytes), head)) {
    return failure("could not read the file", errno, origin);
  }
  const std::string content_type(local_file_content_type(head, path));
  const bool head_only = request.method == "HEAD";

  SchemeAnswer answer;
  if (!request.range) {
    answer.status = 200;
    answer.add_header("Content-Type", content_type);
    answer.add_header("Content-Length", fmt::format("{}", size));
    answer.add_header("Access-Control-Allow-Origin", origin);
    if (!head_only) {
      answer.body = std::move(head);
      // The head already holds the start of the file, so reading goes on from its end. The size
      // taken above fixes the length, even if the file grows.
      if (size > answer.body.size() && !read_at(file.fd, answer.body.size(), size - answer.body.size(), answer.body)) {
        return failure("could not read the file", errno, origin);
      }
    }
    return answer;
  }

  const auto ranges = parse_range(*request.range, size);
  if (!ranges) {
    SchemeAnswer refused;
    refused.status = 416;
    // The "*" form names no range and tells the client the real size.
    refused.add_header("Content-Range", fmt::format("bytes */{}", size));
    return refused;
  }
  answer.status = 206;
  answer.add_header("Accept-Ranges", "bytes");
  answer.add_header("Access-Control-Expose-Headers", "content-range");
  answer.add_header("Access-Control-Allow-Origin", origin);
  if (ranges->size() == 1) {
    const ByteRange r = cut_range(ranges->front());
    // Both ends are inclusive, so 0-99 is 100 bytes. The length is taken after cut_range(), as the
    // headers must describe the bytes sent.
    const std::uint64_t length = r.end - r.start + 1;
    answer.add_header("Content-Type", content_type);
    answer.add_header("Content-Range", fmt::format("bytes {}-{}/{}", r.start, r.end, size));
    answer.add_header("Content-Length", fmt::format("{}", length));
    if (!head_only) {
      answer.body.reserve(length);
      // A range that lies within the head is copied from memory without another read.
      if (r.end < head.size()) {
        answer.body.assign(head.begin() + static_cast<std::ptrdiff_t>(r.start),
                           head.begin() + static_cast<std::ptrdiff_t>(r.end + 1));
      } else if (!read_at(file.fd, r.start, length, answer.body)) {
        return failure("could not read the file", errno, origin);
      }
    }
    return answer;
  }

  std::vector<std::uint8_t> body;
  const auto append = [&body](std::string_view text) { body.insert(body.end(), text.begin(), text.end()); };
  for (const ByteRange whole : *ranges) {
    const ByteRange r = cut_range(whole);
    append(fmt::format("--{}\r\nContent-Type: {}\r\nContent-Range: bytes {}-{}/{}\r\n\r\n", kMultipartBoundary,
                       content_type, r.start, r.end, size));
    if (!read_at(file.fd, r.start, r.end - r.start + 1, body)) return failure("could not read the file", errno, origin);
    append("\r\n");
  }
  append(fmt::format("--{}--\r\n", kMultipartBoundary));
  answer.add_header("Content-Type", fmt::format("multipart/byteranges; boundary={}", kMultipartBoundary));
  // The multipart body is built for HEAD too, because its length includes the part headers and is
  // known only once it exists.
  answer.add_header("Content-Length", fmt::format("{}", body.size()));
  if (!head_only) answer.body = std::move(body);
  return answer;
}

}  // namespace zelvane::app_context
