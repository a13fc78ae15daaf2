// The editor's routed commands as the page (or `zelvane-dev invoke`) sends
// them: a name and a JSON payload through the application core's router, with
// one fresh state per input so that a sequence of calls (apply, then undo,
// redo, evict) reaches the history.
//
// Input: up to 8 steps separated by '\n' (compact JSON holds no raw line
// break). A step's first byte picks the call:
//   bits 0-2  the command (modulo 5, in the order of kCommands)
//   bit 3     the args lack "project": the sample project is put there
//   bit 4     the rest is the whole invoke payload, not just its "args"
// and the rest of the step is JSON text.
// The payload goes to the router as text, and its check agrees with the
// parser on every step's text. Every answer must be a rejection text or JSON text that parses, a project in
// an answer must be one the project reader reads, and the first recorded edit
// of a project must come undone to the project as sent (and redone to the
// edited one) when the very next steps ask for it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/project_codec.h"

namespace desktop = zelvane::desktop;
namespace pm = zelvane::project_model;

namespace {

constexpr std::array<std::string_view, 5> kCommands = {"editor_apply_command", "editor_undo", "editor_redo",
                                                       "editor_evict_history", "editor_resolve_placement"};
constexpr std::size_t kMaxSteps = 8;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

const pm::JsonValue& sample_project() {
  static const pm::JsonValue project = [] {
    std::ifstream in(ZELVANE_SAMPLE_PROJECT, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto value = pm::parse_json_text(text);
    if (!value) {
      std::fprintf(stderr, "editor_invoke: cannot read %s\n", ZELVANE_SAMPLE_PROJECT);
      __builtin_trap();
    }
    return std::move(*value);
  }();
  return project;
}

// The first recorded edit of a project in one input: an undo right after it
// must give back the project as sent, and a redo after that the edited one.
struct FirstEdit {
  std::string project_id;
  pm::JsonValue before, after;
  int undone = 0;  // steps of undo (1) then redo (2) checked so far
};

struct Run {
  desktop::CommandRouter router;
  std::set<std::string> edited;  // project ids that had an apply answered
  std::optional<FirstEdit> first;
};

// Equal as projects: both read, to equal records.
bool same_project(const pm::JsonValue& a, const pm::JsonValue& b) {
  const auto ra = pm::project_from_value_ref(a), rb = pm::project_from_value_ref(b);
  return ra && rb && *ra == *rb;
}

const pm::JsonValue* member(const pm::JsonValue& value, std::string_view key, std::size_t index) {
  if (value.is_object()) {
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
  }
  if (value.is_array() && value.size() > index) return &value[index];
  return nullptr;
}

std::optional<std::string> metadata_id(const pm::JsonValue* project) {
  if (project == nullptr || !project->is_object()) return std::nullopt;
  const auto metadata = project->find("metadata");
  if (metadata == project->end() || !metadata->is_object()) return std::nullopt;
  const auto id = metadata->find("id");
  if (id == metadata->end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

void step(Run& run, std::uint8_t head, std::string_view text) {
  // The frame's check of a payload text agrees with the parser.
  auto parsed = pm::parse_json_text(text);
  auto as_payload = desktop::JsonPayload::from_text(std::string(text));
  check(parsed.has_value() == as_payload.has_value());
  if (!parsed) {
    check(as_payload.error() == parsed.error());
    return;
  }
  // The router gets text, as the window sends it: the step's own text when it
  // is the whole payload and nothing is added to it.
  std::optional<desktop::JsonPayload> sent;
  pm::JsonValue payload;
  if ((head & 0x10) != 0) {
    payload = std::move(*parsed);
    sent = std::move(*as_payload);
  } else {
    payload = pm::JsonValue::object();
    payload["args"] = std::move(*parsed);
  }
  if ((head & 0x08) != 0 && payload.is_object()) {
    auto args = payload.find("args");
    if (args != payload.end() && args->is_object() && !args->contains("project")) {
      (*args)["project"] = sample_project();
      sent.reset();
    }
  }
  if (!sent) sent = desktop::JsonPayload::from_value(payload);
  const std::size_t which = (head & 7u) % kCommands.size();
  const std::string_view name = kCommands[which];
  const pm::JsonValue* args = member(payload, "args", 0);
  const pm::JsonValue sent_project = args && member(*args, "project", 0) ? *member(*args, "project", 0) : nullptr;
  const std::optional<std::string> history_id =
      args && member(*args, "projectId", 0) && member(*args, "projectId", 0)->is_string()
          ? std::optional(member(*args, "projectId", 0)->get<std::string>())
          : std::nullopt;

  const auto answer = run.router.call(desktop::CommandMessage{std::string(name), std::move(*sent)});
  // ZELVANE_FUZZ_TRACE=1 shows what each step answered (to see how deep a seed reaches).
  static const bool trace = std::getenv("ZELVANE_FUZZ_TRACE") != nullptr;
  if (trace) {
    std::fprintf(stderr, "%s: %s %.160s\n", std::string(name).c_str(), answer.ok() ? "answer" : "rejected",
                 answer.text.c_str());
  }

  std::optional<FirstEdit> expect = std::move(run.first);
  run.first.reset();
  if (answer.kind != desktop::AnswerKind::json) return;
  const auto value = pm::parse_json_text(answer.text);
  check(value.has_value());
  const pm::JsonValue* project = value->is_object() && value->contains("project") ? &(*value)["project"] : nullptr;
  if (project != nullptr) check(pm::project_from_value_ref(*project).has_value());

  if (which == 0 && project != nullptr) {
    const auto id = metadata_id(&sent_project);
    const bool can_undo = (*value)["canUndo"] == true;
    if (id && can_undo && run.edited.insert(*id).second) run.first = FirstEdit{*id, sent_project, *project, 0};
    if (id) run.edited.insert(*id);
  } else if (expect && history_id == expect->project_id && project != nullptr) {
    if (which == 1 && expect->undone == 0) {
      check(same_project(*project, expect->before));
      expect->undone = 1;
      run.first = std::move(expect);
    } else if (which == 2 && expect->undone == 1) {
      check(same_project(*project, expect->after));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)sample_project();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Run run;
  run.router.manage(std::make_shared<desktop::AppState>());
  for (std::size_t n = 0; n < kMaxSteps && !input.empty(); ++n) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    if (!line.empty()) step(run, static_cast<std::uint8_t>(line[0]), line.substr(1));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return 0;
}
