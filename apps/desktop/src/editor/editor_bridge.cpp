/*
 * Carries editor results between the history and the command answers. It writes the selection and
 * the apply result as JSON, reads the inputs of an apply call, and records a finished step in the
 * project's history. Projects travel as shared snapshots of compact text, so the history and the
 * answer can hold the same text without copying it.
 */
#include "zelvane/desktop/editor/editor_bridge.h"

#include <nlohmann/json.hpp>

#include "zelvane/desktop/router/record_text.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/text_map_codec.h"

namespace zelvane::desktop {
// All four keys are written: empty lists become empty arrays, and an unset anchor or unset mask
// points become null.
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

namespace {

namespace pm = project_model;
using pm::field;
using pm::Presence;

// A snapshot written as the compact text it holds. Written only.
struct SnapshotTextCodec {
  template <class Src>
  static bool read(ProjectSnapshot&, const Src&, pm::ReadContext& ctx) {
    return ctx.fail("a snapshot is written only");
  }
  // Has to parse the text to give a value, and text that does not parse becomes null. write_text
  // avoids this cost.
  static JsonValue write(const ProjectSnapshot& snapshot) {
    return pm::parse_json_text(*snapshot).value_or(JsonValue());
  }
  // Appends the text as it stands, which is correct only because a snapshot already holds complete
  // JSON.
  static void write_text(const ProjectSnapshot& snapshot, std::string& out) { out += *snapshot; }
};

constexpr pm::Field<EditorApplyResult> kResultFields[] = {
    field<&EditorApplyResult::project, SnapshotTextCodec>("project", Presence::Required),
    field<&EditorApplyResult::selection, project_model::OptionalRawCodec>("selection", Presence::Optional),
    field<&EditorApplyResult::created_scene_id>("createdSceneId", Presence::Optional),
    field<&EditorApplyResult::can_undo>("canUndo", Presence::Required),
    field<&EditorApplyResult::can_redo>("canRedo", Presence::Required),
};
constexpr pm::RecordDesc<EditorApplyResult> kResultDesc{"EditorApplyResult", kResultFields};

}  // namespace

// Needs a non-null project. The last argument is the project's length plus 256 bytes for the other
// fields: a project of 10000 bytes gives 10256.
std::string editor_apply_result_text(const EditorApplyResult& result) {
  return record_text(kResultDesc, result, result.project->size() + 256);
}

// The project text after the latest undoable step. A null snapshot stands for a failed lock, an
// unknown project or an empty undo list alike, so callers must test it. The returned pointer
// shares ownership and outlives the lock.
ProjectSnapshot newest_snapshot(AppState& state, std::string_view project_id) {
  auto histories = state.history.lock();
  if (!histories) return {};
  const auto it = (*histories)->find(project_id);
  if (it == (*histories)->end() || it->second.undo.empty()) return {};
  return it->second.undo.back().after;
}

// Settles the text before the step, records the step if wanted and builds the answer. When record
// is true, a given reuse snapshot serves as the earlier text. Without one, an unchanged project is
// not recorded, and a changed one needs received_text to hold a value, since it is moved from
// unchecked.
std::expected<EditorApplyResult, std::string> record_apply_step(AppState& state, std::string_view project_id,
                                                                EditorCommand&& command, bool record,
                                                                ProjectSnapshot reuse,
                                                                std::optional<std::string> received_text, bool changed,
                                                                ProjectSnapshot after) {
  ProjectSnapshot before;
  bool recorded = record;
  if (recorded) {
    if (reuse) {
      before = std::move(reuse);
    } else if (!changed) {
      recorded = false;
    } else {
      before = new_project_snapshot(std::move(*received_text));
    }
  }
  // Frees the text, which can be large, before the lock is taken.
  received_text.reset();
  EditorApplyResult result;
  {
    auto histories = state.history.lock();
    if (!histories) return std::unexpected(std::move(histories).error());
    // Creates an empty history for a project seen for the first time, even if nothing is recorded.
    auto& history = history_for_project(**histories, project_id);
    if (recorded) record_history_entry(history, std::move(command), std::move(before), after);
    // Read under the same lock as the recording, so the flags match the history this step left
    // behind.
    result.can_undo = !history.undo.empty();
    result.can_redo = !history.redo.empty();
  }
  // Moved only now, because the history entry above needed the same snapshot.
  result.project = std::move(after);
  return result;
}


std::expected<std::pair<std::shared_ptr<AppState>, EditorApplyCommandArgs>, CommandAnswer>
read_editor_apply_command_call(CommandContext& context) {
  // The state is checked first, so a call lacking both state and valid arguments reports the
  // state.
  auto state = context.state();
  if (!state) return std::unexpected(CommandAnswer::rejected(std::move(state).error()));
  auto args = read_editor_apply_command_args(context);
  if (!args) return std::unexpected(CommandAnswer::rejected(std::move(args).error()));
  return std::pair{std::move(*state), std::move(*args)};
}

}  // namespace zelvane::desktop
