#pragma once
// The records that the dispatcher and every handler family share: the context a
// handler reads, the outcome it answers, and the result the dispatch command
// writes, with the one mapping from outcome to result.
//
// A handler family is (action name, DispatchContext, ParamMap) -> optional
// DispatchOutcome; no outcome means the family declines and the dispatcher asks
// the next one. Families read the context and the map and never change them.
// Nothing here outlives one dispatch; plain values, any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "zelvane/agent_dispatch/planned_action.h"

namespace zelvane::agent_dispatch {

// Where an element lies on the timeline. Actions read only the start.
struct ElementTiming {
  Ticks start_ticks = 0;
  Ticks duration_ticks = 0;
  bool operator==(const ElementTiming&) const = default;
};

// The editor context of one action. An empty text counts as a selection.
// track_ids, element_tracks and element_timings are the timeline inventory; the
// dispatch command fills none of it (nor the timeline end) and sets fps 30, but
// every handler behaves as documented when a caller supplies them.
struct DispatchContext {
  Ticks playhead_ticks = 0;
  std::optional<std::string> selected_element_id;
  std::optional<std::string> selected_track_id;
  std::optional<Ticks> timeline_end_ticks;
  std::vector<std::string> track_ids;  // the first is close_gap's default track
  std::unordered_map<std::string, std::string> element_tracks;
  std::unordered_map<std::string, ElementTiming> element_timings;
  double fps = 30.0;
};

namespace outcome {
struct Planned {
  PlannedAction action;
  std::optional<std::string> message;
  bool operator==(const Planned&) const = default;
};
struct Info {
  std::string message;
  bool operator==(const Info&) const = default;
};
struct Queued {
  PlannedAction action;
  std::optional<std::string> message;
  bool operator==(const Queued&) const = default;
};
struct MissingSelection {
  std::string message;
  bool operator==(const MissingSelection&) const = default;
};
struct Unsupported {
  std::string message;
  bool operator==(const Unsupported&) const = default;
};
struct MissingParams {
  std::string message;
  bool operator==(const MissingParams&) const = default;
};
}  // namespace outcome

using DispatchOutcome = std::variant<outcome::Planned, outcome::Info, outcome::Queued, outcome::MissingSelection,
                                     outcome::Unsupported, outcome::MissingParams>;

// Outcome builders for the handlers.
[[nodiscard]] DispatchOutcome planned_outcome(PlannedAction action);
[[nodiscard]] DispatchOutcome info_outcome(std::string message);
[[nodiscard]] DispatchOutcome missing_selection(std::string message);
[[nodiscard]] DispatchOutcome unsupported(std::string message);
[[nodiscard]] DispatchOutcome missing_params(std::string message);
// MissingSelection "No element selected", the answer of every family that needs
// a target element and finds none.
[[nodiscard]] DispatchOutcome no_element_selected();

enum class DispatchCode : std::uint8_t { Ok, MissingSelection, Unsupported, AsyncQueued, MissingParams };

// "ok", "missing_selection", "unsupported", "async_queued", "missing_params".
[[nodiscard]] std::string_view dispatch_code_word(DispatchCode code) noexcept;

struct AgentDispatchResult {
  bool ok = false;  // true exactly for Ok and AsyncQueued
  DispatchCode code = DispatchCode::Unsupported;
  std::optional<std::string> message;
  std::optional<PlannedAction> planned;
  bool operator==(const AgentDispatchResult&) const = default;
};

//   Planned          -> ok, "ok", its message if any, the action
//   Info             -> ok, "ok", the message
//   Queued           -> ok, "async_queued", its message if any, the action
//   MissingSelection -> not ok, "missing_selection", the message (likewise
//   Unsupported      -> "unsupported" and MissingParams -> "missing_params")
[[nodiscard]] AgentDispatchResult outcome_to_dispatch_result(DispatchOutcome outcome);

// Appends {ok, code, message?, planned?} in that order; an absent message or
// planned action is left out, not written as null.
void write_dispatch_result(const AgentDispatchResult& result, std::string& out);

}  // namespace zelvane::agent_dispatch
