/*
 * Turns the settings file into an AppConfig and back, passing each API key through a vault on the
 * way. Reading goes from file to UTF-8 check, JSON, ConfigFileRecord and AppConfig, and then
 * unseals the keys; saving seals them, builds the text and replaces the file. A key the vault
 * cannot open stays in sealed_api_keys in its stored form, so a later save writes it back instead
 * of losing it. The vault is pruned last, once the new file is in place.
 */
#include "zelvane/desktop/shell/app_config.h"

#include <system_error>

#include <fmt/format.h>

#include "zelvane/app_folders/app_folders.h"
#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::desktop {

namespace {

using ApiKeyMap = std::map<std::string, std::string, std::less<>>;

// The file's record: absent provider and prefer flag take these initialisers.
struct ConfigFileRecord {
  ApiKeyMap api_keys;
  bool local_tts_enabled = false;
  bool local_image_gen_enabled = false;
  std::string default_tts_provider = "local";
  bool prefer_on_device_ai = true;
};

}  // namespace
}  // namespace zelvane::desktop

namespace zelvane::project_model {

// Service name to text; a name given twice keeps its last value.
template <>
struct Codec<desktop::ApiKeyMap> {
  // A value that is not text makes the whole read fail, and out may by then hold the entries
  // before it. read_app_config_text drops its half-filled record in that case.
  template <class Src>
  static bool read(desktop::ApiKeyMap& out, const Src& src, ReadContext& ctx) {
    if (src.kind() != ValueKind::Object) return ctx.fail(invalid_type_message(src.found(), "a map"));
    return src.for_each_entry([&](std::string_view key, const auto& value) {
      std::string text;
      if (!Codec<std::string>::read(text, value, ctx)) return false;
      out.insert_or_assign(std::string(key), std::move(text));
      return true;
    });
  }
  static JsonValue write(const desktop::ApiKeyMap& m) {
    JsonValue out = JsonValue::object();
    for (const auto& [k, v] : m) out[k] = v;
    return out;
  }
};

namespace {
using desktop::ConfigFileRecord;
constexpr Field<ConfigFileRecord> kConfigFields[] = {
    field<&ConfigFileRecord::api_keys>("api_keys", Presence::Required),
    field<&ConfigFileRecord::local_tts_enabled>("local_tts_enabled", Presence::Required),
    field<&ConfigFileRecord::local_image_gen_enabled>("local_image_gen_enabled", Presence::Required),
    field<&ConfigFileRecord::default_tts_provider>("default_tts_provider", Presence::Defaulted),
    field<&ConfigFileRecord::prefer_on_device_ai>("prefer_on_device_ai", Presence::Defaulted),
};
constexpr RecordDesc<ConfigFileRecord> kConfigDesc{"AppConfig", kConfigFields};
}  // namespace

ZELVANE_RECORD_CODEC(desktop::ConfigFileRecord, kConfigDesc)

}  // namespace zelvane::project_model

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
namespace pm = project_model;

// Folds only A to Z, whatever the locale; other bytes must match exactly. The size check comes
// first because the loop indexes both texts with one counter.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Trimming and case folding serve the comparison only. A name that does not match comes back as it
// was, surrounding spaces included, and is not checked against the known providers here.
std::string clean_tts_provider(std::string provider) {
  if (ascii_iequals(base::trim_white_space(provider), "modelslab")) return "local";
  return provider;
}

// The api_keys of the result are still in stored form and sealed_api_keys is empty;
// read_app_config_file does the unsealing.
std::expected<AppConfig, std::string> read_app_config_text(std::string_view text) {
  if (!base::is_valid_utf8(text)) return std::unexpected(std::string("not UTF-8 text"));
  auto parsed = pm::BufferedValue::parse_text(text);
  if (!parsed) return std::unexpected(std::move(parsed).error());
  pm::ReadContext ctx;
  ConfigFileRecord record;
  if (!pm::Codec<ConfigFileRecord>::read(record, pm::BufferedView(*parsed), ctx)) {
    return std::unexpected(std::move(ctx.error));
  }
  AppConfig out;
  out.api_keys = std::move(record.api_keys);
  out.local_tts_enabled = record.local_tts_enabled;
  out.local_image_gen_enabled = record.local_image_gen_enabled;
  out.default_tts_provider = clean_tts_provider(std::move(record.default_tts_provider));
  out.prefer_on_device_ai = record.prefer_on_device_ai;
  return out;
}

