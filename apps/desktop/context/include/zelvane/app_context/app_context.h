#pragma once
// The application context: every constant that the window needs before it
// opens, built once per run by build_app_context on a thread of its own and
// then only read.
//
//   ApplicationContext
//     settings: identity, the window list (one WindowSettings, "main"), the
//               page policy (content security policy, local-file scope, page
//               mode), build, packaging and (empty) plug-in settings
//     files:    the front-end FileProvider (the embedded table)
//     default window icon (16 x 16 RGBA), package identity, page mode,
//     permission authority (the grant table of the window "main")
//
// Nothing in it is read from a file at run time; nothing changes after it is
// built, so any thread may read it without a lock.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/app_context/embedded_files.h"
#include "zelvane/app_context/page_permissions.h"

namespace zelvane::app_context {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;     // dot-separated identifiers
  std::vector<std::string> build_metadata;  // dot-separated identifiers
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Semantic Versioning 2.0.0 text to its parts.
[[nodiscard]] std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

struct RgbaImage {
  std::vector<std::uint8_t> pixels;  // width * height * 4, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The first 32-bit image of an ICO file as RGBA; fails on anything else.
[[nodiscard]] std::expected<RgbaImage, std::string> decode_ico(std::span<const std::uint8_t> ico);

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

struct IdentitySettings {
  std::optional<std::string> schema_reference;
  std::optional<std::string> product_name;
  std::optional<std::string> main_executable_name;
  std::optional<std::string> version;
  std::string identifier;
};

struct WindowSettings {
  std::string label;
  bool create_at_start = true;
  std::string page_address;  // an application path
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> left, top;
  bool centre = false;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool maximised = false;
  bool full_screen = false;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool visible = true;
  bool always_on_top = false;
  bool always_below = false;
  bool all_workspaces = false;
  bool skip_task_bar = false;
  bool content_protected = false;
  bool resizable = true;
  bool maximisable = true;
  bool minimisable = true;
  bool closable = true;
  bool focus = true;
  bool focusable = true;
  bool shell_takes_dropped_files = true;
  bool zoom_keys = false;
  std::optional<bool> developer_tools;
  bool private_browsing = false;
  bool https_content = false;
  bool scripts_disabled = false;
  bool form_autofill = true;
};

enum class PageMode { plain };

struct PagePolicy {
  std::optional<std::string> policy_text;
  std::vector<std::string> exempt_directives;
  std::vector<std::string> local_file_scope;  // plain list of allowed patterns
  PageMode page_mode = PageMode::plain;
  bool freeze_object_prototype = false;
};

struct Url {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  std::string path;
  [[nodiscard]] std::string serialise() const;
};

// An absolute http(s) URL with a host, an optional port and a path.
[[nodiscard]] std::expected<Url, std::string> parse_url(std::string_view text);

struct BuildSettings {
  std::optional<Url> development_address;
  std::optional<std::string> front_end_folder;
  bool prune_ungranted_commands = false;
};

struct PackagingSettings {
  bool packaging_enabled = true;
  bool all_package_kinds = true;
  std::vector<std::string> icon_files;
  std::optional<std::vector<std::string>> companion_programs;
  bool allow_downgrades = true;
  std::string macos_minimum = "10.13";
  std::string ios_minimum = "14.0";
  std::uint32_t android_min_sdk = 24;
};

struct ContextSettings {
  IdentitySettings identity;
  std::vector<WindowSettings> windows;
  PagePolicy policy;
  bool expose_global_api = false;
  BuildSettings build;
  PackagingSettings packaging;
  std::map<std::string, std::string> plugin_settings;  // plug-in name to JSON text; empty
};

// The front-end files behind the four operations the shell uses.
class FileProvider {
 public:
  virtual ~FileProvider() = default;
  virtual void prepare() = 0;
  [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> fetch(std::string_view key) const = 0;
  [[nodiscard]] virtual std::span<const EmbeddedFile> list() const = 0;
  [[nodiscard]] virtual std::vector<PolicyHash> hashes_for_page(std::string_view key) const = 0;
  [[nodiscard]] virtual const EmbeddedFileTable& table() const = 0;
};

struct ApplicationContext {
  ContextSettings settings;
  std::unique_ptr<FileProvider> files;
  std::optional<RgbaImage> default_window_icon;
  std::optional<std::vector<std::uint8_t>> application_icon;
  PackageIdentity identity;
  PageMode page_mode = PageMode::plain;
  const PageCapability* permissions = nullptr;
  std::optional<std::vector<std::string>> plugin_page_scripts;
};

inline constexpr std::string_view kAppIdentifier = "com.zelvane.desktop";
inline constexpr std::string_view kProductName = "Zelvane";
inline constexpr std::string_view kVersionText = "0.1.0";

// The per-user data folder the local file scope starts from (the folder named
// after the identifier in $XDG_DATA_HOME, else ~/.local/share); empty when
// neither is known.
[[nodiscard]] std::string app_data_folder();

// Builds the context around the table. A conversion of a constant that fails
// (version, development address, window pattern) is the only error.
[[nodiscard]] std::expected<ApplicationContext, std::string> build_app_context(EmbeddedFileTable files);

}  // namespace zelvane::app_context
