#pragma once
// Element masks drawn on the CPU. For one element layer, resolve_element_masks
// picks the element's first active mask (rectangle, ellipse, split or closed
// free-form Bezier path), draws its shape into a one-byte coverage raster the
// size of the layer, places that raster on the output frame with the layer's
// centre, size, rotation and flips (corner pin and skew are ignored), and returns
// an RGBA8 image of the whole frame: (255, 255, 255, coverage) inside, zero
// elsewhere. Two process-wide LRU caches (shape rasters, placed images; 64
// entries and 64 MiB each) keep an unchanged mask from being drawn again, and the
// signature lets the renderer skip re-uploading an unchanged texture. "inverted"
// and (except for a split) "feather" do not change the pixels or the signature.
// Thread-safe; never fails: anything unusable means no mask.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "zelvane/render_passes/pass_records.h"
#include "zelvane/render_resolve/lru_byte_cache.h"
#include "zelvane/render_resolve/model_types.h"

namespace zelvane::render_resolve {

struct ResolvedMask {
  std::string texture_key;  // layer texture key + ":mask"
  float feather = 0.0f;     // output pixels; 0 for a split (its ramp is in the image)
  bool inverted = false;
  SharedBytes pixels;  // RGBA8, rows from the top, width * height * 4 bytes
  std::uint64_t signature = 0;
  std::uint32_t width = 1;  // output frame size, at least 1
  std::uint32_t height = 1;
};

// The first mask whose type is one of the four kinds, whose "enabled" is not
// false and, for "freeform", whose "closed" is true; null when none.
[[nodiscard]] const ElementMask* first_active_mask(std::span<const ElementMask> masks) noexcept;

// (shape signature, W, H): the shape raster cache key.
[[nodiscard]] std::tuple<std::uint64_t, std::uint32_t, std::uint32_t> mask_shape_signature(std::string_view type,
                                                                                           const ParamMap& params,
                                                                                           std::uint32_t width,
                                                                                           std::uint32_t height);

// When the element's own list has no active mask, a "masks" array in its params
// is read (object or [id, type] / [id, type, params] entries); any unreadable
// entry means no mask.
[[nodiscard]] std::optional<ResolvedMask> resolve_element_masks(
    std::string_view texture_key, std::span<const ElementMask> masks, const ParamMap& params,
    const render_passes::LayerPlacement& placement, std::uint32_t output_width, std::uint32_t output_height);

// The coverage raster of one shape, W * H bytes (exposed for tests and tools);
// none for a free-form mask without a usable path.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> draw_mask_shape(std::string_view type, const ParamMap& params,
                                                                       std::uint32_t width, std::uint32_t height);

struct MaskCacheStats {
  std::size_t shape_entries = 0, shape_bytes = 0;
  std::size_t placed_entries = 0, placed_bytes = 0;
};
[[nodiscard]] MaskCacheStats mask_cache_stats();
void clear_mask_caches();

inline constexpr std::size_t kMaskCacheEntries = 64;
inline constexpr std::size_t kMaskCacheBytes = 67'108'864;

}  // namespace zelvane::render_resolve
