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

// `release_request`, when given, is called once the request's text is no
// longer needed (the texts in `args` are not read afterwards), so that the
// caller may free it before the records are read or the answer is written.
template <class Engine>
[[nodiscard]] std::expected<EditorApplyResult, std::string> apply_command_with_history(
    AppState& state, EditorApplyCommandArgs&& args, const std::function<void()>& release_request = {}) {
  const std::string_view sent = args.project.text();
  const std::size_t sent_size = sent.size();
  // The request's index holds the project's nodes; texts of their own are indexed here.
  std::shared_ptr<project_model::JsonTape> tape = std::move(args.index);
  project_model::JsonTape::Index node = args.project.node();
  if (!tape) {
    auto built = project_model::JsonTape::build(sent);
    if (!built) return std::unexpected("invalid project: " + built.error());
    tape = std::make_shared<project_model::JsonTape>(std::move(*built));
    node = project_model::JsonTape::root();
  }
  auto project_id = project_id_in(*tape, node);
  if (!project_id) return std::unexpected(std::move(project_id).error());
  // Read while the request's text is at hand; a failure is told after the project's.
  auto command = Engine::read_command(args.command.text());

  // Reuse probe: a client that sends back the project it last received shares
  // the stored snapshot instead of adding a second copy. The very text it was
  // answered is that document without reading anything; otherwise the stored
  // document is read and compared once the received text and its index are gone.
  // The history is only looked at here; it is made once the project and the
  // command have read, and a lock that failed is told then.
  const bool record = !args.skip_history;
  ProjectSnapshot newest;
  if (record) {
    if (auto histories = state.history.lock()) {
      const auto it = (*histories)->find(*project_id);
      if (it != (*histories)->end() && !it->second.undo.empty()) newest = it->second.undo.back().after;
    }
  }
  ProjectSnapshot reuse;
  if (newest && *newest == sent) reuse = std::move(newest);

  bool released = false;
  const auto release = [&] {
    args = EditorApplyCommandArgs();
    if (release_request) release_request();
    released = true;
  };
  // The received document as the step's `before`, in the snapshots' form.
  // The index moves onto it, so the request's text goes before the records
  // are read (its text, its index and the records are the largest set).
  std::optional<std::string> received_text;
  if (record && !reuse) {
    received_text.emplace();
    // The compact form is about as long as the text it comes from.
    received_text->reserve(sent.size() + 64);
    if (sent.size() < kRebaseLimit) {
      tape->rebase_on_canonical_text(node, *received_text);
      release();
    } else {
      tape->append_canonical_text(node, *received_text);
    }
  }
  auto project = Engine::read_project(*tape, node);
  tape.reset();
  if (!released) release();
  if (!project) return std::unexpected("invalid project: " + project.error());
  if (!command) return std::unexpected("invalid command: " + command.error());
  if (record) {
    auto histories = state.history.lock();
    if (!histories) return std::unexpected(std::move(histories).error());
    (void)history_for_project(**histories, *project_id);
  }
  if (newest && Engine::snapshot_matches(*newest, *project)) {
    reuse = std::move(newest);
    received_text.reset();
  }
  newest.reset();

  // Whether the command changed anything is told from what it can touch.
  std::optional<typename Engine::Footprint> footprint;
  if (record && !reuse) footprint.emplace(Engine::footprint_of(*project, *command));

  auto outcome = Engine::apply(*project, EditorCommand(*command));
  if (!outcome) return std::unexpected(std::move(outcome).error());

  // A float that is not finite would be written as null, which reading
  // refuses: the writer refuses such a result instead of handing it out.
  // About the size of what was received; an edit that adds more grows it.
  auto written = Engine::write_project(*project, sent_size + sent_size / 16 + 256);
  if (!written) {
    return std::unexpected("failed to serialize project: the edited project cannot be read back: " + written.error());
  }
  const bool changed = !footprint || Engine::changed_since(*footprint, *project, *written);
  footprint.reset();
  { auto done = std::move(*project); }  // the records are not needed past the write
  ProjectSnapshot after = new_project_snapshot(std::move(*written));

  // Decided before the lock: it does not depend on the history.
  ProjectSnapshot before;
  bool recorded = record;
  if (recorded) {
    if (reuse) {
      before = std::move(reuse);
    } else if (!changed) {
      recorded = false;
    } else {
      before = new_project_snapshot(std::move(*received_text));
    }
  }
  received_text.reset();
  std::optional<JsonValue> selection;
  if (auto picked = Engine::selection_of(*outcome)) selection = write_selection(*picked);

  EditorApplyResult result;
  {
    auto histories = state.history.lock();
    if (!histories) return std::unexpected(std::move(histories).error());
    auto& history = history_for_project(**histories, *project_id);
    if (recorded) {
      record_history_entry(history, std::move(*command), std::move(before), after);
    }
    result.can_undo = !history.undo.empty();
    result.can_redo = !history.redo.empty();
  }
  result.project = std::move(after);
  result.selection = std::move(selection);
  result.created_scene_id = Engine::created_scene_id_of(*outcome);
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