// Writes key values just as they are held, so save_app_config has to seal them before calling
// this.
std::string write_app_config_text(const AppConfig& stored) {
  std::string out = "{\n  \"api_keys\": {";
  // Starts from the unopened keys and lays api_keys over them, so a key entered anew replaces the
  // unreadable one of the same service.
  ApiKeyMap merged = stored.sealed_api_keys;
  for (const auto& [service, value] : stored.api_keys) merged.insert_or_assign(service, value);
  bool first = true;
  for (const auto& [service, value] : merged) {
    out += first ? "\n    " : ",\n    ";
    first = false;
    pm::append_json_string(out, service);
    out += ": ";
    pm::append_json_string(out, value);
  }
  // With no keys, first is still true and the object closes on its own line as {}; with one or
  // more, the brace goes on a new line.
  out += first ? "},\n" : "\n  },\n";
  out += fmt::format("  \"local_tts_enabled\": {},\n", stored.local_tts_enabled);
  out += fmt::format("  \"local_image_gen_enabled\": {},\n", stored.local_image_gen_enabled);
  out += "  \"default_tts_provider\": ";
  pm::append_json_string(out, stored.default_tts_provider);
  // The doubled brace is fmt's escape for a single one.
  out += fmt::format(",\n  \"prefer_on_device_ai\": {}\n}}", stored.prefer_on_device_ai);
  return out;
}

ConfigFileRead read_app_config_file(const fs::path& path, ApiKeyVault& vault) {
  ConfigFileRead result;
  std::error_code ec;
  // Looks at the link itself, so a link whose target is gone is not taken for an absent file and
  // goes on to the read below. An absent path returns the result untouched.
  if (!fs::exists(fs::symlink_status(path, ec))) return result;
  // Starts out as the folder error, so a folder and a failed read share the branch below.
  std::expected<std::string, std::string> text = std::unexpected(std::string("it is a folder"));
  if (!fs::is_directory(path, ec)) text = base::read_whole_file(path);
  if (!text) {
    result.status = ConfigFileRead::Status::unreadable;
    result.reason = std::move(text).error();
    return result;
  }
  auto stored = read_app_config_text(*text);
  if (!stored) {
    result.status = ConfigFileRead::Status::unreadable;
    result.reason = std::move(stored).error();
    return result;
  }
  result.status = ConfigFileRead::Status::loaded;
  result.config = std::move(*stored);
  ApiKeyMap plain;
  for (auto& [service, value] : result.config.api_keys) {
    auto opened = vault.unseal(service, value);
    if (opened.kind == UnsealedKey::Kind::unreadable) {
      // Keeps the stored text, not opened.key, since that is what has to go back into the file.
      result.config.sealed_api_keys.emplace(service, std::move(value));
    } else {
      plain.emplace(service, std::move(opened.key));
    }
  }
  // Swapped in after the loop, which is still walking the old map.
  result.config.api_keys = std::move(plain);
  return result;
}

// Drops status and reason, so an unreadable file looks the same as a missing one. Callers that
// must tell them apart use read_app_config_file.
AppConfig load_app_config(const fs::path& path, ApiKeyVault& vault) { return read_app_config_file(path, vault).config; }

std::expected<void, std::string> save_app_config(const fs::path& path, const AppConfig& config, ApiKeyVault& vault) {
  std::error_code ec;
  // A bare file name has no folder to create.
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected("Failed to create config dir: " + ec.message());
  }
  // Sealing overwrites the keys in place, so it works on a copy and the caller's config keeps its
  // plain keys.
  AppConfig stored = config;
  std::set<std::string, std::less<>> services;
  for (auto& [service, key] : stored.api_keys) {
    auto sealed = vault.seal(service, key);
    // One key that cannot be sealed ends the save before the file is touched.
    if (!sealed) return std::unexpected("Failed to serialize config: " + sealed.error());
    key = std::move(*sealed);
    services.insert(service);
  }
  // Unopened keys count as in use; without this, retain_only would delete the vault entries that
  // their stored text still refers to.
  for (const auto& [service, value] : stored.sealed_api_keys) services.insert(service);
  const std::string text = write_app_config_text(stored);

  if (auto written = base::write_file_atomically(path, text); !written) {
    return std::unexpected("Failed to write config: " + written.error());
  }
  // Runs only after the write succeeded: until then the file on disk may still refer to entries
  // this removes.
  vault.retain_only(services);
  return {};
}

}  // namespace zelvane::desktop
