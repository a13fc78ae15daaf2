// A visual-model index folder's manifest.json, the folder name made from a
// display name and an asset id, and the base64 frame images a save carries.
// Beyond survival: a manifest that reads is written, read again and written to
// the same text; a folder name holds ASCII only; decoded base64 encodes back to
// its input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zelvane/base/base64.h"
#include "zelvane/media_store/vlm_index.h"

namespace {

std::string encode_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0U);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63U] : '=';
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelvane::media_store;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::size_t half = size / 2;
  for (const char c : vlm_asset_folder_name(text.substr(0, half), text.substr(half))) {
    if (static_cast<unsigned char>(c) >= 0x80) std::abort();
  }

  if (const auto decoded = zelvane::base::decode_base64_strict(text)) {
    if (encode_base64(*decoded) != text) std::abort();
  }

  const auto read = vlm_asset_manifest_from_json(text);
  if (!read) return 0;
  const std::string written = write_vlm_asset_manifest(*read);
  const auto again = vlm_asset_manifest_from_json(written);
  if (!again) std::abort();
  if (write_vlm_asset_manifest(*again) != written) std::abort();
  return 0;
}
