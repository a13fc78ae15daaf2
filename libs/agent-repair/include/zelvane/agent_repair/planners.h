#pragma once
// The planners behind the repair driver. Each is a pure function of the
// request (text as typed, context or nullptr) and returns steps by value.
//
//   split_multi_step_request  clauses cut at "then", " and " (with two edit
//                             keywords) or commas before a verb; each clause
//                             parsed, steps renumbered "step-1"… and chained
//                             (each after the first depends on the one before);
//                             one unplannable clause abandons the split
//   parse_intent              one clause: preliminaries, then 45 rules in a
//                             fixed order; the first that passes decides
//   plan_highlights_and_autocut  ten phrase groups about a clip's content
//   plan_topic_to_video / plan_script_to_video   the two four-step workflows
//   plan_stock_video_brief    the four-step stock footage workflow, or nothing
//                             when the topic is vague
//   fade transition           a "fade in … transition" request as an
//                             apply_transition step between two elements

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/agent_repair/agent_repair.h"

namespace zelvane::agent_repair {

[[nodiscard]] StepList split_multi_step_request(std::string_view text, const JsonValue* context);
[[nodiscard]] StepList parse_intent(std::string_view text, const JsonValue* context);
[[nodiscard]] StepList plan_highlights_and_autocut(std::string_view text, const JsonValue* context);
[[nodiscard]] StepList plan_topic_to_video(std::string_view text, const JsonValue* context);
[[nodiscard]] StepList plan_script_to_video(std::string_view text, const JsonValue* context);

[[nodiscard]] StepList plan_stock_video_brief(std::string_view text, const JsonValue* context);
[[nodiscard]] bool is_listicle_request(std::string_view text);
[[nodiscard]] bool stock_request_lacks_topic(std::string_view text, const JsonValue* context);

// Holds "transition" and "fade[\s-]?in".
[[nodiscard]] bool is_fade_transition_request(std::string_view text);
[[nodiscard]] WorkflowStep build_fade_transition_step(std::string_view text, const JsonValue* context);
// For a fade transition request, fade_in steps become apply_transition steps
// (unless the list already has one); the list never changes length.
[[nodiscard]] StepList plan_fade_transition(std::string_view message, const JsonValue* context, StepList list);

// --- request classifiers

[[nodiscard]] bool is_advisory_question(std::string_view message);
[[nodiscard]] bool is_full_video_request(std::string_view message);
[[nodiscard]] bool is_script_video_request(std::string_view message, const JsonValue* context);
// {"copy_text" or "generate_script", "generate_tts", "generate_video", "insert_media"}
[[nodiscard]] std::set<std::string> script_workflow_step_types(std::string_view message, const JsonValue* context);
// export_video and export_preset count as one type; others match exactly.
[[nodiscard]] bool has_equivalent_step_type(std::string_view type, const std::vector<std::string_view>& types);

}  // namespace zelvane::agent_repair

namespace zelvane::agent_triage {
class PatternTable;
}

namespace zelvane::agent_repair {
// Every fixed pattern of the repair (for the test that compiles them all).
[[nodiscard]] const agent_triage::PatternTable& repair_patterns();
}  // namespace zelvane::agent_repair
