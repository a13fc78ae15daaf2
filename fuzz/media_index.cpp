// media-index.json as the store reads it from a project's media folder, and
// one entry's text as a command gives it. Beyond survival: a manifest that
// reads is written, read again and written to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zelvane/media_store/media_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelvane::media_store;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto entry = media_manifest_entry_from_json(text)) {
    std::string compact;
    append_media_manifest_entry(compact, *entry);
    const auto again = media_manifest_entry_from_json(compact);
    if (!again) std::abort();
    std::string compact_again;
    append_media_manifest_entry(compact_again, *again);
    if (compact_again != compact) std::abort();
  }

  const auto read = media_manifest_from_json(text);
  if (!read) return 0;
  const std::string written = media_manifest_text(*read);
  const auto again = media_manifest_from_json(written);
  if (!again) std::abort();
  if (media_manifest_text(*again) != written) std::abort();
  return 0;
}
