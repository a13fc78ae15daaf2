/*
 * Gathers the fixed settings, window icon, version and permission table that the program starts
 * with into one ApplicationContext. build_app_context drives the rest: it takes the first scope
 * pattern from app_data_folder, the development address from parse_url, the icon from decode_ico
 * and the version from parse_semantic_version. A bad address, a bad version or an empty window
 * pattern ends the build with an error text, while an absent data folder or an undecodable icon
 * only leaves that part out. The parsers work on their arguments alone and keep nothing between
 * calls.
 */
#include "zelvane/app_context/app_context.h"

#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "zelvane/app_context/page_policy.h"

namespace zelvane::app_context {
namespace {

// Yields at least one part, and keeps empty ones: "a..b" gives "a", "" and "b", so callers can
// refuse them. The parts are views into `s` and must not outlive its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

bool is_digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

bool is_identifier(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") ==
                           std::string_view::npos;
}

// Accepts "0" but refuses "01". The is_digits test comes first because it also refuses empty text,
// which makes the later front() valid.
std::expected<std::uint64_t, std::string> numeric(std::string_view s, std::string_view what) {
  if (!is_digits(s)) return std::unexpected(fmt::format("invalid {} version number \"{}\"", what, s));
  if (s.size() > 1 && s.front() == '0')
    return std::unexpected(fmt::format("leading zero in {} version \"{}\"", what, s));
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Only digits get this far, so the failure caught here is a value above 18446744073709551615.
  if (ec != std::errc{} || end != s.data() + s.size()) {
    return std::unexpected(fmt::format("{} version \"{}\" is too large", what, s));
  }
  return v;
}

// The leading zero rule holds for pre-release parts only: "1.0.0-007" is refused, "1.0.0+007"
// passes, and "1.0.0-0a" passes because "0a" is not all digits. An empty part fails is_identifier,
// so a trailing "-", "+" or "." is an error.
std::expected<std::vector<std::string>, std::string> identifiers(std::string_view s, bool pre_release) {
  std::vector<std::string> out;
  for (const auto part : split(s, '.')) {
    if (!is_identifier(part)) return std::unexpected(fmt::format("invalid version identifier \"{}\"", part));
    if (pre_release && is_digits(part) && part.size() > 1 && part.front() == '0') {
      return std::unexpected(fmt::format("leading zero in pre-release identifier \"{}\"", part));
    }
    out.emplace_back(part);
  }
  return out;
}

// Puts the table behind the FileProvider interface by forwarding each call. It holds its own table
// object, so the reference from table() is valid only as long as the provider lives.
class EmbeddedFileProvider final : public FileProvider {
 public:
  explicit EmbeddedFileProvider(EmbeddedFileTable table) : table_(table) {}
  void prepare() override { table_.prepare(); }
  std::optional<std::vector<std::uint8_t>> fetch(std::string_view key) const override { return table_.fetch(key); }
  std::span<const EmbeddedFile> list() const override { return table_.list(); }
  std::vector<PolicyHash> hashes_for_page(std::string_view key) const override { return table_.hashes_for_page(key); }
  const EmbeddedFileTable& table() const override { return table_; }

