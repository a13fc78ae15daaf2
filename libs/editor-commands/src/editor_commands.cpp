/*
 * Dispatches each editor command to the function that carries it out. One static table, indexed by
 * the command's variant index, holds the tag, the level and the handler. Project commands get the
 * whole project, while scene commands and batches first have their scene looked up and then run
 * with a context that carries the frame rate and services. A batch feeds its inner commands back
 * through the same scene entry point, so batches can nest and can mix both levels.
 */
#include "zelvane/editor_commands/editor_commands.h"

#include <array>

#include "zelvane/base/check.h"
#include "zelvane/editor_commands/bookmarks.h"
#include "zelvane/editor_commands/clip_flags.h"
#include "zelvane/editor_commands/clip_timing.h"
#include "zelvane/editor_commands/effects_keyframes.h"
#include "zelvane/editor_commands/insert.h"
#include "zelvane/editor_commands/scene_ops.h"
#include "zelvane/editor_commands/speed_curve_edit.h"
#include "zelvane/editor_commands/split.h"
#include "zelvane/editor_commands/track_ops.h"
#include "zelvane/timeline_engine/group_align.h"

namespace zelvane::editor_commands {

namespace pm = zelvane::project_model;
namespace te = zelvane::timeline_engine;

namespace {

// Lives for one handler call only. It holds references, and scene points into project.scenes, so
// it must not be kept across a command that adds or removes scenes.
struct SceneContext {
  Project& project;
  pm::Scene& scene;
  const std::string& scene_id;
  std::uint32_t num;
  std::uint32_t den;
  EditServices& services;
};

using SceneHandler = CommandResult (*)(SceneContext&, const EditorCommand&);
using ProjectHandler = CommandResult (*)(Project&, const EditorCommand&, EditServices&);

template <class P>
const P& payload(const EditorCommand& c) {
  // std::get throws std::bad_variant_access if P is not the held type, which is what happens when
  // a table row sits at the wrong index.
  return std::get<P>(c.payload);
}

CommandResult group_handler(pm::SceneTracks& lanes, const pm::GroupElementsParams& p, te::IdSource& ids) {
  auto r = te::group_elements(lanes, p.elements, ids);
  if (!r) return std::unexpected(std::move(r.error()));
  // The lanes are replaced only after the engine call has succeeded, and the refs it returned
  // become the selection.
  lanes = std::move(r->tracks);
  return select_elements(std::move(r->refs));
}

CommandResult ungroup_handler(pm::SceneTracks& lanes, const pm::UngroupElementsParams& p) {
  auto r = te::ungroup_elements(lanes, p.element_id, p.track_id);
  if (!r) return std::unexpected(std::move(r.error()));
  lanes = std::move(r->tracks);
  // The former members of the group become the selection, so they can be worked on together right
  // away.
  return select_elements(std::move(r->members));
}

CommandResult align_handler(pm::SceneTracks& lanes, const pm::AlignElementsParams& p) {
  auto r = te::align_elements(lanes, p.elements, p.alignment);
  if (!r) return std::unexpected(std::move(r.error()));
  lanes = std::move(*r);
  // The engine returns only the tracks here, so the selection is taken from the elements named in
  // the request.
  return select_elements(p.elements);
}

// Declared early because the table needs its address, while its body needs apply_scene_command,
// which leads back to the table.
CommandResult run_batch(SceneContext& ctx, const EditorCommand& c);

// Builds a handler whose call expression may use the names lanes, ids and p. Not every call uses
// all of them, hence maybe_unused. The lambda captures nothing, which lets it convert to the plain
// SceneHandler pointer.
#define ZV_TRACKS(Params, call)                                    \
  [](SceneContext& ctx, const EditorCommand& c) -> CommandResult { \
    [[maybe_unused]] auto& lanes = ctx.scene.tracks;               \
    [[maybe_unused]] auto& ids = ctx.services.ids;                 \
    const auto& p = payload<pm::Params>(c);                        \
    return call;                                                   \
  }
// For functions that take the whole scene and the frame rate as numerator and denominator, as the
// bookmark commands do.
#define ZV_SCENE(Params, fn)                                        \
  [](SceneContext& ctx, const EditorCommand& c) -> CommandResult {  \
    return fn(ctx.scene, payload<pm::Params>(c), ctx.num, ctx.den); \
  }

// One handler is set per row: scene for the Scene and Batch levels, project for the Project level.
// The dispatch code calls the pointer without a null test and relies on level to pick the right
// one.
struct Row {
  std::string_view tag;
  CommandLevel level;
  SceneHandler scene = nullptr;
  ProjectHandler project = nullptr;
};

// Row order must equal the order of the alternatives in the command variant, because rows are
// found by index and not by tag. A new command needs its row at the same position. With too few
// rows the array would still compile and leave null handlers at the end. In the insertElement and
// addText rows the element's own id is drawn before the called function can draw further ids.
const std::array<Row, pm::kEditorCommandCount>& rows() {
  static const std::array<Row, pm::kEditorCommandCount> table = {{
      {"insertElement", CommandLevel::Scene,
       ZV_TRACKS(InsertElementParams, execute_insert_element(lanes, p, new_element_id(ids), ids))},
      {"addText", CommandLevel::Scene, ZV_TRACKS(AddTextParams, execute_add_text(lanes, p, new_element_id(ids), ids))},
      {"splitElements", CommandLevel::Scene, ZV_TRACKS(SplitElementsParams, execute_split_elements(lanes, p, ids))},
      {"deleteElements", CommandLevel::Scene, ZV_TRACKS(DeleteElementsParams, execute_delete_elements(lanes, p))},
      {"duplicateElements", CommandLevel::Scene,
       ZV_TRACKS(DuplicateElementsParams, execute_duplicate_elements(lanes, p, ids))},
      {"moveElements", CommandLevel::Scene, ZV_TRACKS(MoveElementsParams, execute_move_elements(lanes, p))},
      {"trimElement", CommandLevel::Scene, ZV_TRACKS(TrimElementParams, execute_trim_element(lanes, p))},
      {"fadeElement", CommandLevel::Scene, ZV_TRACKS(FadeElementParams, execute_fade_element(lanes, p))},
      {"changeSpeed", CommandLevel::Scene, ZV_TRACKS(ChangeSpeedParams, execute_change_speed(lanes, p))},
      {"reverseClip", CommandLevel::Scene, ZV_TRACKS(ReverseClipParams, execute_reverse_clip(lanes, p))},
      {"slipClip", CommandLevel::Scene, ZV_TRACKS(SlipClipParams, execute_slip_clip(lanes, p))},
      {"rollEdit", CommandLevel::Scene, ZV_TRACKS(RollEditParams, execute_roll_edit(lanes, p))},
      {"setSpeedCurve", CommandLevel::Scene, ZV_TRACKS(SetSpeedCurveParams, execute_set_speed_curve(lanes, p))},
      {"updateElements", CommandLevel::Scene, ZV_TRACKS(UpdateElementsParams, execute_update_elements(lanes, p))},
      {"batch", CommandLevel::Batch, &run_batch},
      {"addBookmark", CommandLevel::Scene, ZV_SCENE(AddBookmarkParams, add_bookmark)},
      {"removeBookmark", CommandLevel::Scene, ZV_SCENE(RemoveBookmarkParams, remove_bookmark)},
      {"renameBookmark", CommandLevel::Scene, ZV_SCENE(RenameBookmarkParams, rename_bookmark)},
      {"moveBookmark", CommandLevel::Scene, ZV_SCENE(MoveBookmarkParams, move_bookmark)},
      {"applyEffect", CommandLevel::Scene, ZV_TRACKS(ApplyEffectParams, execute_apply_effect(lanes, p, ids))},
      {"removeEffect", CommandLevel::Scene, ZV_TRACKS(RemoveEffectParams, execute_remove_effect(lanes, p))},
      {"addKeyframe", CommandLevel::Scene, ZV_TRACKS(AddKeyframeParams, execute_add_keyframe(lanes, p, ids))},
      {"removeKeyframe", CommandLevel::Scene, ZV_TRACKS(RemoveKeyframeParams, execute_remove_keyframe(lanes, p))},
      {"setElementMuted", CommandLevel::Scene, ZV_TRACKS(SetElementMutedParams, execute_set_element_muted(lanes, p))},
      {"setElementLoop", CommandLevel::Scene, ZV_TRACKS(SetElementLoopParams, execute_set_element_loop(lanes, p))},
      {"freezeFrame", CommandLevel::Scene, ZV_TRACKS(FreezeFrameParams, execute_freeze_frame(lanes, p))},
      {"detachAudio", CommandLevel::Scene, ZV_TRACKS(DetachAudioParams, execute_detach_audio(lanes, p))},
      {"closeGap", CommandLevel::Scene, ZV_TRACKS(CloseGapParams, execute_close_gap(lanes, p))},
      {"soloTrack", CommandLevel::Scene, ZV_TRACKS(SoloTrackParams, execute_solo_track(lanes, p))},
      {"lockTrack", CommandLevel::Scene, ZV_TRACKS(LockTrackParams, execute_lock_track(lanes, p))},
      {"groupElements", CommandLevel::Scene, ZV_TRACKS(GroupElementsParams, group_handler(lanes, p, ids))},
      {"ungroupElements", CommandLevel::Scene, ZV_TRACKS(UngroupElementsParams, ungroup_handler(lanes, p))},
      {"alignElements", CommandLevel::Scene, ZV_TRACKS(AlignElementsParams, align_handler(lanes, p))},
      {"addScene", CommandLevel::Project, nullptr,
       [](Project& pr, const EditorCommand& c,
          EditServices& s) { return add_scene(pr, payload<pm::AddSceneParams>(c), s); }},
      {"deleteScene", CommandLevel::Project, nullptr,
       [](Project& pr, const EditorCommand& c,
          EditServices&) { return delete_scene(pr, payload<pm::DeleteSceneParams>(c)); }},
      {"renameScene", CommandLevel::Project, nullptr,
       [](Project& pr, const EditorCommand& c,
          EditServices& s) { return rename_scene(pr, payload<pm::RenameSceneParams>(c), s); }},
      {"setActiveScene", CommandLevel::Project, nullptr,
       [](Project& pr, const EditorCommand& c,
          EditServices&) { return set_active_scene(pr, payload<pm::SetActiveSceneParams>(c)); }},
      {"updateProjectSettings", CommandLevel::Project, nullptr,
       [](Project& pr, const EditorCommand& c,
          EditServices&) { return update_project_settings(pr, payload<pm::UpdateProjectSettingsParams>(c)); }},
  }};
  return table;
}

const Row& row_for(const EditorCommand& command) {
  // The array's index operator does no bounds check of its own, so a bad index has to be stopped
  // here.
  ZELVANE_CHECK(command.index() < pm::kEditorCommandCount);
  return rows()[command.index()];
}

#undef ZV_TRACKS
#undef ZV_SCENE

// The pointer refers into project.scenes and goes stale once that list grows or shrinks. Returns
// null for an unknown id.
pm::Scene* scene_by_id(Project& project, const std::string& id) {
  for (auto& s : project.scenes) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// Runs the inner commands in order and stops at the first error. Edits made before that error
// remain in project; apply_command_with_history copes with this by working on its own copy, which
// it drops on failure.
CommandResult run_batch(SceneContext& ctx, const EditorCommand& c) {
  CommandOutcome running;
  for (const auto& inner : payload<pm::BatchParams>(c).commands) {
    auto r = apply_scene_command(ctx.project, ctx.scene_id, ctx.num, ctx.den, inner, ctx.services);
    if (!r) return r;
    // The last non-empty outcome wins and replaces the earlier one whole. With outcomes A, empty,
    // B the batch returns B; with A, empty it returns A. An empty batch returns a default outcome.
    if (!r->is_empty()) running = std::move(*r);
  }
  return running;
}

}  // namespace

std::string new_element_id(te::IdSource& ids) { return ids.new_id(); }

CommandResult apply_project_command(Project& project, const EditorCommand& command, EditServices& services) {
  const Row& row = row_for(command);
  // Rows of the other levels have no project handler, so they must be turned away before the call
  // below.
  if (row.level != CommandLevel::Project) {
    return std::unexpected(std::string("not a project-level command"));
  }
  return row.project(project, command, services);
}

CommandResult apply_scene_command(Project& project, const std::string& scene_id, std::uint32_t fps_numerator,
                                  std::uint32_t fps_denominator, const EditorCommand& command, EditServices& services) {
  const Row& row = row_for(command);
  // Lets a batch contain project commands such as addScene: they need no scene and skip the
  // lookup.
  if (row.level == CommandLevel::Project) return apply_project_command(project, command, services);
  // Looked up afresh for each command: earlier commands of a batch may have
  // added or removed scenes, which moves the scene in the list.
  pm::Scene* scene = scene_by_id(project, scene_id);
  // Can also happen midway through a batch, when an earlier inner command deleted the scene the
  // batch started on.
  if (scene == nullptr) return std::unexpected("active scene not found: " + scene_id);
  SceneContext ctx{project, *scene, scene_id, fps_numerator, fps_denominator, services};
  return row.scene(ctx, command);
}

// Takes the command by value but only reads it. Batches count as scene commands here, so they need
// an existing active scene even if all their inner commands are project-level.
CommandResult apply_editor_command(Project& project, EditorCommand command, EditServices& services) {
  if (row_for(command).level == CommandLevel::Project) {
    return apply_project_command(project, command, services);
  }
  if (scene_by_id(project, project.current_scene_id) == nullptr) {
    return std::unexpected("active scene not found: " + project.current_scene_id);
  }
  // A copy, not a reference into project. In a batch of setActiveScene followed by insertElement,
  // the insert still goes to the scene that was active when the batch began.
  const std::string scene_id = project.current_scene_id;
  // Also copied, so a batch that changes the project settings keeps using the old frame rate for
  // its remaining commands.
  const auto fps = project.settings.fps;
  return apply_scene_command(project, scene_id, fps.numerator, fps.denominator, command, services);
}

CommandResult apply_editor_command(Project& project, EditorCommand command) {
  // A named local is needed because the other overload takes the services by non-const reference;
  // it outlives the call.
  EditServices services = os_edit_services();
  return apply_editor_command(project, std::move(command), services);
}

// The span views a function-local static, so callers may keep it for the life of the program.
std::span<const EditorCommandRow> editor_command_table() {
  static const auto table = [] {
    std::array<EditorCommandRow, pm::kEditorCommandCount> out{};
    // Copies tag and level from the dispatch rows and leaves the handlers out, so both tables
    // agree in content and order by construction.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = {rows()[i].tag, rows()[i].level};
    return out;
  }();
  return table;
}

}  // namespace zelvane::editor_commands
