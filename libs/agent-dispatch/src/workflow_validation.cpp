/*
 * Checks a list of workflow steps against two tables of known action types and gathers the
 * problems as issues instead of stopping at the first. validate_workflow makes one pass for the
 * issues and a second that prunes dependencies, then hands the steps back inside the result. The
 * field descriptions in the middle serve append_workflow_validation_json, which writes that result
 * as JSON. The tables are constants, so the views and pointers the lookups return stay valid for
 * the whole run.
 */
#include "zelvane/agent_dispatch/workflow_validation.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>

#include "zelvane/agent_dispatch/workflow_step_codec.h"
#include "zelvane/base/utf8.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::agent_dispatch {
namespace {
// Indexed by the numeric value of WorkflowIssueCode, so the words must stand in the order of the
// enumerators. Inserting a code in the middle of the enum without moving the words here would
// shift the later ones.
constexpr std::array<std::string_view, 5> kIssueCodeWords = {"missing_id", "duplicate_id", "missing_type",
                                                             "unknown_type", "missing_param"};
}  // namespace
}  // namespace zelvane::agent_dispatch

namespace zelvane::project_model {
// A specialization has to be declared before the first use that would instantiate the template, so
// this stands ahead of the field table that describes the code member.
template <>
std::span<const std::string_view> enum_words<agent_dispatch::WorkflowIssueCode>() {
  return agent_dispatch::kIssueCodeWords;
}
}  // namespace zelvane::project_model

namespace zelvane::agent_dispatch {

namespace {

struct RequiredRow {
  std::string_view type;
  std::array<std::string_view, 3> params;  // the first ones; the rest empty

