// The proxy records described for the project model's reading engine, the
// registry file's text and its atomic replacement, and the proxy lookup.

#include "zelvane/media_decode/proxy_registry.h"


#include <algorithm>
#include <mutex>
#include <vector>

#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/process/path_text.h"
#include "zelvane/project_model/buffered_value.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::media_decode {

namespace pm = project_model;
using pm::Field;
using pm::KeyOrder;
using pm::Presence;
using pm::ReadContext;
using pm::RecordDesc;
using pm::ValueKind;

namespace {

// Order matters: the position of a word is the numeric value of its ProxyCodec. Reading casts the
// matched index to the enum and proxy_codec_word indexes back by it, so a new codec needs its word
// at the same place as its enumerator.
constexpr std::string_view kCodecWords[] = {"h264", "prores"};

// A codec word, or a one-entry object naming it whose value is null. The
// engine's buffered reading would also let {} stand for null; the registry
// file and the command arguments take null only.
struct ProxyCodecCodec {
  template <class Src>
  static bool read(ProxyCodec& out, const Src& src, ReadContext& ctx) {
    std::size_t index = 0;
    if (!pm::read_enum_word(kCodecWords, src, index, ctx)) return false;
    if (src.kind() == ValueKind::Object) {
      bool unit = true;
      // The callback returns false to end the walk after one entry, so the verdict travels in unit
      // and the walk's own result is dropped. {"h264": null} leaves unit true, while {"h264": 1}
      // records a type error in ctx.
      src.for_each_entry([&](std::string_view, const auto& value) {
        if (value.kind() != ValueKind::Null) unit = ctx.fail(pm::invalid_type_message(value.found(), "unit"));
        return false;
      });
      if (!unit) return false;
    }
    // Assigned last, so a refused value leaves out as the caller had it.
    out = static_cast<ProxyCodec>(index);
    return true;
  }
  static pm::JsonValue write(ProxyCodec codec) { return pm::JsonValue(std::string(proxy_codec_word(codec))); }
  static void write_text(ProxyCodec codec, std::string& out) { pm::append_json_string(out, proxy_codec_word(codec)); }
};

// crf alone may be left out. An unset crf stays nullopt, and the number is then chosen through
// ProxySpec::effective_crf.
constexpr Field<ProxySpec> kSpecFields[] = {
    pm::field<&ProxySpec::long_edge>("longEdge", Presence::Required),
    pm::field<&ProxySpec::codec, ProxyCodecCodec>("codec", Presence::Required),
    pm::field<&ProxySpec::crf>("crf", Presence::OptionalWrittenNull),
};
constexpr RecordDesc<ProxySpec> kSpecDesc{"ProxySpec", kSpecFields};
}  // namespace
}  // namespace zelvane::media_decode

namespace zelvane::project_model {
// This has to stand in project_model and before kEntryFields, whose spec member is read and
// written through pm::Codec<ProxySpec>. That is why the media_decode namespace closes and opens
// again around it.
ZELVANE_RECORD_CODEC(media_decode::ProxySpec, media_decode::kSpecDesc)
}  // namespace zelvane::project_model

namespace zelvane::media_decode {
namespace {

constexpr Field<ProxyEntry> kEntryFields[] = {
    pm::field<&ProxyEntry::source_path>("sourcePath", Presence::Required),
    pm::field<&ProxyEntry::source_mtime_secs>("sourceMtimeSecs", Presence::Required),
    pm::field<&ProxyEntry::source_size>("sourceSize", Presence::Required),
    pm::field<&ProxyEntry::proxy_path>("proxyPath", Presence::Required),
    pm::field<&ProxyEntry::spec>("spec", Presence::Required),
    pm::field<&ProxyEntry::created_at_secs>("createdAtSecs", Presence::Required),
};
constexpr RecordDesc<ProxyEntry> kEntryDesc{"ProxyEntry", kEntryFields};
}  // namespace
}  // namespace zelvane::media_decode

namespace zelvane::project_model {
// Placed before EntriesCodec for the same reason: its methods call pm::Codec<ProxyEntry>.
ZELVANE_RECORD_CODEC(media_decode::ProxyEntry, media_decode::kEntryDesc)
}  // namespace zelvane::project_model

