#include "zelvane/desktop/agent/agent_args.h"

#include "zelvane/desktop/router/record_args.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::desktop {
namespace {

using project_model::Field;
using project_model::field;
using project_model::JsonView;
using project_model::ReadContext;
using project_model::RecordCodec;
using project_model::RecordDesc;

constexpr auto R = project_model::Presence::Required;
constexpr auto O = project_model::Presence::Optional;
constexpr auto D = project_model::Presence::Defaulted;

constexpr Field<AgentDispatchContext> kContextFields[] = {
    field<&AgentDispatchContext::selected_element_id>("selectedElementId", O),
    field<&AgentDispatchContext::selected_track_id>("selectedTrackId", O),
    field<&AgentDispatchContext::playhead_time_ticks>("playheadTimeTicks", R),
};
constexpr RecordDesc<AgentDispatchContext> kContext{"AgentDispatchContext", kContextFields};
using ContextCodec = RecordCodec<AgentDispatchContext, kContext>;

constexpr Field<AgentDispatchArgs> kArgsFields[] = {
    field<&AgentDispatchArgs::action_type>("actionType", R),
    field<&AgentDispatchArgs::parameters>("parameters", D),
    field<&AgentDispatchArgs::context, ContextCodec>("context", R),
};
constexpr RecordDesc<AgentDispatchArgs> kDispatchArgsDesc{"AgentDispatchArgs", kArgsFields};

}  // namespace

std::expected<AgentDispatchArgs, std::string> read_agent_dispatch_args(JsonValue&& args) {
  JsonValue owned = std::move(args);
  ReadContext ctx;
  ctx.take_over = true;
  AgentDispatchArgs out;
  if (!project_model::read_record(kDispatchArgsDesc, out, JsonView(owned), ctx))
    return std::unexpected(std::move(ctx.error));
  return out;
}

std::expected<AgentDispatchArgs, std::string> agent_dispatch_args(const CommandContext& context) {
  return context.record_arg<AgentDispatchArgs, RecordCodec<AgentDispatchArgs, kDispatchArgsDesc>>("args");
}

std::expected<AgentDispatchContext, std::string> read_agent_dispatch_context(const JsonValue& value) {
  ReadContext ctx;
  AgentDispatchContext out;
  if (!project_model::read_record(kContext, out, JsonView(value), ctx)) return std::unexpected(std::move(ctx.error));
  return out;
}

}  // namespace zelvane::desktop
