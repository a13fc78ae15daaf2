#pragma once
// What a successful editor command reports, and the services it draws on.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "zelvane/project_model/editor_command.h"
#include "zelvane/project_model/json_fwd.h"
#include "zelvane/timeline_engine/ids.h"

namespace zelvane::editor_commands {

using project_model::ElementRef;

struct EditorSelection {
  std::vector<ElementRef> selected_elements;
  std::vector<project_model::JsonBox> selected_keyframes;
  std::optional<project_model::JsonBox> keyframe_selection_anchor;  // null when absent
  std::optional<project_model::JsonBox> selected_mask_points;       // null when absent
  friend bool operator==(const EditorSelection&, const EditorSelection&) = default;
};

struct CommandOutcome {
  std::optional<EditorSelection> selection;
  std::optional<std::string> created_scene_id;
  [[nodiscard]] bool is_empty() const { return !selection && !created_scene_id; }
  friend bool operator==(const CommandOutcome&, const CommandOutcome&) = default;
};

// The outcome or the command's message.
using CommandResult = std::expected<CommandOutcome, std::string>;

[[nodiscard]] inline CommandOutcome select_elements(std::vector<ElementRef> refs) {
  CommandOutcome o;
  o.selection = EditorSelection{std::move(refs), {}, std::nullopt, std::nullopt};
  return o;
}

[[nodiscard]] inline CommandOutcome select_element(std::string track_id, std::string element_id) {
  return select_elements({ElementRef{std::move(track_id), std::move(element_id)}});
}

// New ids and timestamps; tests pass fixed sources.
struct EditServices {
  timeline_engine::IdSource& ids;
  timeline_engine::Clock& clock;
};

[[nodiscard]] inline EditServices os_edit_services() {
  return EditServices{timeline_engine::os_id_source(), timeline_engine::system_clock()};
}

}  // namespace zelvane::editor_commands
