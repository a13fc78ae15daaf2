#pragma once
// The assistant's action dispatcher: one assistant action (a name, its
// parameters and the editor's context) becomes a planned action for the
// interface to apply, a queued job for it to run, an information text or a
// refusal with a reason.
//
// Vocabulary
//   action name      the assistant's tool name; an alias table gives its
//                    canonical form (razor_tool -> split_clip).
//   ParamMap         the action's parameters, text keys to JSON values.
//   DispatchContext  playhead, selections, timeline inventory, frame rate
//                    (dispatch_records.h).
//   family           a handler of one group of actions (handlers.h) that takes
//                    an action or declines it; the dispatcher offers the action
//                    to 18 families in a fixed order and the first that takes it
//                    decides.
//   DispatchOutcome  a family's answer; AgentDispatchResult {ok, code, message,
//                    planned} the dispatcher's.
//   PlannedAction    the record the interface applies (planned_action.h).
//
// Deterministic and stateless: no threads, no files, no network, no model; it
// applies nothing. Every call works on its own arguments; any thread.

#include <string>
#include <string_view>

#include "zelvane/agent_dispatch/dispatch_records.h"

namespace zelvane::agent_dispatch {

// Never fails: every shortcoming is an answer with ok false and its code.
[[nodiscard]] AgentDispatchResult dispatch_agent_action(std::string_view action_name, ParamMap params,
                                                        const DispatchContext& context);

// Which step answers the action: "audio job", "queued job", "typed marker",
// "multicam and review", "project setting", "compositing", the name of a
// chain family ("composite blend" .. "generative"), "unrouted core
// action" or "unknown". For tests and diagnostics; dispatches the action.
[[nodiscard]] std::string_view answering_step(std::string_view action_name, const ParamMap& params,
                                              const DispatchContext& context);

// The canonical name of an alias, or the name itself (compared exactly).
[[nodiscard]] std::string_view canonical_action_name(std::string_view name) noexcept;

// One of the 29 names of the basic timeline and playback vocabulary.
[[nodiscard]] bool is_core_action(std::string_view name) noexcept;

[[nodiscard]] std::string default_review_marker_label();    // "review marker"
[[nodiscard]] std::string default_color_marker_label();     // "color marker"
[[nodiscard]] std::string default_comment_marker_label();   // "comment marker"
[[nodiscard]] std::string default_approval_marker_label();  // "approval marker"
[[nodiscard]] std::string default_canvas_color();           // "#000000"

}  // namespace zelvane::agent_dispatch
