#pragma once
// Mask distance fields and feather.
//
// A hard coverage mask gets a soft edge exactly `feather` pixels wide,
// centred on its edge: a jump flood finds, for every texel, the nearest texel
// on the other side of the edge (inside the mask: red above 0.5); a last pass
// turns the signed distance into coverage with a smoothstep. All passes are
// recorded into the caller's encoder; the programs are built once per context.
//
// jump_flood_distance is the plain flood towards one side's seeds. Its seed
// encoding: the integer pixel (x, y) is spread over the four 8-bit channels
// as (x / 256, x mod 256, y / 256, y mod 256) / 255; (1, 1, 1, 1) marks a
// texel without seed.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "zelvane/gpu/gpu_context.h"

namespace zelvane::masks {

struct JfaPipelines {
  std::uint32_t seed_pipeline = 0;  // "gpu-jfa-init-pipeline"
  std::uint32_t step_pipeline = 0;  // "gpu-jfa-step-pipeline"
};

struct MaskPipelines {
  JfaPipelines jfa;
  std::uint32_t distance_pipeline = 0;  // "gpu-mask-distance-pipeline"
  // The feather's single flood (see mask_feather), by [reads the mask][writes the coverage].
  std::uint32_t flood_pipelines[2][2] = {};
};

// Both fail only when a shader fails to compile or link (the log is returned).
[[nodiscard]] std::expected<JfaPipelines, std::string> build_jfa_pipelines(gpu::GpuContext& context);
[[nodiscard]] std::expected<MaskPipelines, std::string> build_mask_distance_pipeline(gpu::GpuContext& context);

// The number of step passes for a width x height field: ceil(log2(max)),
// 0 for a 1 x 1 field.
[[nodiscard]] std::uint32_t jump_flood_step_count(std::uint32_t width, std::uint32_t height);

// Records the seed pass and the step passes; returns the texture written
// last, each texel naming its nearest seed. Textures come from `acquire`
// when given, else they are created.
[[nodiscard]] gpu::GpuTexture jump_flood_distance(const MaskPipelines& pipelines, gpu::GpuContext& context,
                                                  gpu::CommandEncoder& encoder, const gpu::GpuTexture& mask,
                                                  std::uint32_t width, std::uint32_t height, bool invert,
                                                  const gpu::AcquireTexture& acquire = {});

// The step passes the feather needs: offsets up to a texel past feather/2
// reach every texel whose coverage is not plainly 0 or 1, so
// ceil(log2(feather / 2 + 2)), and never more than jump_flood_step_count.
[[nodiscard]] std::uint32_t feather_step_count(std::uint32_t width, std::uint32_t height, float feather);

// Where a feather's flood has anything to find in a width x height RGBA8
// mask (`rgba`, row 0 first): the field cut into kFeatherTile-sided tiles, a
// tile is near the edge when texels of both sides (red above 0.5 or not) lie
// within the flood's reach (2^feather_step_count - 1 texels) of it, counted in
// whole tiles. Every other tile is far from the edge, and it and the tiles
// around it lie on one side. Each list covers its tiles with few rectangles;
// together they cover the field once.
inline constexpr std::uint32_t kFeatherTile = 16;
struct FeatherRegions {
  std::vector<gpu::PixelRect> near_edge;
  std::vector<gpu::PixelRect> far_inside;
  std::vector<gpu::PixelRect> far_outside;
};
[[nodiscard]] FeatherRegions feather_regions(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height, float feather);

// Records the whole feather and returns "masks-feather-output" of width x
// height: alpha 0 from feather/2 outside the edge, 1 from feather/2 inside.
// One flood finds, for every texel, the nearest texel of the other side (the
// inside and outside floods of jump_flood_distance at once, with the same
// answers), in feather_step_count passes (at least one) over RGBA8 textures,
// the first reading the mask and the last writing the coverage; sides up to
// 32767 texels. A mask of the field's size is read back first (waiting for
// what was submitted before) and the flood runs on feather_regions' near_edge
// tiles only, the rest being cleared to 0 or 1; the pixels are the same.
[[nodiscard]] gpu::GpuTexture mask_feather(const MaskPipelines& pipelines, gpu::GpuContext& context,
                                           gpu::CommandEncoder& encoder, const gpu::GpuTexture& mask,
                                           std::uint32_t width, std::uint32_t height, float feather,
                                           const gpu::AcquireTexture& acquire = {});

// mask_feather into `output` (its size is the field's); the flood's textures
// come from `acquire`. `mask_pixels`, when given, receives the mask's pixels
// (a buffer kept across calls reads back without allocating).
void record_mask_feather(const MaskPipelines& pipelines, gpu::GpuContext& context, gpu::CommandEncoder& encoder,
                         const gpu::GpuTexture& mask, const gpu::GpuTexture& output, float feather,
                         const gpu::AcquireTexture& acquire = {}, std::vector<std::uint8_t>* mask_pixels = nullptr);

}  // namespace zelvane::masks
