#pragma once
// The road of an edit: apply one editor command to the project the interface
// sent, record the step in the project's history, answer the edited project.
//
// The bridge is written against an edit engine given as a type with these
// static members (the program's engine, or a small one in tests):
//
//   using Project;   using Outcome;
//   read_project(const JsonTape&, Index)  -> std::expected<Project, std::string>
//   read_command(std::string_view text)   -> std::expected<EditorCommand, std::string>
//   apply(Project&, EditorCommand&&)      -> std::expected<Outcome, std::string>
//   write_project(const Project&, std::size_t expected_size)
//                                         -> std::expected<std::string, std::string>
//                                            (compact text, keys in byte order;
//                                            the size is a hint to reserve)
//   snapshot_matches(std::string_view snapshot, const Project&) -> bool
//   using Footprint;  (what a command can change, taken before it runs)
//   footprint_of(const Project&, const EditorCommand&) -> Footprint
//   changed_since(const Footprint&, const Project&, std::string_view written)
//                                         -> bool (the written text changed;
//                                            `written` is the project's text)
//   selection_of(const Outcome&)          -> std::optional<EditorSelection>
//   created_scene_id_of(const Outcome&)   -> std::optional<std::string>
//
// The engine edits a copy of the command; the history keeps the command as read.
//
// The project goes from the request's text to records in one read over an
// index of the text (no value tree), and from the records to the answer's
// text in one write; a snapshot is that text, shared by the history and the
// answer. When the step may be recorded, the received document's compact text
// is written first and the index is moved onto it, so that the request's text
// goes before the records are read; the index goes once they are. Whether the
// command changed anything is told by the part of the project that it can
// change, taken before it runs: neither a copy of the records nor a second
// write of the whole project.
//
// History: the store's lock is taken three times per call, only to look for
// the newest snapshot, to make the history once the project and the command
// have read, and to record; reading, applying, writing and comparing projects
// run outside it.
// The answer's project is the very snapshot the history holds (no copy), and an
// entry's `before` is the previous entry's `after` whenever they are equal.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zelvane/desktop/editor/editor_args.h"
#include "zelvane/desktop/editor/project_id.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/editor_commands/command_outcome.h"
#include "zelvane/project_model/editor_command.h"
#include "zelvane/project_model/json_tape.h"
#include "zelvane/project_model/snapshot_copies.h"

