// The assistant's chat text: triage and workflow repair on any message,
// context and workflow.
//
// Input: the message (as the page would encode it), then optionally a NUL byte and the workflow's JSON text,
// then optionally a NUL byte and the context's JSON text (JSON that does not
// parse counts as absent: an empty workflow, no context).
// Properties: neither call fails or throws; the triage gives one of the four
// modes; the repair answer is a JSON array of step objects with a string "id",
// a known action "type" and an object "parameters"; the routed text answer is
// that value written, and it parses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zelvane/agent_repair/agent_repair.h"
#include "zelvane/agent_triage/triage.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace pm = zelvane::project_model;
namespace repair = zelvane::agent_repair;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\0');
  // The page's text always arrives inside parsed JSON, so it is valid UTF-8:
  // bytes that are not become U+FFFD, as the page's encoder would make them.
  const std::string raw_message(input.substr(0, first));
  const auto reencoded =
      pm::parse_json_text(pm::JsonValue(raw_message).dump(-1, ' ', false, pm::JsonValue::error_handler_t::replace));
  const std::string message = reencoded ? reencoded->get<std::string>() : std::string();
  std::string_view workflow_text, context_text;
  if (first != std::string_view::npos) {
    const std::string_view rest = input.substr(first + 1);
    const std::size_t second = rest.find('\0');
    workflow_text = rest.substr(0, second);
    if (second != std::string_view::npos) context_text = rest.substr(second + 1);
  }
  auto workflow = pm::parse_json_text(workflow_text);
  const pm::JsonValue workflow_value = workflow ? std::move(*workflow) : pm::JsonValue::array();
  auto context = pm::parse_json_text(context_text);
  const pm::JsonValue* context_value = context ? &*context : nullptr;

  const auto mode = zelvane::agent_triage::classify_mode(message, false);
  check(static_cast<int>(mode) >= 0 && static_cast<int>(mode) <= 3);

  const pm::JsonValue steps = repair::repair_workflow(message, context_value, workflow_value);
  check(steps.is_array());
  for (const auto& step : steps) {
    check(step.is_object() && step.contains("id") && step["id"].is_string() && step["type"].is_string());
    check(step["parameters"].is_object());
    check(repair::is_known_action_type(step["type"].get_ref<const std::string&>()));
  }
  const std::string text = repair::repair_workflow_text(message, context_value, workflow_value);
  check(text == pm::write_json_text(steps));
  check(pm::parse_json_text(text).has_value());
  return 0;
}
