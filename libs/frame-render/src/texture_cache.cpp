/*
 * Tracks which content each texture key holds, so that a renderer can skip uploading what it
 * already has. A process-wide table behind one lock maps each renderer's section to its keys'
 * signatures, sizes and opacity, while the textures themselves sit in the compositor's store.
 * Storing a texture reuses an idle one from the renderer's upload ring or creates one, puts it in
 * the store, and records the signature last. Host-side copies of the pixels are kept per renderer
 * and count as fresh only while their signature equals the store's.
 */
#include "zelvane/frame_render/texture_cache.h"

#include <algorithm>
#include <bit>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zelvane/base/poisonable_lock.h"
#include "zelvane/frame_render/frame_background.h"
#include "zelvane/frame_render/frame_renderer.h"
#include "zelvane/project_model/json_text.h"

namespace zelvane::frame_render {
namespace {

struct SignatureEntry {
  std::uint64_t signature = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool opaque = false;
};

// The transparent hash lets find take a string_view without building a std::string.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using Section = std::unordered_map<std::string, SignatureEntry, KeyHash, std::equal_to<>>;
using SignatureTable = std::unordered_map<std::uint64_t, Section>;

// When lock() yields nothing, readers report a miss and the writer drops its record, so callers
// see absent entries and not an error.
base::PoisonableLock<SignatureTable>& signature_table() {
  static base::PoisonableLock<SignatureTable> table{"texture signature table lock poisoned"};
  return table;
}

}  // namespace

ContentSignature& ContentSignature::f32_list(std::span<const float> values) noexcept {
  // The length keeps neighbouring lists apart: {1} then {2} does not feed the same values as {1,
  // 2}.
  hasher_.write_u64_le(values.size());
  for (float v : values) hasher_.write_u32_le(std::bit_cast<std::uint32_t>(v));
  return *this;
}

std::optional<CachedSize> lookup_cached_texture(FrameRenderer& renderer, std::string_view key,
                                                std::uint64_t signature) {
  // The table can name a key whose texture is not in the store, so a hit needs both: the texture
  // present and the recorded signature equal. A miss tells the caller to upload.
  if (renderer.compositor.store.find(key) == nullptr) return std::nullopt;
  auto table = signature_table().lock();
  if (!table) return std::nullopt;
  auto section = (*table)->find(renderer.section);
  if (section == (*table)->end()) return std::nullopt;
  auto entry = section->second.find(key);
  if (entry == section->second.end() || entry->second.signature != signature) return std::nullopt;
  return CachedSize{entry->second.width, entry->second.height, entry->second.opaque};
}

void record_texture_signature(const FrameRenderer& renderer, std::string_view key, std::uint64_t signature,
                              std::uint32_t width, std::uint32_t height, bool opaque) {
  auto table = signature_table().lock();
  if (!table) return;
  Section& section = (**table)[renderer.section];
  // The check comes before the key is looked up, so recording a known key in a full section
  // empties it too. The other keys then miss until they are recorded again, and plans using them
  // get a fresh hash each time.
  if (section.size() >= kSignatureSectionLimit) section.clear();
  auto it = section.find(key);
  if (it == section.end()) it = section.emplace(std::string(key), SignatureEntry{}).first;
  it->second = SignatureEntry{signature, width, height, opaque};
}

// Reads the table alone: unlike lookup_cached_texture, it does not ask whether the store still
// holds the texture.
std::optional<std::uint64_t> texture_signature(const FrameRenderer& renderer, std::string_view key) {
  auto table = signature_table().lock();
  if (!table) return std::nullopt;
  auto section = (*table)->find(renderer.section);
  if (section == (*table)->end()) return std::nullopt;
  auto entry = section->second.find(key);
  if (entry == section->second.end()) return std::nullopt;
  return entry->second.signature;
}

std::size_t signature_section_size(const FrameRenderer& renderer) {
  auto table = signature_table().lock();
  if (!table) return 0;
  auto section = (*table)->find(renderer.section);
  return section == (*table)->end() ? 0 : section->second.size();
}

namespace {

// A texture of the ring that only the ring holds, of exactly that size; the
// idle ones beyond kIdleUploadTextures are let go.
gpu::GpuTexture idle_ring_texture(FrameRenderer& renderer, std::uint32_t width, std::uint32_t height,
                                  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm) {
  auto& ring = renderer.upload_ring;
  gpu::GpuTexture found;
  std::size_t idle = 0;
  for (auto it = ring.begin(); it != ring.end();) {
    // More than one handle means something besides the ring still holds the texture, so its
    // contents must not be overwritten.
    if (it->handle_count() != 1) {
      ++it;
      continue;
    }
    // Formats are compared only as R8 or not R8, so a plane never lands in a colour texture or the
    // reverse.
    const bool same_kind = (it->format() == gpu::TextureFormat::R8Unorm) == (format == gpu::TextureFormat::R8Unorm);
    if (!found.valid() && same_kind && it->width() == width && it->height() == height) {
      // The match stays in the ring and is not counted as idle. The loop goes on, because the rest
      // of the ring still has to be trimmed.
      found = *it++;
      continue;
    }
    // The first kIdleUploadTextures idle textures stay and later ones are erased; erase returns
    // the next valid position.
    if (++idle > kIdleUploadTextures) {
      it = ring.erase(it);
      continue;
    }
    ++it;
  }
  return found;
}

}  // namespace

std::expected<void, std::string> upload_rgba_texture(FrameRenderer& renderer, std::string_view key,
                                                     std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                     std::uint32_t height, std::optional<std::uint64_t> signature) {
  // The GL back end's textures are RGBA8, so the pixels go up unchanged.
  gpu::GpuTexture texture = idle_ring_texture(renderer, width, height);
  if (texture.valid()) {
    // A failed write returns before the store is touched, so the key keeps whatever it had.
    if (auto written = renderer.gpu.upload_rgba8(texture, pixels); !written) return written;
  } else {
    auto made = renderer.gpu.create_texture_rgba8(width, height, pixels, "desktop-image-texture");
    if (!made) return std::unexpected(std::move(made).error());
    texture = std::move(*made);
    // The ring keeps a handle of its own. Once it is the last one, idle_ring_texture can hand the
    // texture out again.
    renderer.upload_ring.push_back(texture);
  }
  renderer.compositor.insert_texture(std::string(key), std::move(texture), signature);
  return {};
}

std::expected<void, std::string> store_texture(FrameRenderer& renderer, std::string_view key, std::uint64_t signature,
                                               std::span<const std::uint8_t> pixels, std::uint32_t width,
                                               std::uint32_t height, bool opaque) {
  // Upload comes first: if the signature were recorded before a failed upload, a later lookup
  // could hit on content that never arrived.
  auto uploaded = upload_rgba_texture(renderer, key, pixels, width, height, signature);
  if (!uploaded) return uploaded;
  record_texture_signature(renderer, key, signature, width, height, opaque);
  return {};
}

// Mixing in "planes" gives the planar form its own signature, so it does not match the RGBA form
// of the same source.
std::uint64_t planar_signature(std::uint64_t signature) { return ContentSignature("planes").u64(signature).finish(); }

std::expected<void, std::string> store_planes(FrameRenderer& renderer, std::string_view key, std::uint64_t signature,
                                              std::span<const std::uint8_t> planes, std::uint32_t width,
                                              std::uint32_t height) {
  // Each chroma plane has half the width and half the height. A 4x2 picture has 8 luma bytes and 2
  // for each chroma plane, 12 in all. Odd sides are refused because the halves would not be whole.
  const std::size_t luma = std::size_t{width} * height, chroma = luma / 4;
  if (width % 2 != 0 || height % 2 != 0 || planes.size() != luma + 2 * chroma) {
    return std::unexpected("planar picture holds " + std::to_string(planes.size()) + " bytes, expected " +
                           std::to_string(luma + 2 * chroma));
  }
  const std::string base(key);
  // The buffer holds luma, then u, then v, without gaps. Luma goes under the plain key and the
  // others under suffixed keys, which share_texture relies on.
  const std::pair<std::string, std::span<const std::uint8_t>> parts[] = {
      {base, planes.subspan(0, luma)},
      {base + ":u", planes.subspan(luma, chroma)},
      {base + ":v", planes.subspan(luma + chroma, chroma)}};
  for (const auto& [name, bytes] : parts) {
    const std::uint32_t w = name == base ? width : width / 2, h = name == base ? height : height / 2;
    gpu::GpuTexture texture = idle_ring_texture(renderer, w, h, gpu::TextureFormat::R8Unorm);
    if (!texture.valid()) {
      texture = renderer.gpu.create_plane_texture(w, h, "desktop-plane-texture");
      renderer.upload_ring.push_back(texture);
    }
    if (auto written = renderer.gpu.upload_plane(texture, bytes); !written) return written;
    renderer.compositor.insert_texture(name, std::move(texture), signature);
  }
  // Recorded only after all three planes are in, so a failure part-way leaves the new signature
  // unrecorded. The planes carry no alpha, hence opaque.
  record_texture_signature(renderer, key, signature, width, height, true);
  return {};
}

// Puts the texture held under one key under a second key as well, without uploading pixels.
// Returns false, with nothing inserted or recorded, when the source is not in the store or lacks
// one of its chroma planes.
bool share_texture(FrameRenderer& renderer, std::string_view from, std::string_view key, std::uint64_t signature,
                   std::uint32_t width, std::uint32_t height, bool opaque) {
  const gpu::GpuTexture* held = renderer.compositor.store.find(from);
  if (held == nullptr) return false;
  // An R8 texture under the plain key marks a planar picture, whose u and v planes must be shared
  // along with it.
  if (held->format() == gpu::TextureFormat::R8Unorm) {
    const gpu::GpuTexture* u = renderer.compositor.store.find(std::string(from) + ":u");
    const gpu::GpuTexture* v = renderer.compositor.store.find(std::string(from) + ":v");
    if (u == nullptr || v == nullptr) return false;
    renderer.compositor.insert_texture(std::string(key) + ":u", *u, signature);
    renderer.compositor.insert_texture(std::string(key) + ":v", *v, signature);
  }
  renderer.compositor.insert_texture(std::string(key), *held, signature);
  record_texture_signature(renderer, key, signature, width, height, opaque);
  return true;
}

namespace {

std::optional<compositor::HostPicture> keep_copy(FrameRenderer& renderer, std::string_view key, std::uint64_t signature,
                                                 std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                 std::uint32_t height) {
  compositor::HostPicture picture = compositor::host_picture_from_rgba(rgba, width, height);
  if (!picture.bytes) return std::nullopt;
  auto& copies = renderer.host_copies;
  // Sums the new picture and the copies under other keys. The old copy under this key is left out
  // because it is about to be replaced.
  std::size_t held = picture.bytes->size();
  for (const auto& [name, copy] : copies) {
    if (name != key && copy.picture.bytes) held += copy.picture.bytes->size();
  }
  // Going over the limit drops all the copies at once. The new one is inserted afterwards
  // regardless, so a single picture above the limit is still kept.
  if (held > kHostCopyBytes) copies.clear();
  copies.insert_or_assign(std::string(key), FrameRenderer::HostCopy{signature, picture});
  return picture;
}

}  // namespace

// Tries the cheapest source first: a kept copy with the current signature, then a shared raster,
// then a readback from the GPU. Returns nothing for a key that is not stored, has no signature or
// is not RGBA8.
std::optional<compositor::HostPicture> host_copy(FrameRenderer& renderer, std::string_view key) {
  const gpu::GpuTexture* texture = renderer.compositor.store.find(key);
  const auto signature = renderer.compositor.store.content_signature(key);
  // Without a signature there would be no way to tell later whether a copy is stale.
  if (texture == nullptr || !signature || texture->format() != gpu::TextureFormat::Rgba8Unorm) return std::nullopt;
  auto& copies = renderer.host_copies;
  if (auto it = copies.find(key); it != copies.end() && it->second.signature == *signature) {
    return it->second.picture;
  }
  // A text raster the job's renderers share is converted once, without a readback.
  if (const auto recorded = texture_signature(renderer, key); recorded && renderer.shared_rasters) {
    if (auto shared = renderer.shared_rasters->host_picture(*recorded)) {
      // The shared raster is found by the signature in the table, but the copy is filed under the
      // store's signature, which is the one compared above. Its bytes count towards the limit the
      // next time keep_copy runs.
      copies.insert_or_assign(std::string(key), FrameRenderer::HostCopy{*signature, *shared});
      return shared;
    }
  }
  std::vector<std::uint8_t> rgba;
  if (!read_back_texture(renderer.gpu, *texture, rgba)) return std::nullopt;
  return keep_copy(renderer, key, *signature, rgba, texture->width(), texture->height());
}

// Spares a later readback when the caller already has the pixels. The texture must be in the store
// first: without a signature there, nothing is kept.
void keep_host_copy(FrameRenderer& renderer, std::string_view key, std::span<const std::uint8_t> rgba,
                    std::uint32_t width, std::uint32_t height) {
  if (const auto signature = renderer.compositor.store.content_signature(key)) {
    (void)keep_copy(renderer, key, *signature, rgba, width, height);
  }
}

std::expected<render_passes::LayerMask, std::string> ensure_texture(FrameRenderer& renderer,
                                                                    render_resolve::ResolvedMask mask) {
  if (!lookup_cached_texture(renderer, mask.texture_key, mask.signature)) {
    const std::span<const std::uint8_t> bytes =
        mask.pixels ? std::span<const std::uint8_t>(*mask.pixels) : std::span<const std::uint8_t>();
    auto stored = store_texture(renderer, mask.texture_key, mask.signature, bytes, mask.width, mask.height);
    if (!stored) return std::unexpected(std::move(stored).error());
  }
  // From here on the texture is in place, so this reference to the pixels is let go.
  mask.pixels.reset();
  return render_passes::LayerMask{std::move(mask.texture_key), mask.feather, mask.inverted};
}

// Digests the parameters as sorted pairs of name and JSON text, so the map's order has no effect.
// {"x": 24} feeds the count 1, then x, 0xFF, 24, 0xFF.
std::uint64_t props_digest(const project_model::ParamMap& params) {
  std::vector<std::pair<std::string_view, std::string>> pairs;
  pairs.reserve(params.size());
  for (const auto& [name, value] : params) {
    std::string text;
    project_model::append_json_text(text, value.get());
    pairs.emplace_back(name, std::move(text));
  }
  std::sort(pairs.begin(), pairs.end());
  base::SipHasher13 h;
  h.write_u64_le(pairs.size());
  for (const auto& [name, text] : pairs) {
    h.write(name);
    h.write_u8(0xFF);
    h.write(text);
    h.write_u8(0xFF);
  }
  return h.finish();
}

void unpremultiply_rgba8(std::span<std::uint8_t> pixels) noexcept {
  // Stops before a trailing group of fewer than four bytes, which stays as it is.
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const unsigned a = pixels[i + 3];
    if (a == 255) continue;
    // Zero alpha would divide by zero below, and no colour can be recovered from it.
    if (a == 0) {
      pixels[i] = pixels[i + 1] = pixels[i + 2] = 0;
      continue;
    }
    for (std::size_t c = 0; c < 3; ++c) {
      // Adding a / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128.
      const unsigned v = (pixels[i + c] * 255u + a / 2) / a;
      // A colour above its alpha overshoots: 255 at alpha 1 gives 65025, which is cut to 255.
      pixels[i + c] = static_cast<std::uint8_t>(std::min(v, 255u));
    }
  }
}

}  // namespace zelvane::frame_render