namespace zelvane::desktop {

using editor_commands::EditorSelection;
using project_model::EditorCommand;

// The selection's JSON form: an object with exactly its four keys (sorted as any
// JSON value), each element as {"elementId", "trackId"}.
[[nodiscard]] JsonValue write_selection(const EditorSelection& selection);

struct EditorApplyResult {
  ProjectSnapshot project;
  std::optional<JsonValue> selection;
  std::optional<std::string> created_scene_id;
  bool can_undo = false;
  bool can_redo = false;
};

// {"project":..,"selection":..,"createdSceneId":..,"canUndo":..,"canRedo":..}
// with "selection" and "createdSceneId" left out when absent (the answer of
// an undo or redo step too).
[[nodiscard]] std::string editor_apply_result_text(const EditorApplyResult& result);

// Below this size a received document's compact text always fits its rebased
// index (at most 8 times the text, under 4 GiB).
inline constexpr std::size_t kRebaseLimit = std::size_t{512} << 20;

// The steps of apply_command_with_history, in their order. Each takes what
// the one before handed on; none but `read` reads the project.

// index: the project's nodes in the request's index (or in one of the texts'
// own), its id, and the command read while the request's text is at hand (a
// failure is told after the project's).
struct IndexedRequest {
  std::shared_ptr<project_model::JsonTape> tape;
  project_model::JsonTape::Index node = 0;
  std::size_t sent_size = 0;
  std::string project_id;
  std::expected<EditorCommand, std::string> command;
};

template <class Engine>
[[nodiscard]] std::expected<IndexedRequest, std::string> index_apply_request(EditorApplyCommandArgs& args) {
  const std::string_view sent = args.project.text();
  IndexedRequest out{std::move(args.index), args.project.node(), sent.size(), {}, {}};
  if (!out.tape) {
    auto built = project_model::JsonTape::build(sent);
    if (!built) return std::unexpected("invalid project: " + built.error());
    out.tape = std::make_shared<project_model::JsonTape>(std::move(*built));
    out.node = project_model::JsonTape::root();
  }
  auto project_id = project_id_in(*out.tape, out.node);
  if (!project_id) return std::unexpected(std::move(project_id).error());
  out.project_id = std::move(*project_id);
  out.command = Engine::read_command(args.command.text());
  return out;
}

// The newest snapshot of the project's history (the reuse probe's candidate):
// a client that sends back the project it last received shares the stored
// snapshot instead of adding a second copy. The history is only looked at
// here; it is made once the project and the command have read, and a lock
// that failed is told then.
[[nodiscard]] ProjectSnapshot newest_snapshot(AppState& state, std::string_view project_id);

// read: the received document kept as the step's `before` (the index moved
// onto its compact text, so the request's text goes before the records are
// read: its text, its index and the records are the largest set), then the
// project read once, from the index.
template <class Engine>
struct ReadProject {
  typename Engine::Project project;
  ProjectSnapshot reuse;                     // the stored snapshot the step shares, if any
  std::optional<std::string> received_text;  // the `before` of a step that records
};

template <class Engine>
[[nodiscard]] std::expected<ReadProject<Engine>, std::string> read_apply_project(
    AppState& state, EditorApplyCommandArgs& args, IndexedRequest& request, bool record,
    const std::function<void()>& release_request) {
  const std::string_view sent = args.project.text();
  ProjectSnapshot newest = record ? newest_snapshot(state, request.project_id) : ProjectSnapshot();
  ProjectSnapshot reuse;
  // The very text it was answered is that document, without reading anything.
  if (newest && *newest == sent) reuse = std::move(newest);
  bool released = false;
  const auto release = [&] {
    args = EditorApplyCommandArgs();
    if (release_request) release_request();
    released = true;
  };
  std::optional<std::string> received_text;
  if (record && !reuse) {
    received_text.emplace();
    // The compact form is about as long as the text it comes from.
    received_text->reserve(sent.size() + 64);
    if (sent.size() < kRebaseLimit) {
      request.tape->rebase_on_canonical_text(request.node, *received_text);
      release();
    } else {
      request.tape->append_canonical_text(request.node, *received_text);
    }
  }
  auto project = Engine::read_project(*request.tape, request.node);
  request.tape.reset();
  if (!released) release();
  if (!project) return std::unexpected("invalid project: " + project.error());
  if (!request.command) return std::unexpected("invalid command: " + request.command.error());
  if (record) {
    auto histories = state.history.lock();
    if (!histories) return std::unexpected(std::move(histories).error());
    (void)history_for_project(**histories, request.project_id);
  }
  // Otherwise the stored document is compared once the received text and its index are gone.
  if (newest && Engine::snapshot_matches(*newest, *project)) {
    reuse = std::move(newest);
    received_text.reset();
  }
  return ReadProject<Engine>{std::move(*project), std::move(reuse), std::move(received_text)};
}

// apply and write: whether the command changed anything is told from what it
// can touch, taken before it runs; the records go once written. A float that
// is not finite would be written as null, which reading refuses: the writer
// refuses such a result instead of handing it out.
template <class Engine>
struct AppliedCommand {
  typename Engine::Outcome outcome;
  ProjectSnapshot after;
  bool changed = true;
};

template <class Engine>
[[nodiscard]] std::expected<AppliedCommand<Engine>, std::string> apply_and_write(ReadProject<Engine>& read,
                                                                                 const EditorCommand& command,
                                                                                 std::size_t sent_size, bool record) {
  std::optional<typename Engine::Footprint> footprint;
  if (record && !read.reuse) footprint.emplace(Engine::footprint_of(read.project, command));
  auto outcome = Engine::apply(read.project, project_model::clone_editor_command(command));
  if (!outcome) return std::unexpected(std::move(outcome).error());
  // About the size of what was received; an edit that adds more grows it.
  auto written = Engine::write_project(read.project, sent_size + sent_size / 16 + 256);
  if (!written) {
    return std::unexpected("failed to serialize project: the edited project cannot be read back: " + written.error());
  }
  const bool changed = !footprint || Engine::changed_since(*footprint, read.project, *written);
  footprint.reset();
  { auto done = std::move(read.project); }  // the records are not needed past the write
  return AppliedCommand<Engine>{std::move(*outcome), new_project_snapshot(std::move(*written)), changed};
}

// record: the step's `before` (the shared snapshot, else the received text;
// nothing when nothing changed) decided before the lock, then the step
// recorded and the history's flags taken under it.
[[nodiscard]] std::expected<EditorApplyResult, std::string> record_apply_step(
    AppState& state, std::string_view project_id, EditorCommand&& command, bool record, ProjectSnapshot reuse,
    std::optional<std::string> received_text, bool changed, ProjectSnapshot after);


// `release_request`, when given, is called once the request's text is no
// longer needed (the texts in `args` are not read afterwards), so that the
// caller may free it before the records are read or the answer is written.
template <class Engine>
[[nodiscard]] std::expected<EditorApplyResult, std::string> apply_command_with_history(
    AppState& state, EditorApplyCommandArgs&& args, const std::function<void()>& release_request = {}) {
  const bool record = !args.skip_history;
  auto request = index_apply_request<Engine>(args);
  if (!request) return std::unexpected(std::move(request).error());
  auto read = read_apply_project<Engine>(state, args, *request, record, release_request);
  if (!read) return std::unexpected(std::move(read).error());
  auto applied = apply_and_write<Engine>(*read, *request->command, request->sent_size, record);
  if (!applied) return std::unexpected(std::move(applied).error());
  std::optional<JsonValue> selection;
  if (auto picked = Engine::selection_of(applied->outcome)) selection = write_selection(*picked);
  auto result =
      record_apply_step(state, request->project_id, std::move(*request->command), record, std::move(read->reuse),
                        std::move(read->received_text), applied->changed, std::move(applied->after));
  if (!result) return result;
  result->selection = std::move(selection);
  result->created_scene_id = Engine::created_scene_id_of(applied->outcome);
  return result;
}

// Reads the state and "args" of "editor_apply_command", or answers the frame's error.
[[nodiscard]] std::expected<std::pair<std::shared_ptr<AppState>, EditorApplyCommandArgs>, CommandAnswer>
read_editor_apply_command_call(CommandContext& context);

// The routed body of "editor_apply_command" over the given engine.
template <class Engine>
CommandAnswer editor_apply_command_with(CommandContext& context) {
  auto call = read_editor_apply_command_call(context);
  if (!call) return std::move(call).error();
  // The request's text (the whole project) goes before the project's records
  // are read.
  auto result = apply_command_with_history<Engine>(*call->first, std::move(call->second),
                                                   [&context] { context.message().release_payload(); });
  if (!result) return CommandAnswer::rejected(std::move(result).error());
  return CommandAnswer::json(editor_apply_result_text(*result));
}

}  // namespace zelvane::desktop
