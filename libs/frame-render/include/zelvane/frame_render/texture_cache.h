#pragma once
// The texture cache of the frame renderer: which content each texture key of a
// compositor holds, so that a layer's pixels are decoded, rasterised and
// uploaded only when they changed.
//
// - Content signature: a SipHash-1-3 digest with zero keys of a kind word and
//   the content's fields (ContentSignature feeds them: a text as its UTF-8
//   bytes and 0xFF, integers and float bit patterns little-endian, a list
//   length as 8 bytes).
// - Texture signature table: one per process, behind one lock of its own
//   ("texture signature table" poisoning is never reported: lookups miss,
//   records are skipped, texture_signature answers none). One section per
//   FrameRenderer (by its serial number, which no later renderer reuses); a
//   section holds at most 4,096 keys and is emptied whole when a record finds
//   it full.
// - The texture map is the compositor's TextureStore: a key hits only when the
//   store holds a texture under it and the section records the same signature.
//   Textures no frame named for kTextureIdleFrames composited frames are
//   evicted by the store after each frame.
//
// Threads: the table is thread-safe; everything that touches a renderer runs
// on the thread that renders with it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zelvane/base/siphash.h"
#include "zelvane/compositor/compositor.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/records.h"
#include "zelvane/render_resolve/masks.h"

namespace zelvane::frame_render {

struct FrameRenderer;

inline constexpr std::size_t kSignatureSectionLimit = 4096;
inline constexpr std::uint64_t kTextureIdleFrames = 300;
inline constexpr std::size_t kIdleUploadTextures = 4;

class ContentSignature {
 public:
  explicit ContentSignature(std::string_view kind) { text(kind); }
  ContentSignature& text(std::string_view s) noexcept {
    hasher_.write(s);
    hasher_.write_u8(0xFF);
    return *this;
  }
  ContentSignature& u64(std::uint64_t v) noexcept {
    hasher_.write_u64_le(v);
    return *this;
  }
  ContentSignature& i64(std::int64_t v) noexcept { return u64(static_cast<std::uint64_t>(v)); }
  ContentSignature& u32(std::uint32_t v) noexcept {
    hasher_.write_u32_le(v);
    return *this;
  }
  ContentSignature& f32_list(std::span<const float> values) noexcept;
  [[nodiscard]] std::uint64_t finish() const noexcept { return hasher_.finish(); }

 private:
  base::SipHasher13 hasher_;
};

struct CachedSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool opaque = false;  // the pixels were known to be opaque when stored
};

// A hit: the store holds the key and the section records `signature` for it.
[[nodiscard]] std::optional<CachedSize> lookup_cached_texture(FrameRenderer& renderer, std::string_view key,
                                                              std::uint64_t signature);
void record_texture_signature(const FrameRenderer& renderer, std::string_view key, std::uint64_t signature,
                              std::uint32_t width, std::uint32_t height, bool opaque = false);
[[nodiscard]] std::optional<std::uint64_t> texture_signature(const FrameRenderer& renderer, std::string_view key);
// The number of keys recorded for the renderer (tests).
[[nodiscard]] std::size_t signature_section_size(const FrameRenderer& renderer);

// Puts a texture of exactly `pixels` (width x height x 4 bytes, straight
// alpha, rows top first) under the key, replacing any texture there; records
// no signature. The texture is one of the renderer's upload ring that nothing
// else holds (the store let it go), written in place, else a new one kept in
// the ring; at most kIdleUploadTextures idle ones stay. Fails only on a wrong
// byte count.
[[nodiscard]] std::expected<void, std::string> upload_rgba_texture(FrameRenderer& renderer, std::string_view key,
                                                                   std::span<const std::uint8_t> pixels,
                                                                   std::uint32_t width, std::uint32_t height,
                                                                   std::optional<std::uint64_t> signature = {});
// upload_rgba_texture, then record_texture_signature with the same size.
[[nodiscard]] std::expected<void, std::string> store_texture(FrameRenderer& renderer, std::string_view key,
                                                             std::uint64_t signature,
                                                             std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                             std::uint32_t height, bool opaque = false);
// Puts the texture held under `from` under `key` too (one picture shown by
// two layers is uploaded once) and records the signature; false when `from`
// holds nothing.
// The signature under which the planes of the picture of `signature` are kept.
[[nodiscard]] std::uint64_t planar_signature(std::uint64_t signature);
// Uploads a yuv420p picture (even sides) as three single-channel textures:
// Y under `key`, U and V under key + ":u" and ":v" (compositor.h), reusing
// idle textures of the ring, and records the signature (opaque).
[[nodiscard]] std::expected<void, std::string> store_planes(FrameRenderer& renderer, std::string_view key,
                                                            std::uint64_t signature,
                                                            std::span<const std::uint8_t> planes, std::uint32_t width,
                                                            std::uint32_t height);
bool share_texture(FrameRenderer& renderer, std::string_view from, std::string_view key, std::uint64_t signature,
                   std::uint32_t width, std::uint32_t height, bool opaque);

// The host copy of the RGBA texture under the key (compositor.h:
// HostPicture), made from its readback when the store's content changed;
// none when the key holds no RGBA texture or the readback fails. The copies
// of a renderer hold at most kHostCopyBytes: past that they start over.
inline constexpr std::size_t kHostCopyBytes = std::size_t{256} << 20;
[[nodiscard]] std::optional<compositor::HostPicture> host_copy(FrameRenderer& renderer, std::string_view key);
// The host copy of the texture just stored under the key, made from the
// pixels it was stored from (no readback).
void keep_host_copy(FrameRenderer& renderer, std::string_view key, std::span<const std::uint8_t> rgba,
                    std::uint32_t width, std::uint32_t height);

// Uploads the mask when its signature changed; answers the layer's mask
// reference and drops its share of the pixels.
[[nodiscard]] std::expected<render_passes::LayerMask, std::string> ensure_texture(FrameRenderer& renderer,
                                                                                  render_resolve::ResolvedMask mask);

// A digest of a property map that does not depend on its iteration order:
// the count, then each (name, compact JSON of the value) sorted by name and
// value text, each followed by 0xFF.
[[nodiscard]] std::uint64_t props_digest(const project_model::ParamMap& params);

// Premultiplied RGBA8 (the text and HTML/CSS rasters) to the straight alpha the
// compositor reads, in place; a pixel of alpha 0 becomes all zero.
void unpremultiply_rgba8(std::span<std::uint8_t> pixels) noexcept;

}  // namespace zelvane::frame_render
