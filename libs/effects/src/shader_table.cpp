// The effect shader table: the GPU prelude in front of each effect row's
// fragment body. Rows of one look give equal text, which the context's program
// cache compiles once.
#include "zelvane/effects/pipeline.h"
#include "zelvane/gpu/gpu_context.h"

namespace zelvane::effects {

const std::vector<EffectShaderRow>& effect_shader_table() {
  static const std::vector<EffectShaderRow> table = [] {
    std::vector<EffectShaderRow> rows;
    for (const render_passes::EffectRow& row : render_passes::effect_rows()) {
      rows.push_back(
          {std::string(row.id), gpu::fragment_prelude() + render_passes::effect_fragment_body(row), row.layout});
    }
    return rows;
  }();
  return table;
}

}  // namespace zelvane::effects
