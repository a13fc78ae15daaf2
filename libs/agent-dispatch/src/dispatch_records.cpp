#include "zelvane/agent_dispatch/dispatch_records.h"

#include <array>
#include <utility>

#include "zelvane/project_model/json_text.h"

namespace zelvane::agent_dispatch {

DispatchOutcome planned_outcome(PlannedAction action) { return outcome::Planned{std::move(action), std::nullopt}; }
DispatchOutcome info_outcome(std::string message) { return outcome::Info{std::move(message)}; }
DispatchOutcome missing_selection(std::string message) { return outcome::MissingSelection{std::move(message)}; }
DispatchOutcome unsupported(std::string message) { return outcome::Unsupported{std::move(message)}; }
DispatchOutcome missing_params(std::string message) { return outcome::MissingParams{std::move(message)}; }
DispatchOutcome no_element_selected() { return missing_selection("No element selected"); }

std::string_view dispatch_code_word(DispatchCode code) noexcept {
  static constexpr std::array<std::string_view, 5> kWords = {"ok", "missing_selection", "unsupported", "async_queued",
                                                             "missing_params"};
  return kWords[static_cast<std::size_t>(code)];
}

AgentDispatchResult outcome_to_dispatch_result(DispatchOutcome outcome) {
  AgentDispatchResult result;
  std::visit(
      [&](auto&& o) {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, outcome::Planned> || std::is_same_v<O, outcome::Queued>) {
          result.ok = true;
          result.code = std::is_same_v<O, outcome::Planned> ? DispatchCode::Ok : DispatchCode::AsyncQueued;
          result.message = std::move(o.message);
          result.planned = std::move(o.action);
        } else if constexpr (std::is_same_v<O, outcome::Info>) {
          result.ok = true;
          result.code = DispatchCode::Ok;
          result.message = std::move(o.message);
        } else {
          result.ok = false;
          result.code = std::is_same_v<O, outcome::MissingSelection> ? DispatchCode::MissingSelection
                        : std::is_same_v<O, outcome::Unsupported>    ? DispatchCode::Unsupported
                                                                     : DispatchCode::MissingParams;
          result.message = std::move(o.message);
        }
      },
      std::move(outcome));
  return result;
}

void write_dispatch_result(const AgentDispatchResult& result, std::string& out) {
  out += result.ok ? "{\"ok\":true,\"code\":" : "{\"ok\":false,\"code\":";
  project_model::append_json_string(out, dispatch_code_word(result.code));
  if (result.message) {
    out += ",\"message\":";
    project_model::append_json_string(out, *result.message);
  }
  if (result.planned) {
    out += ",\"planned\":";
    serialize_planned_action(*result.planned, out);
  }
  out.push_back('}');
}

}  // namespace zelvane::agent_dispatch
