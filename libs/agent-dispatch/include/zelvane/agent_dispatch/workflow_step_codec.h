#pragma once
// The reading engine's codec of WorkflowStep, for records and lists that hold
// steps (read_value<std::vector<WorkflowStep>>, fields of argument records).

#include "zelvane/agent_dispatch/workflow_step.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::agent_dispatch {

// "struct WorkflowStep", 5 fields: id, type, parameters (object, defaulted to
// {}), label (optional), dependsOn (optional list of texts). The array form
// needs all five elements ([id, type] fails with "invalid length 3, expected
// struct WorkflowStep with 5 elements": parameters alone may be left out).
extern const project_model::RecordDesc<WorkflowStep> kWorkflowStepDesc;

}  // namespace zelvane::agent_dispatch

namespace zelvane::project_model {
ZELVANE_DECLARE_RECORD_CODEC(agent_dispatch::WorkflowStep)
}  // namespace zelvane::project_model
