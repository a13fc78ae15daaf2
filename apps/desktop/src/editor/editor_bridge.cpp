#include "zelvane/desktop/editor/editor_bridge.h"

#include <nlohmann/json.hpp>

#include "zelvane/project_model/json_text.h"

namespace zelvane::desktop {
JsonValue write_selection(const EditorSelection& selection) {
  JsonValue elements = JsonValue::array();
  for (const auto& e : selection.selected_elements) {
    elements.push_back(JsonValue{{"trackId", e.track_id}, {"elementId", e.element_id}});
  }
  JsonValue keyframes = JsonValue::array();
  for (const auto& k : selection.selected_keyframes) keyframes.push_back(*k);
  return JsonValue{
      {"selectedElements", std::move(elements)},
      {"selectedKeyframes", std::move(keyframes)},
      {"keyframeSelectionAnchor",
       selection.keyframe_selection_anchor ? **selection.keyframe_selection_anchor : JsonValue()},
      {"selectedMaskPoints", selection.selected_mask_points ? **selection.selected_mask_points : JsonValue()},
  };
}

std::string editor_apply_result_text(const EditorApplyResult& result) {
  std::string out;
  out.reserve(result.project->size() + 256);
  out += "{\"project\":";
  out += *result.project;
  if (result.selection) {
    out += ",\"selection\":";
    project_model::append_json_text(out, *result.selection);
  }
  if (result.created_scene_id) {
    out += ",\"createdSceneId\":";
    project_model::append_json_text(out, JsonValue(*result.created_scene_id));
  }
  append_history_flags(out, result.can_undo, result.can_redo);
  return out;
}

std::expected<std::pair<std::shared_ptr<AppState>, EditorApplyCommandArgs>, CommandAnswer>
read_editor_apply_command_call(CommandContext& context) {
  auto state = context.state();
  if (!state) return std::unexpected(CommandAnswer::rejected(std::move(state).error()));
  auto args = read_editor_apply_command_args(context);
  if (!args) return std::unexpected(CommandAnswer::rejected(std::move(args).error()));
  return std::pair{std::move(*state), std::move(*args)};
}

}  // namespace zelvane::desktop
