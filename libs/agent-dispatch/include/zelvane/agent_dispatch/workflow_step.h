#pragma once
// WorkflowStep: one step of an assistant workflow, the one record that the
// dispatcher, the repair of workflows and the interface share.
//
//   id          the step's name inside its workflow ("step-1", ...); ids are
//               not made unique anywhere
//   type        the action type ("trim_clip", "fetch_media", "ffmpeg", ...)
//   parameters  the action's arguments: a JSON object, whose keys the value
//               keeps in ascending byte order (a repeated key keeps its last
//               value); a null box stands for the empty object
//   label       an optional short title; absent differs from ""
//   dependsOn   optional ids of the steps this one needs; absent differs from []
//
// JSON form: {"dependsOn", "id", "label", "parameters", "type"} in that (byte)
// order, label and dependsOn only when present, parameters always (an object).
// The reader takes the object or the array form [id, type, parameters, label,
// dependsOn] with the reading engine's messages ("missing field `id`", ...);
// workflow_step_codec.h makes the record a member type of other records.
//
// Plain value; pure functions; any thread.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "zelvane/project_model/json_fwd.h"

namespace zelvane::agent_dispatch {

using project_model::JsonBox;
using project_model::JsonValue;

struct WorkflowStep {
  std::string id;
  std::string type;
  JsonBox parameters;
  std::optional<std::string> label;
  std::optional<std::vector<std::string>> depends_on;

  friend bool operator==(const WorkflowStep&, const WorkflowStep&) = default;
};

[[nodiscard]] std::expected<WorkflowStep, std::string> read_workflow_step(const JsonValue& value);
[[nodiscard]] JsonValue workflow_step_to_json(const WorkflowStep& step);
// Appends the compact JSON text of the step (the same members as above).
void append_workflow_step_json(std::string& out, const WorkflowStep& step);

}  // namespace zelvane::agent_dispatch
