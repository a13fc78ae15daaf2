/*
 * Reads the arguments of an agent action from JSON into structs, driven by constexpr field tables
 * instead of hand-written parsing. Each struct gets a table, then a record descriptor, then a
 * codec in project_model, and the readers at the end only name the type they want and hand the
 * engine's error text on. The context's codec has to come before the table of the arguments,
 * because those hold a context as one of their fields.
 */
#include "zelvane/desktop/agent/agent_args.h"

#include "zelvane/desktop/router/record_args.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::desktop {
namespace {

using project_model::Field;
using project_model::field;
using project_model::RecordDesc;

constexpr auto R = project_model::Presence::Required;
constexpr auto O = project_model::Presence::Optional;
constexpr auto D = project_model::Presence::Defaulted;

// Only the playhead must be present, so a context with nothing selected still reads.
constexpr Field<AgentDispatchContext> kContextFields[] = {
    field<&AgentDispatchContext::selected_element_id>("selectedElementId", O),
    field<&AgentDispatchContext::selected_track_id>("selectedTrackId", O),
    field<&AgentDispatchContext::playhead_time_ticks>("playheadTimeTicks", R),
};
constexpr RecordDesc<AgentDispatchContext> kContext{"AgentDispatchContext", kContextFields};
}  // namespace
}  // namespace zelvane::desktop

namespace zelvane::project_model {
ZELVANE_RECORD_CODEC(desktop::AgentDispatchContext, desktop::kContext)
}  // namespace zelvane::project_model

namespace zelvane::desktop {
namespace {

// Without parameters the read succeeds; without actionType or context it fails.
constexpr Field<AgentDispatchArgs> kArgsFields[] = {
    field<&AgentDispatchArgs::action_type>("actionType", R),
    field<&AgentDispatchArgs::parameters>("parameters", D),
    field<&AgentDispatchArgs::context>("context", R),
};
constexpr RecordDesc<AgentDispatchArgs> kDispatchArgsDesc{"AgentDispatchArgs", kArgsFields};

}  // namespace
}  // namespace zelvane::desktop

namespace zelvane::project_model {
ZELVANE_RECORD_CODEC(desktop::AgentDispatchArgs, desktop::kDispatchArgsDesc)
}  // namespace zelvane::project_model

namespace zelvane::desktop {

// Takes the value over, so the caller must not use args afterwards.
std::expected<AgentDispatchArgs, std::string> read_agent_dispatch_args(JsonValue&& args) {
  return project_model::read_value_taking<AgentDispatchArgs>(std::move(args));
}

std::expected<AgentDispatchArgs, std::string> agent_dispatch_args(const CommandContext& context) {
  return codec_arg<AgentDispatchArgs>(context, "args");
}

std::expected<AgentDispatchContext, std::string> read_agent_dispatch_context(const JsonValue& value) {
  return project_model::read_value<AgentDispatchContext>(value);
}

}  // namespace zelvane::desktop