 private:
  EmbeddedFileTable table_;
};

WindowSettings main_window() {
  WindowSettings w;
  // Must stay equal to kMainWindowLabel, since the command channel admits requests from the window
  // of that label only.
  w.label = "main";
  w.create_at_start = true;
  w.page_address = "index.html";
  w.title = std::string(kProductName);
  w.width = 1280;
  w.height = 720;
  w.centre = true;
  w.shell_takes_dropped_files = false;
  return w;
}

// Does no bounds check: the caller must ensure that at + 4 bytes exist. Each byte is widened to 32
// unsigned bits before its shift, so a top byte of 0x80 or more does not overflow a signed int.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  std::string_view core = text;
  std::string_view build;
  // Build metadata is cut off before the search for "-", because it may itself hold dashes: in
  // "1.0.0+a-b" the dash belongs to the build part and starts no pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    auto parts = identifiers(build, false);
    if (!parts) return std::unexpected(std::move(parts).error());
    v.build_metadata = std::move(*parts);
  }
  // The first dash separates; later ones belong to the identifier, so "1.0.0-rc-1" has the
  // pre-release "rc-1".
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    auto parts = identifiers(core.substr(dash + 1), true);
    if (!parts) return std::unexpected(std::move(parts).error());
    v.pre_release = std::move(*parts);
    core = core.substr(0, dash);
  }
  const auto numbers = split(core, '.');
  // Must precede the indexing below: "1.2" splits into two parts, and numbers[2] would not exist.
  if (numbers.size() != 3) return std::unexpected(fmt::format("\"{}\" is not major.minor.patch", text));
  auto major = numeric(numbers[0], "major");
  if (!major) return std::unexpected(major.error());
  auto minor = numeric(numbers[1], "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = numeric(numbers[2], "patch");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

// Decodes the first image of an icon file into top-down RGBA rows. Only uncompressed 32-bit
// bitmaps are accepted; an embedded PNG fails the bit depth test, because the letters "DR" of its
// IHDR tag stand where the depth is read.
std::expected<RgbaImage, std::string> decode_ico(std::span<const std::uint8_t> ico) {
  // Requires the 6-byte file header and one 16-byte directory entry. The constant matches the
  // bytes 00 00 01 00: the reserved word 0, then type 1 for icons.
  if (ico.size() < 6 + 16 || le32(ico, 0) != 0x00010000u) return std::unexpected("not an ICO file");
  const std::uint32_t size = le32(ico, 6 + 8);
  const std::uint32_t offset = le32(ico, 6 + 12);
  // Testing the offset first keeps the subtraction from wrapping, where offset + size could
  // overflow 32 bits. At least 40 bytes, the length of the bitmap header, must remain, which
  // covers the fixed reads up to byte 15.
  if (offset > ico.size() || size > ico.size() - offset || size < 40) return std::unexpected("ICO image out of bounds");
  const auto bmp = ico.subspan(offset, size);
  const auto width = static_cast<std::int32_t>(le32(bmp, 4));
  const auto doubled = static_cast<std::int32_t>(le32(bmp, 8));  // colour rows plus mask rows
  const std::uint16_t bits = std::uint16_t(bmp[14] | bmp[15] << 8);
  const std::uint32_t header = le32(bmp, 0);
  // A 32-row icon stores a height of 64, so an odd number is refused. The limit of 256 by 256 also
  // bounds the pixel buffer to 262,144 bytes.
  if (bits != 32 || width <= 0 || width > 256 || doubled <= 0 || doubled % 2 != 0 || doubled / 2 > 256) {
    return std::unexpected("ICO image is not a 32-bit bitmap");
  }
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(doubled / 2);
  // The product is taken in 64 bits and compared with what follows the header. Only the colour
  // rows must be present; the mask rows are never read.
  if (header > bmp.size() || std::uint64_t(w) * h * 4 > bmp.size() - header)
    return std::unexpected("ICO bitmap is short");
  RgbaImage image;
  image.width = w;
  image.height = h;
  image.pixels.resize(std::size_t(w) * h * 4);
  for (std::uint32_t row = 0; row < h; ++row) {
    // With h = 32, output row 0 reads stored row 31. Rows need no padding at four bytes a pixel.
    const auto* src = bmp.data() + header + std::size_t(h - 1 - row) * w * 4;  // bottom-up BGRA
    auto* dst = image.pixels.data() + std::size_t(row) * w * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      dst[x * 4 + 0] = src[x * 4 + 2];
      dst[x * 4 + 1] = src[x * 4 + 1];
      dst[x * 4 + 2] = src[x * 4 + 0];
      dst[x * 4 + 3] = src[x * 4 + 3];
    }
  }
  return image;
}

