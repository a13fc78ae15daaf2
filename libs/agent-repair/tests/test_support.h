/*
 * Converts between JSON text and the library's values, so that tests can write inputs and expected
 * results as plain literals.
 */
#pragma once
#include <string>
#include <string_view>

#include "zelvane/agent_repair/agent_repair.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::agent_repair {

// Text that does not parse gives a default-constructed value and reports no test failure.
inline JsonValue json(std::string_view text) {
  auto value = project_model::parse_json_text(text);
  return value ? std::move(*value) : JsonValue();
}

// The normal JSON text of a step list.
inline std::string text_of(StepList steps) {
  return project_model::write_json_text(normalize_workflow(std::move(steps)));
}

inline std::string parameters_of(const WorkflowStep& step) {
  return project_model::write_json_text(step.parameters.get());
}

}  // namespace zelvane::agent_repair