  // Counts the non-empty names wherever they stand, while required_workflow_params takes that many
  // from the front. A gap would break this: {"a", "", "b"} counts 2 and would yield "a" and "",
  // losing "b".
  [[nodiscard]] constexpr std::size_t count() const {
    return static_cast<std::size_t>(std::ranges::count_if(params, [](std::string_view p) { return !p.empty(); }));
  }
};

// The size must equal the number of rows. A larger one would add rows with an empty type, and a
// lookup of "" would then find one and count as known. razor_at_playhead has a row with no names,
// so it is known and requires nothing.
constexpr std::array<RequiredRow, 42> kRequiredParams = {{
    {"trim_clip", {"elementId", "inPoint", "outPoint"}},
    {"split_clip", {"elementId", "time"}},
    {"delete_element", {"elementId"}},
    {"duplicate_element", {"elementId"}},
    {"reverse_clip", {"elementId"}},
    {"change_speed", {"elementId", "speed"}},
    {"freeze_frame", {"elementId", "time", "duration"}},
    {"detach_audio", {"elementId"}},
    {"move_element", {"elementId", "position", "trackId"}},
    {"loop_clip", {"elementId"}},
    {"create_compound_clip", {"elementIds"}},
    {"unlink_clips", {"elementIds"}},
    {"link_clips", {"elementIds"}},
    {"nest_clip", {"elementId"}},
    {"lock_track", {"trackId"}},
    {"unlock_track", {"trackId"}},
    {"group_elements", {"elementIds"}},
    {"ungroup_elements", {"elementId"}},
    {"align_elements", {"elementIds", "alignment"}},
    {"distribute_elements", {"elementIds", "direction"}},
    {"snap_to_grid", {"elementId"}},
    {"razor_at_playhead", {}},
    {"ripple_delete", {"elementId"}},
    {"lift_clip", {"elementId"}},
    {"extract_clip", {"elementId"}},
    {"overwrite_clip", {"elementId", "position"}},
    {"insert_clip", {"elementId", "position"}},
    {"append_clip", {"elementId"}},
    {"close_gap", {"trackId", "position"}},
    {"extend_to_playhead", {"elementId"}},
    {"slide_clip", {"elementId", "offset"}},
    {"slip_clip", {"elementId", "offset"}},
    {"roll_edit", {"elementId1", "elementId2", "time"}},
    {"ripple_trim", {"elementId", "side"}},
    {"match_frame", {"elementId"}},
    {"match_frame_reverse", {"elementId"}},
    {"replace_media", {"elementId", "url", "mediaId"}},
    {"swap_clip", {"elementId1", "elementId2"}},
    {"merge_clips", {"elementIds"}},
    {"flatten_compound", {"elementId"}},
    {"razor_tool", {"trackId", "time"}},
    {"set_duration", {"elementId", "duration"}},
}};

// These types are known but have no required names, so a missing parameter of theirs yields no
// issue. A type that gains a required parameter belongs in kRequiredParams instead, because
// required_workflow_params does not look here.
constexpr std::array<std::string_view, 33> kNoParamTypes = {"smart_autocut",
                                                            "remove_silence",
                                                            "auto_caption",
                                                            "add_caption",
                                                            "analyze_clip",
                                                            "find_clip_by_content",
                                                            "remove_content_segments",
                                                            "ai_clipper",
                                                            "auto_beat_sync",
                                                            "auto_cut",
                                                            "apply_filter",
                                                            "apply_transition",
                                                            "fade_in",
                                                            "fade_out",
                                                            "set_volume",
                                                            "enable_chroma",
                                                            "auto_reframe",
                                                            "ffmpeg",
                                                            "add_text",
                                                            "export_video",
                                                            "fetch_media",
                                                            "insert_media",
                                                            "translate_video",
                                                            "dialogue_scene",
                                                            "talking_photo",
                                                            "animate_photo",
                                                            "generate_talking_head",
                                                            "ai_avatar",
                                                            "ai_portrait",
                                                            "auto_styles",
                                                            "set_speed_curve",
                                                            "copy_attributes",
                                                            "paste_attributes"};

// Linear search by exact, case-sensitive name. Null means that no row exists, which covers both
// unknown types and those in kNoParamTypes.
const RequiredRow* required_row(std::string_view type) {
  const auto it = std::ranges::find(kRequiredParams, type, &RequiredRow::type);
  return it == kRequiredParams.end() ? nullptr : &*it;
}

// Tests for the key alone: {"elementId": null} counts as present, and so does a value of the wrong
// type. Parameters that are not an object, such as the null of a default box, have no keys.
bool has_key(const WorkflowStep& step, std::string_view key) {
  const JsonValue& parameters = *step.parameters;
  return parameters.is_object() && parameters.find(key) != parameters.end();
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// ---- Writing, from descriptions ----

using project_model::Field;
using project_model::field;
using project_model::Presence;

// step_id is the member that can lack a value: validate_workflow leaves it unset in a MissingId
// issue.
constexpr Field<WorkflowIssue> kIssueFields[] = {
    field<&WorkflowIssue::step_index>("stepIndex", Presence::Required),
    field<&WorkflowIssue::step_id>("stepId", Presence::OptionalWrittenNull),
    field<&WorkflowIssue::code>("code", Presence::Required),
    field<&WorkflowIssue::message>("message", Presence::Required),
};
constexpr project_model::RecordDesc<WorkflowIssue> kIssueDesc{"WorkflowIssue", kIssueFields};

}  // namespace
}  // namespace zelvane::agent_dispatch

namespace zelvane::project_model {
// The codec must exist before kValidationFields, whose issues member holds WorkflowIssue values;
// hence the switch of namespace between the two tables.
ZELVANE_RECORD_CODEC(agent_dispatch::WorkflowIssue, agent_dispatch::kIssueDesc)
}  // namespace zelvane::project_model

namespace zelvane::agent_dispatch {
namespace {

constexpr Field<WorkflowValidation> kValidationFields[] = {
    field<&WorkflowValidation::ok>("ok", Presence::Required),
    field<&WorkflowValidation::steps>("steps", Presence::Required),
    field<&WorkflowValidation::issues>("issues", Presence::Required),
};
constexpr project_model::RecordDesc<WorkflowValidation> kValidationDesc{"WorkflowValidation", kValidationFields};

}  // namespace

// Precondition: code is one of the declared enumerators, since its value is used as an index
// without a range check.
std::string_view workflow_issue_code_word(WorkflowIssueCode code) noexcept {
  return kIssueCodeWords[static_cast<std::size_t>(code)];
}

bool is_known_workflow_type(std::string_view type) noexcept {
  return required_row(type) != nullptr || std::ranges::find(kNoParamTypes, type) != kNoParamTypes.end();
}

// An empty span does not tell an unknown type from one without required parameters; ask
// is_known_workflow_type for that. The span points into the constant table, so the caller may keep
// it.
std::span<const std::string_view> required_workflow_params(std::string_view type) noexcept {
  const RequiredRow* row = required_row(type);
  if (row == nullptr) return {};
  return std::span<const std::string_view>(row->params).first(row->count());
}

// Takes the steps by value so that it can prune them and move them into the result. Bad steps stay
// in the list; ok and issues carry the verdict.
WorkflowValidation validate_workflow(std::vector<WorkflowStep> steps) {
  WorkflowValidation result;
  // Maps an id to the last index that used it. The keys are views into steps, so the vector and
  // its ids must not change while the map is in use.
  std::unordered_map<std::string_view, std::size_t> latest;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const WorkflowStep& step = steps[i];
    auto issue = [&](WorkflowIssueCode code, std::string message, bool with_id = true) {
      result.issues.push_back(
          {i, with_id ? std::optional<std::string>(step.id) : std::nullopt, code, std::move(message)});
    };
    // Trimming serves the blank test only. Duplicates are compared on the id as given, so "a" and
    // " a" are different ids.
    if (base::trim_white_space(step.id).empty()) {
      issue(WorkflowIssueCode::MissingId, "Step " + std::to_string(i) + " is missing a non-empty id", false);
    } else if (auto [it, inserted] = latest.try_emplace(step.id, i); !inserted) {
      // Storing the current index makes each report name the nearest earlier use: with "a" at 0, 2
      // and 5, the issue at 2 names 0 and the issue at 5 names 2.
      const std::size_t earlier = std::exchange(it->second, i);
      issue(WorkflowIssueCode::DuplicateId,
            "Duplicate step id " + in_quotes(step.id) + " (also used at index " + std::to_string(earlier) + ")");
    }
    // Lookups and messages use the trimmed type, while step.type goes back to the caller
    // unchanged.
    const std::string_view type = base::trim_white_space(step.type);
    if (type.empty()) {
      issue(WorkflowIssueCode::MissingType, "Step " + in_quotes(step.id) + " is missing a non-empty type");
    } else if (!is_known_workflow_type(type)) {
      issue(WorkflowIssueCode::UnknownType, "Unknown action type " + in_quotes(type));
    }
    // A blank or unknown type gives an empty list here, so it gets one issue about the type and
    // none about parameters.
    for (std::string_view name : required_workflow_params(type)) {
      if (has_key(step, name)) continue;
      issue(WorkflowIssueCode::MissingParam, "Step " + in_quotes(step.id) + " (" + std::string(type) +
                                                 ") is missing required parameter " + in_quotes(name));
    }
  }
  // Collected in full before any pruning, so a step may depend on one that comes later in the
  // list.
  std::unordered_set<std::string_view> ids;
  for (const WorkflowStep& step : steps) ids.insert(step.id);
  for (WorkflowStep& step : steps) {
    if (!step.depends_on) continue;
    // Unknown ids are dropped without an issue, so they do not affect ok. The match is exact, with
    // no trimming.
    std::erase_if(*step.depends_on, [&](const std::string& id) { return !ids.contains(id); });
    // A list that ends up empty, or came in empty, becomes an absent one, so the result holds no
    // empty dependency lists.
    if (step.depends_on->empty()) step.depends_on.reset();
  }
  result.ok = result.issues.empty();
  // Has to come last: the loops above still use steps, and ids holds views into its strings.
  result.steps = std::move(steps);
  return result;
}

void append_workflow_validation_json(std::string& out, const WorkflowValidation& validation) {
  project_model::write_record_text(kValidationDesc, validation, out, project_model::KeyOrder::Declaration);
}

}  // namespace zelvane::agent_dispatch
