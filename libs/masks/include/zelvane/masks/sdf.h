#pragma once
// Mask distance fields and feather.
//
// A hard coverage mask gets a soft edge exactly `feather` pixels wide,
// centred on its edge: two jump-flood passes series find, for every texel,
// the nearest texel inside the mask (red above 0.5) and the nearest texel
// outside it (red below 0.5); a last pass turns the signed distance into
// coverage with a smoothstep. All passes are recorded into the caller's
// encoder; the programs are built once per context.
//
// Seed encoding shared by the three shaders: the integer pixel (x, y) is
// spread over the four 8-bit channels as (x / 256, x mod 256, y / 256,
// y mod 256) / 255; (1, 1, 1, 1) marks a texel without seed.
#include <cstdint>
#include <expected>
#include <string>

#include "zelvane/gpu/gpu_context.h"

namespace zelvane::masks {

struct JfaPipelines {
  std::uint32_t seed_pipeline = 0;  // "gpu-jfa-init-pipeline"
  std::uint32_t step_pipeline = 0;  // "gpu-jfa-step-pipeline"
};

struct MaskPipelines {
  JfaPipelines jfa;
  std::uint32_t distance_pipeline = 0;  // "gpu-mask-distance-pipeline"
};

// Both fail only when a shader fails to compile or link (the log is returned).
[[nodiscard]] std::expected<JfaPipelines, std::string> build_jfa_pipelines(gpu::GpuContext& context);
[[nodiscard]] std::expected<MaskPipelines, std::string> build_mask_distance_pipeline(
    gpu::GpuContext& context);

// The number of step passes for a width x height field: ceil(log2(max)),
// 0 for a 1 x 1 field.
[[nodiscard]] std::uint32_t jump_flood_step_count(std::uint32_t width, std::uint32_t height);

// Records the seed pass and the step passes; returns the texture written
// last, each texel naming its nearest seed. Textures come from `acquire`
// when given, else they are created.
[[nodiscard]] gpu::GpuTexture jump_flood_distance(const MaskPipelines& pipelines,
                                                  gpu::GpuContext& context,
                                                  gpu::CommandEncoder& encoder,
                                                  const gpu::GpuTexture& mask, std::uint32_t width,
                                                  std::uint32_t height, bool invert,
                                                  const gpu::AcquireTexture& acquire = {});

// Records the whole feather and returns "masks-feather-output" of width x
// height: alpha 0 from feather/2 outside the edge, 1 from feather/2 inside.
[[nodiscard]] gpu::GpuTexture mask_feather(const MaskPipelines& pipelines, gpu::GpuContext& context,
                                           gpu::CommandEncoder& encoder,
                                           const gpu::GpuTexture& mask, std::uint32_t width,
                                           std::uint32_t height, float feather,
                                           const gpu::AcquireTexture& acquire = {});

}  // namespace zelvane::masks