namespace zelvane::media_decode {
namespace {

// The entries object: a source path repeated among its members is no error,
// the later entry replaces the earlier. Written in byte order of the keys so
// that the file's text depends only on its contents.
struct EntriesCodec {
  using Map = std::unordered_map<std::string, ProxyEntry>;
  template <class Src>
  static bool read(Map& out, const Src& src, ReadContext& ctx) {
    if (src.kind() != ValueKind::Object) return ctx.fail(pm::invalid_type_message(src.found(), "a map"));
    // Cleared so that entries already in the map do not mix with those read. A failure partway
    // leaves the earlier members in out; parse_proxy_registry then throws the whole registry away.
    out.clear();
    return src.for_each_entry([&](std::string_view key, const auto& value) {
      // A new entry for each member, so an optional crf from one member cannot linger in the next.
      ProxyEntry entry;
      if (!pm::Codec<ProxyEntry>::read(entry, value, ctx)) return false;
      // The key is the member name as it stands in the file, not entry.source_path;
      // register_proxy_entry is the place that derives the key from the path.
      out.insert_or_assign(std::string(key), std::move(entry));
      return true;
    });
  }
  static pm::JsonValue write(const Map& entries) {
    pm::JsonValue out = pm::JsonValue::object();
    for (const auto& [key, entry] : entries) out[key] = pm::Codec<ProxyEntry>::write(entry);
    return out;
  }
  // order governs the members inside each entry, while the entries themselves are sorted by key
  // whatever order says.
  static void write_text(const Map& entries, std::string& out, KeyOrder order) {
    pm::write_sorted_map_text(entries, out, [&](const ProxyEntry& entry, std::string& o) {
      pm::Codec<ProxyEntry>::write_text(entry, o, order);
    });
  }
};

constexpr Field<ProxyRegistry> kRegistryFields[] = {
    pm::field<&ProxyRegistry::version>("version", Presence::Required),
    pm::field<&ProxyRegistry::enabled>("enabled", Presence::Required),
    pm::field<&ProxyRegistry::entries, EntriesCodec>("entries", Presence::Required),
};
constexpr RecordDesc<ProxyRegistry> kRegistryDesc{"ProxyRegistry", kRegistryFields};

// A function-local static is built on first use, and C++ makes that first use thread-safe. One
// mutex serves every proxies folder in the process, and it is not recursive, so code holding it
// must not call save_proxy_registry or update_proxy_registry.
std::mutex& registry_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::filesystem::path registry_file(const std::filesystem::path& proxies_dir) {
  return proxies_dir / kProxyRegistryFileName;
}

}  // namespace

// There is no range check: codec must be one of the enumerators that has a word in kCodecWords.
std::string_view proxy_codec_word(ProxyCodec codec) { return kCodecWords[static_cast<std::size_t>(codec)]; }

ProxySpec default_proxy_spec() { return ProxySpec{960, ProxyCodec::H264, std::nullopt}; }

std::expected<ProxySpec, std::string> read_proxy_spec_value(const pm::JsonValue& value) {
  return pm::read_value<ProxySpec>(value);
}

bool ProxySpecCodec::read(ProxySpec& out, const pm::JsonView& src, ReadContext& ctx) {
  return pm::Codec<ProxySpec>::read(out, src, ctx);
}

// Three outcomes: an error for a malformed spec, an empty optional when none was given, and
// otherwise the spec. Arguments that are no object, a missing key and a null value all count as
// not given.
std::expected<std::optional<ProxySpec>, std::string> read_proxy_spec(const pm::JsonValue& args, std::string_view key) {
  if (!args.is_object()) return std::optional<ProxySpec>{};
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<ProxySpec>{};
  auto spec = read_proxy_spec_value(*it);
  if (!spec) return std::unexpected(std::move(spec.error()));
  return std::optional<ProxySpec>(std::move(*spec));
}

// Either a complete registry or an error text comes back; a registry filled halfway is dropped
// with the failed read.
std::expected<ProxyRegistry, std::string> parse_proxy_registry(std::string_view text) {
  // From the text, not a parsed JsonValue: only the text still shows a member
  // given twice in one record.
  auto buffered = pm::BufferedValue::parse_text(text);
  if (!buffered) return std::unexpected(std::move(buffered.error()));
  ReadContext ctx;
  ctx.buffered = true;
  ProxyRegistry registry;
  if (!pm::read_record(kRegistryDesc, registry, pm::BufferedView(*buffered), ctx)) {
    return std::unexpected(std::move(ctx.error));
  }
  return registry;
}

// The record is written compact first and indented afterwards, so layout is decided in one place.
std::string proxy_registry_text(const ProxyRegistry& registry) {
  std::string compact;
  pm::write_record_text(kRegistryDesc, registry, compact, KeyOrder::Declaration);
  return pm::indent_json_text(compact);
}

std::expected<std::filesystem::path, std::string> proxy_cache_dir(
    const std::expected<std::filesystem::path, std::string>& app_cache_dir) {
  if (!app_cache_dir) return std::unexpected("failed to resolve app cache dir: " + app_cache_dir.error());
  return *app_cache_dir / "proxies";
}

// A file that is absent, cannot be read or does not parse gives a default registry, so callers
// cannot tell these cases apart and need no error path.
ProxyRegistry read_proxy_registry(const std::filesystem::path& file) {
  auto text = base::read_whole_file(file);
  if (!text) return ProxyRegistry{};
  auto registry = parse_proxy_registry(*text);
  return registry ? std::move(*registry) : ProxyRegistry{};
}

std::expected<void, std::string> write_proxy_registry_json(const std::filesystem::path& file,
                                                           const ProxyRegistry& registry) {
  // A bare file name has an empty parent path, and there is then no folder to create.
  if (const auto parent = file.parent_path(); !parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected("failed to create registry dir: " + ec.message());
  }
  // No lock is taken here; save_proxy_registry and update_proxy_registry hold registry_mutex
  // around the call.
  if (auto written = base::write_file_atomically(file, proxy_registry_text(registry)); !written) {
    return std::unexpected("failed to write proxy registry: " + written.error());
  }
  return {};
}

ProxyRegistry load_proxy_registry(const std::filesystem::path& proxies_dir) {
  return read_proxy_registry(registry_file(proxies_dir));
}

// Replaces the file with registry as given, without looking at what is stored. To change stored
// contents use update_proxy_registry, which keeps the lock from reading to writing.
std::expected<void, std::string> save_proxy_registry(const std::filesystem::path& proxies_dir,
                                                     const ProxyRegistry& registry) {
  const std::lock_guard lock(registry_mutex());
  return write_proxy_registry_json(registry_file(proxies_dir), registry);
}

// Reading, change and writing share one lock, so two updates in this process cannot overwrite each
// other's result. change runs under that lock and must not save or update a registry itself. When
// it returns false nothing is written, yet the returned registry still shows whatever it altered.
std::expected<ProxyRegistry, std::string> update_proxy_registry(const std::filesystem::path& proxies_dir,
                                                                const std::function<bool(ProxyRegistry&)>& change) {
  const std::lock_guard lock(registry_mutex());
  const auto file = registry_file(proxies_dir);
  ProxyRegistry registry = read_proxy_registry(file);
  if (change(registry)) {
    if (auto saved = write_proxy_registry_json(file, registry); !saved) return std::unexpected(saved.error());
  }
  return registry;
}

void register_proxy_entry(ProxyRegistry& registry, ProxyEntry entry) {
  // Copied before the call because entry is moved into the map there. A second registration of the
  // same source path replaces the first.
  std::string key = entry.source_path;
  registry.entries.insert_or_assign(std::move(key), std::move(entry));
}

// Every reason not to use a proxy ends in returning the path as given, so the caller always gets a
// path to open and never an error.
std::string lookup_proxy(const ProxyRegistry& registry, std::string_view path, bool export_mode) {
  const std::string given(path);
  if (export_mode || !registry.enabled) return given;
  // The lookup key passes through process::path_text, so an entry is found only if its key was
  // stored in that same form.
  const auto it = registry.entries.find(process::path_text(std::filesystem::path(given)));
  if (it == registry.entries.end()) return given;
  const ProxyEntry& entry = it->second;
  // A source changed since its proxy was made must not be shown through the
  // old proxy: the proxy stands in only for the version it was made from.
  const auto stamp = process::read_file_stamp(std::filesystem::path(given));
  // Both values must match: with a recorded time of 100 and size of 5000, a source now at 100 and
  // 5001 is opened itself. A source whose stamp cannot be read also falls back to its own path.
  if (!stamp || stamp->mtime_secs != entry.source_mtime_secs || stamp->size != entry.source_size) return given;
  std::error_code ec;
  const auto status = std::filesystem::status(entry.proxy_path, ec);
  // Only a regular file (after links) stands in: a FIFO or device would stall the decoder.
  if (ec || !std::filesystem::is_regular_file(status)) return given;
  return entry.proxy_path;
}

}  // namespace zelvane::media_decode
