#pragma once
// Structural check of an assistant workflow before the interface runs it: ids
// present and unique, a known type, and the parameters a known type requires.
// Nothing is run, planned or reordered.
//
//   WorkflowIssue       one finding: the step's index, its id as received
//                       (none only for missing_id), a code and a message
//   WorkflowValidation  the cleaned steps (same order and count), the issues in
//                       the order found, ok = no issue
//
// Ids are compared exactly, untrimmed; types are trimmed (Unicode white space)
// for the check and the messages, and returned untrimmed. Names are raw: the
// dispatcher's alias table is not consulted (enable_chroma is known,
// apply_chroma_key is not). Pure; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/agent_dispatch/workflow_step.h"

namespace zelvane::agent_dispatch {

enum class WorkflowIssueCode : std::uint8_t { MissingId, DuplicateId, MissingType, UnknownType, MissingParam };

// "missing_id", "duplicate_id", "missing_type", "unknown_type", "missing_param".
[[nodiscard]] std::string_view workflow_issue_code_word(WorkflowIssueCode code) noexcept;

struct WorkflowIssue {
  std::uint64_t step_index = 0;
  std::optional<std::string> step_id;
  WorkflowIssueCode code = WorkflowIssueCode::MissingId;
  std::string message;
  bool operator==(const WorkflowIssue&) const = default;
};

struct WorkflowValidation {
  bool ok = true;
  std::vector<WorkflowStep> steps;
  std::vector<WorkflowIssue> issues;
};

// A known type: one of the 42 with required parameters or the 33 that need none.
[[nodiscard]] bool is_known_workflow_type(std::string_view type) noexcept;
// The parameters a type requires, in lookup order; empty for other types.
[[nodiscard]] std::span<const std::string_view> required_workflow_params(std::string_view type) noexcept;

// Per step, in order: a blank id (missing_id), an id used before (duplicate_id,
// naming the latest earlier index), a blank type (missing_type), a type in
// neither list (unknown_type), each required parameter absent as a key
// (missing_param; a null value counts as present). Then each dependsOn keeps
// only the ids of some step (order kept; an emptied list becomes absent).
[[nodiscard]] WorkflowValidation validate_workflow(std::vector<WorkflowStep> steps);

// {"ok", "steps", "issues"}: each step as id, type, parameters, label (when
// present), dependsOn (when present); each issue as stepIndex, stepId (null
// when absent), code, message.
void append_workflow_validation_json(std::string& out, const WorkflowValidation& validation);

}  // namespace zelvane::agent_dispatch
