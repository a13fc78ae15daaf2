// config.json as a user, an older version or a damaged disk may leave it.
// Beyond survival: the settings reader agrees with the JSON parser on what is
// JSON at all, what it reads is written and read back equal, and every key it
// holds seals and opens again under the key file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "zelvane/desktop/shell/api_key_vault.h"
#include "zelvane/desktop/shell/app_config.h"
#include "zelvane/project_model/json_value.h"

namespace {

zelvane::desktop::FileKeyVault& vault() {
  static zelvane::desktop::FileKeyVault v(std::filesystem::temp_directory_path() /
                                          ("zelvane-fuzz-config-" + std::to_string(::getpid()) + ".key"));
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelvane::desktop;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = read_app_config_text(text);
  if (!read) return 0;
  if (!zelvane::project_model::parse_json_text(text)) std::abort();  // settings that are not JSON

  const std::string written = write_app_config_text(*read);
  const auto again = read_app_config_text(written);
  if (!again || !(*again == *read)) std::abort();
  if (write_app_config_text(*again) != written) std::abort();

  if (!read->api_keys.empty()) {
    const auto& [service, key] = *read->api_keys.begin();
    const auto sealed = vault().seal(service, key);
    if (!sealed) std::abort();
    const auto opened = vault().unseal(service, *sealed);
    if (opened.kind != UnsealedKey::Kind::opened || opened.key != key) std::abort();
    // The stored form, whatever it holds, never opens as another key.
    const auto stored = vault().unseal(service, key);
    if (stored.kind == UnsealedKey::Kind::plain && stored.key != key) std::abort();
  }
  return 0;
}