std::string Url::serialise() const {
  const bool default_port = (scheme == "http" && port == 80) || (scheme == "https" && port == 443) || port == 0;
  return default_port ? fmt::format("{}://{}{}", scheme, host, path)
                      : fmt::format("{}://{}:{}{}", scheme, host, port, path);
}

// Splits into scheme, host, port and path without decoding anything. The scheme must be lower-case
// "http" or "https"; a query after the first "/" stays part of the path, and a missing path
// becomes "/".
std::expected<Url, std::string> parse_url(std::string_view text) {
  Url url;
  const auto sep = text.find("://");
  if (sep == std::string_view::npos) return std::unexpected(fmt::format("relative URL without a base: {}", text));
  url.scheme = std::string(text.substr(0, sep));
  if (url.scheme != "http" && url.scheme != "https")
    return std::unexpected(fmt::format("unsupported scheme in {}", text));
  std::string_view rest = text.substr(sep + 3);
  const auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    const auto port_text = authority.substr(colon + 1);
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // from_chars stops at the first non-digit, so the end test is what refuses "80x". An empty
    // port is an error too, and the range test must come before the narrowing to 16 bits.
    if (ec != std::errc{} || end != port_text.data() + port_text.size() || port > 65535) {
      return std::unexpected(fmt::format("invalid port number in {}", text));
    }
    url.port = static_cast<std::uint16_t>(port);
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return std::unexpected(fmt::format("empty host in {}", text));
  url.host = std::string(authority);
  return url;
}

// A variable counts only when it holds an absolute path, as scope patterns are absolute; a
// relative XDG_DATA_HOME falls through to HOME. Empty when neither qualifies.
std::string app_data_folder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return fmt::format("{}/{}", xdg, kAppIdentifier);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return fmt::format("{}/.local/share/{}", home, kAppIdentifier);
  }
  return {};
}

std::expected<ApplicationContext, std::string> build_app_context(EmbeddedFileTable files) {
  ContextSettings settings;
  settings.identity.product_name = std::string(kProductName);
  settings.identity.version = std::string(kVersionText);
  settings.identity.identifier = std::string(kAppIdentifier);

  settings.windows.push_back(main_window());

  settings.policy.policy_text = std::string(page_policy_text());
  for (const auto d : exempt_directives()) settings.policy.exempt_directives.emplace_back(d);
  // A data folder that cannot be resolved leaves its pattern out: the protocol
  // then serves nothing until a dialog adds something.
  if (const std::string data = app_data_folder(); !data.empty()) {
    settings.policy.local_file_scope.push_back(data + "/**");
  }

  auto development = parse_url("http://127.0.0.1:3010/");
  if (!development) return std::unexpected(fmt::format("development address: {}", development.error()));
  settings.build.development_address = std::move(*development);
  settings.build.front_end_folder = "../../web/out";

  settings.packaging.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                   "icons/icon.ico"};

  ApplicationContext context;
  context.settings = std::move(settings);
  // The provider gets a copy, so `files` can still be read for the icon below.
  context.files = std::make_unique<EmbeddedFileProvider>(files);

  // A missing or undecodable icon is no error: default_window_icon just stays unset.
  if (auto ico = files.fetch("/favicon.ico")) {
    if (auto icon = decode_ico(*ico)) context.default_window_icon = std::move(*icon);
  }

  context.identity.name = std::string(kProductName);
  auto version = parse_semantic_version(std::string(kVersionText));
  if (!version) return std::unexpected(fmt::format("version: {}", version.error()));
  context.identity.version = std::move(*version);
  context.identity.package_name = "zelvane-desktop";

  const PageCapability& capability = main_window_capability();
  // One empty window pattern fails the whole build, naming its operation.
  for (const auto& op : capability.allowed) {
    for (const auto& grant : op.grants) {
      if (grant.window_pattern.empty()) return std::unexpected(fmt::format("window pattern of {} is empty", op.name));
    }
  }
  // The context borrows the constant table and does not own it.
  context.permissions = &capability;
  return context;
}

}  // namespace zelvane::app_context
