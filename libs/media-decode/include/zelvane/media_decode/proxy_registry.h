#pragma once
// Proxy records and the proxy registry file.
//
// Vocabulary
//   ProxySpec      how a proxy is encoded: long edge of its square box, codec,
//                  optional crf (23 wherever a number is needed).
//   ProxyEntry     one registered proxy: the source it stands for (path, and
//                  the source's modification seconds and size when recorded),
//                  the proxy file's path, its spec and when it was recorded.
//   ProxyRegistry  the contents of proxy-registry.json: version, enabled, and
//                  at most one entry per source path text.
//
// The registry has no copy in memory between operations: each user loads the
// file, changes it and saves it back whole. update_proxy_registry does that
// under one process-wide mutex so concurrent updates never overwrite one
// another; every save writes a sibling temporary file and renames it into
// place, so a reader never meets a half-written file.
//
// A missing, unreadable or unusable file reads as the default registry
// (version 1, enabled, no entries), silently. Records are read by the project
// model's reading engine from the file's text, so a member repeated inside one
// record is seen ("duplicate field") and makes the file unusable; a source
// path repeated among the entries is not an error: the later entry wins.
//
// Thread-safety: the records are plain values; every function may be called
// from any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "zelvane/project_model/json_fwd.h"

namespace zelvane::project_model {
class JsonView;
struct ReadContext;
}  // namespace zelvane::project_model

namespace zelvane::media_decode {

enum class ProxyCodec : std::uint8_t { H264, ProRes };

// "h264" or "prores".
[[nodiscard]] std::string_view proxy_codec_word(ProxyCodec codec);

inline constexpr std::uint32_t kDefaultProxyCrf = 23;

struct ProxySpec {
  std::uint32_t long_edge = 0;
  ProxyCodec codec = ProxyCodec::H264;
  std::optional<std::uint32_t> crf;

  [[nodiscard]] std::uint32_t effective_crf() const { return crf.value_or(kDefaultProxyCrf); }
  bool operator==(const ProxySpec&) const = default;
};

// The spec of a command given none: long edge 960, H.264, no crf.
[[nodiscard]] ProxySpec default_proxy_spec();

struct ProxyEntry {
  std::string source_path;
  std::int64_t source_mtime_secs = 0;
  std::uint64_t source_size = 0;
  std::string proxy_path;
  ProxySpec spec;
  std::uint64_t created_at_secs = 0;
  bool operator==(const ProxyEntry&) const = default;
};

struct ProxyRegistry {
  std::uint32_t version = 1;
  bool enabled = true;
  std::unordered_map<std::string, ProxyEntry> entries;  // keyed by source path text
  bool operator==(const ProxyRegistry&) const = default;
};

inline constexpr std::string_view kProxyRegistryFileName = "proxy-registry.json";

// Reads a ProxySpec from a parsed value (object or array form; "crf" absent
// or null is none). Errors are the reading engine's messages ("missing field
// `longEdge`", "unknown variant ...").
[[nodiscard]] std::expected<ProxySpec, std::string> read_proxy_spec_value(const project_model::JsonValue& value);
// The same reading as a codec of the reading engine, over a view of a parsed
// value or of an index of text (a routed command's argument).
struct ProxySpecCodec {
  static bool read(ProxySpec& out, const project_model::JsonView& src, project_model::ReadContext& ctx);
};

// The optional "spec" argument of the proxy commands: none when `key` is
// absent from `args` or null there; else the spec or the reading message.
[[nodiscard]] std::expected<std::optional<ProxySpec>, std::string> read_proxy_spec(const project_model::JsonValue& args,
                                                                                   std::string_view key);

// Parses registry text; the message says why the text is unusable.
[[nodiscard]] std::expected<ProxyRegistry, std::string> parse_proxy_registry(std::string_view text);

// The file's text: pretty form, two spaces per level, entries in byte order
// of their keys, no newline after the final brace.
[[nodiscard]] std::string proxy_registry_text(const ProxyRegistry& registry);

// The proxies folder: "proxies" inside the application cache folder (its
// message, prefixed "failed to resolve app cache dir: ", when that failed).
// Creates nothing.
[[nodiscard]] std::expected<std::filesystem::path, std::string> proxy_cache_dir(
    const std::expected<std::filesystem::path, std::string>& app_cache_dir);

// The registry at `file`; the default registry when the file is missing,
// unreadable or unusable. Never fails.
[[nodiscard]] ProxyRegistry read_proxy_registry(const std::filesystem::path& file);

// Writes `registry` to `file` (creating its folders) through a sibling
// temporary file renamed into place (never following a link), so a failed
// write leaves the old file whole. Messages: "failed to create registry dir: "
// or "failed to write proxy registry: ", followed by the system's error text.
[[nodiscard]] std::expected<void, std::string> write_proxy_registry_json(const std::filesystem::path& file,
                                                                         const ProxyRegistry& registry);

// read_proxy_registry / write_proxy_registry_json of the file in `proxies_dir`.
[[nodiscard]] ProxyRegistry load_proxy_registry(const std::filesystem::path& proxies_dir);
// Takes the process-wide registry mutex for the write.
[[nodiscard]] std::expected<void, std::string> save_proxy_registry(const std::filesystem::path& proxies_dir,
                                                                   const ProxyRegistry& registry);

// Load, change and save as one step under the process-wide registry mutex.
// `change` returns whether it changed the registry; only then is it saved.
// Returns the registry as it now stands, or the save's message.
[[nodiscard]] std::expected<ProxyRegistry, std::string> update_proxy_registry(
    const std::filesystem::path& proxies_dir, const std::function<bool(ProxyRegistry&)>& change);

// Stores `entry` under its source path text, replacing any entry there.
void register_proxy_entry(ProxyRegistry& registry, ProxyEntry entry);

// The path to use in place of `path`:
//   export mode, or proxies disabled       -> `path`
//   no entry under path's text (exact)     -> `path`
//   the source cannot be queried, or its
//   modification seconds or size differ
//   from the entry's                       -> `path` (a changed source never
//                                             gets its old proxy)
//   the proxy is missing or not a regular
//   file after links (a folder, a FIFO)    -> `path`
//   otherwise                              -> the entry's proxy path
// Never changes the registry.
[[nodiscard]] std::string lookup_proxy(const ProxyRegistry& registry, std::string_view path, bool export_mode);

}  // namespace zelvane::media_decode
