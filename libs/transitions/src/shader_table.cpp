// The transition shader table: the GPU prelude in front of each transition
// row's fragment body. Rows that share a look give equal text, which the
// context's program cache compiles once.
#include "zelvane/gpu/gpu_context.h"
#include "zelvane/transitions/pipeline.h"

namespace zelvane::transitions {

const std::vector<TransitionShaderRow>& transition_shader_table() {
  static const std::vector<TransitionShaderRow> table = [] {
    std::vector<TransitionShaderRow> rows;
    for (const render_passes::TransitionRow& row : render_passes::transition_rows()) {
      rows.push_back({std::string(row.id), gpu::fragment_prelude() + render_passes::transition_fragment_body(row)});
    }
    return rows;
  }();
  return table;
}

}  // namespace zelvane::transitions
