/*
 * Runs the undo, redo, evict and apply commands through CommandRouter and compares the exact text
 * they answer. Most tests write history entries straight into the AppState store under its lock
 * and then reach the same store through command names, so test and router share one state object.
 * Each undo or redo moves the position the next call starts from, so the order of calls inside a
 * test matters. The rest covers a store whose lock was left poisoned, and the messages for
 * arguments of the wrong shape.
 */
#include <array>
#include <stdexcept>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "zelvane/desktop/editor/editor_commands.h"
#include "zelvane/desktop/editor/editor_history.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"

namespace zelvane::desktop {
namespace {

// Only n varies, so an answer shows at once which snapshot it came from. The member a is a
// floating point 1.0, and the tests expect it back as 1.0, not 1; they also expect the keys
// sorted, whatever order they are given in here.
JsonValue project_state(int n) { return JsonValue{{"metadata", {{"id", "p"}}}, {"n", n}, {"a", 1.0}}; }

struct HistoryCommands : ::testing::Test {
  // The commands find their state through the router, so it has to be managed before the first
  // call. The fixture keeps its own pointer to look into the store directly.
  void SetUp() override { router.manage(state); }

  // Records edits from..to on project "p", each after the previous one.
  void record_edits(int from, int to) {
    // The lock is held until this helper returns. Calling a history command from inside the loop
    // would ask for a lock this thread already holds.
    auto histories = state->history.lock();
    ASSERT_TRUE(histories.has_value());
    auto& history = history_for_project(**histories, "p");
    for (int i = from; i <= to; ++i) {
      // Entry i goes from state i-1 to state i, so undoing entry i answers n = i-1. For example
      // record_edits(1, 3) stores 0 to 1, 1 to 2 and 2 to 3, and the first undo answers n = 2.
      record_history_entry(history, project_model::EditorCommand{}, new_project_snapshot(project_state(i - 1)),
                           new_project_snapshot(project_state(i)));
    }
  }

  CommandAnswer call(std::string_view name, std::string_view id = "p") {
    return router.call(name, JsonValue{{"args", {{"projectId", id}}}});
  }

  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  CommandRouter router;
};

// Pins the history's depth at 100 entries. Of 101 edits the first (0 to 1) has been dropped, so
// the undos answer n = 100 down to n = 1 and never reach n = 0.
TEST_F(HistoryCommands, HundredAndOneEditsThenHundredUndosThenNothingToUndo) {
  record_edits(1, 101);
  for (int i = 100; i >= 1; --i) {
    auto answer = call("editor_undo");
    ASSERT_TRUE(answer.ok()) << answer.text;
    EXPECT_EQ(answer.text,
              fmt::format(R"({{"project":{{"a":1.0,"metadata":{{"id":"p"}},"n":{}}},"canUndo":{},"canRedo":true}})", i,
                          i > 1 ? "true" : "false"));
  }
  // The refused undo must leave the redo side alone: the redo after it replays entry 2 (1 to 2)
  // and answers n = 2, with 99 more entries still to redo.
  EXPECT_EQ(call("editor_undo").text, "nothing to undo");
  auto redo = call("editor_redo");
  ASSERT_TRUE(redo.ok());
  EXPECT_EQ(redo.text, R"({"project":{"a":1.0,"metadata":{"id":"p"},"n":2},"canUndo":true,"canRedo":true})");
}

TEST_F(HistoryCommands, NewEditAfterUndoClearsRedo) {
  record_edits(1, 3);
  ASSERT_TRUE(call("editor_undo").ok());
  ASSERT_TRUE(call("editor_undo").ok());
  // After two undos the project stands at n = 1 with two entries to redo. Recording a further
  // entry has to drop both, or redo would bring back states from a branch that was left.
  record_edits(4, 4);
  EXPECT_EQ(call("editor_redo").text, "nothing to redo");
}

TEST_F(HistoryCommands, UnknownProjectNeitherAnswersNorCreatesAHistory) {
  EXPECT_EQ(call("editor_undo", "other").text, "nothing to undo");
  EXPECT_EQ(call("editor_redo", "other").text, "nothing to redo");
  // The answers alone cannot tell an empty history from none at all, so the map itself is checked
  // for a key made by the lookups.
  auto histories = state->history.lock();
  EXPECT_FALSE((*histories)->contains("other"));
}

TEST_F(HistoryCommands, EvictionAnswersTrueOnceThenFalse) {
  record_edits(1, 2);
  // True means that a history was there to remove. The second call finds nothing and says so
  // without an error, and undo then behaves as for a project never edited.
  EXPECT_EQ(call("editor_evict_history").text, "true");
  EXPECT_EQ(call("editor_evict_history").text, "false");
  EXPECT_EQ(call("editor_undo").text, "nothing to undo");
  EXPECT_EQ(call("editor_evict_history", "").text, "false");
}

TEST_F(HistoryCommands, PoisonedLockRefusesAllThree) {
  record_edits(1, 1);
  // The guard is a temporary that ends with this statement, so the calls below meet a poisoned
  // lock and not a held one.
  state->history.lock()->poison();
  for (std::string_view name : {"editor_undo", "editor_redo", "editor_evict_history"}) {
    EXPECT_EQ(call(name).text, "editor history lock poisoned") << name;
  }
}

// A body that fails while it holds the history lock leaves it poisoned for
// every later command that takes it; its own call is still answered once.
CommandAnswer fails_holding_history(CommandContext& context) {
  auto state = context.state();
  // This guard must still be alive when the exception leaves the function: being unwound while
  // holding the lock is what poisons the store.
  auto histories = (*state)->history.lock();
  // Stands for a change left half done, the state later commands must not build on.
  history_for_project(**histories, "p").undo.clear();
  throw std::runtime_error("out of memory halfway");
}

constexpr std::array<std::string_view, 1> kArgs{"args"};
// Puts the failing command beside two real ones, so that all of them run against one router and
// one state.
constexpr std::array kFailingTable{
    RoutedCommand{"fails_holding", Road::sync, true, kArgs, AnswerKind::json, &fails_holding_history},
    RoutedCommand{"editor_undo", Road::sync, true, kArgs, AnswerKind::json, &editor_undo},
    RoutedCommand{"editor_evict_history", Road::sync, true, kArgs, AnswerKind::json, &editor_evict_history},
};

TEST(HistoryLock, HolderThatFailsMidwayPoisonsTheStore) {
  CommandRouter router(kFailingTable);
  router.manage(std::make_shared<AppState>());
  const JsonValue args = {{"args", {{"projectId", "p"}}}};
  // The router catches the exception and answers with the command's name and the exception's text.
  // The poison shows only in the two calls after it.
  EXPECT_EQ(router.call("fails_holding", args).text, "command fails_holding failed: out of memory halfway");
  EXPECT_EQ(router.call("editor_undo", args).text, "editor history lock poisoned");
  EXPECT_EQ(router.call("editor_evict_history", args).text, "editor history lock poisoned");
}

TEST_F(HistoryCommands, ArgumentErrors) {
  struct Case {
    JsonValue payload;
    std::string inner;
  };
  // Two layers are covered: first the payload without its args key, also when projectId sits one
  // level too high, then an args value of the wrong type or length. An array is read by position,
  // which is why arrays fail on length and not on type.
  const Case cases[] = {
      {JsonValue::object(), "command editor_undo missing required key args"},
      {JsonValue{{"projectId", "p"}}, "command editor_undo missing required key args"},
      {JsonValue{{"args", JsonValue::object()}}, "missing field `projectId`"},
      {JsonValue{{"args", {{"projectId", 5}}}}, "invalid type: integer `5`, expected a string"},
      {JsonValue{{"args", {{"projectId", nullptr}}}}, "invalid type: null, expected a string"},
      {JsonValue{{"args", nullptr}}, "invalid type: null, expected struct EditorHistoryArgs"},
      {JsonValue{{"args", "p"}}, "invalid type: string \"p\", expected struct EditorHistoryArgs"},
      {JsonValue{{"args", JsonValue::array()}}, "invalid length 0, expected struct EditorHistoryArgs with 1 element"},
      {JsonValue{{"args", {"p", "q"}}}, "invalid length 2, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    EXPECT_EQ(router.call("editor_undo", c.payload).text, "invalid args `args` for command `editor_undo`: " + c.inner);
  }
  // One edit is enough for both calls below: the undo takes it and thereby gives the redo
  // something to replay.
  record_edits(1, 1);
  // The array form and ignored extra keys.
  EXPECT_TRUE(router.call("editor_undo", JsonValue{{"args", JsonValue::array({"p"})}}).ok());
  EXPECT_TRUE(router.call("editor_redo", JsonValue{{"args", {{"projectId", "p"}, {"x", 1}}}, {"y", 2}}).ok());
}

TEST(EditorCommandsArgs, ApplyCommandArgumentReading) {
  CommandRouter router;
  router.manage(std::make_shared<AppState>());
  const JsonValue project = {{"metadata", {{"id", "p"}}}};
  const JsonValue command = {{"type", "batch"}, {"payload", {{"commands", JsonValue::array()}}}};
  struct Case {
    JsonValue args;
    std::string inner;
  };
  // With several members missing, project is named before command. The array form needs all three
  // elements, so one is too short and four are too long, and a bad third element gets the same
  // type message as a bad skipHistory member.
  const Case cases[] = {
      {JsonValue::object(), "missing field `project`"},
      {JsonValue{{"project", project}}, "missing field `command`"},
      {JsonValue{{"command", command}}, "missing field `project`"},
      {JsonValue{{"project", project}, {"command", command}, {"skipHistory", "yes"}},
       "invalid type: string \"yes\", expected a boolean"},
      {JsonValue{{"project", project}, {"command", command}, {"skipHistory", 1}},
       "invalid type: integer `1`, expected a boolean"},
      // Members are met in key order: a bad skipHistory is reported before nothing else is missing.
      {JsonValue{{"skipHistory", 0.5}}, "invalid type: floating point `0.5`, expected a boolean"},
      {JsonValue::array({project}), "invalid length 1, expected struct EditorApplyCommandArgs with 3 elements"},
      {JsonValue::array({project, command, false, 1}), "invalid length 4, expected fewer elements in array"},
      {JsonValue::array({project, command, "no"}), "invalid type: string \"no\", expected a boolean"},
      {JsonValue(true), "invalid type: boolean `true`, expected struct EditorApplyCommandArgs"},
      {JsonValue(-3), "invalid type: integer `-3`, expected struct EditorApplyCommandArgs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(router.call("editor_apply_command", JsonValue{{"args", c.args}}).text,
              "invalid args `args` for command `editor_apply_command`: " + c.inner);
  }
}

// Unlike the history arguments, these have no array form: an empty array is refused for its type,
// not for its length.
TEST(EditorCommandsArgs, PlacementArgumentMustBeARecord) {
  CommandRouter router;  // takes no state
  EXPECT_EQ(router.call("editor_resolve_placement", JsonValue::object()).text,
            "invalid args `args` for command `editor_resolve_placement`: command editor_resolve_placement missing "
            "required key args");
  EXPECT_EQ(router.call("editor_resolve_placement", JsonValue{{"args", JsonValue::array()}}).text,
            "invalid args `args` for command `editor_resolve_placement`: invalid type: sequence, expected struct "
            "PlacementArgsJson");
}

}  // namespace
}  // namespace zelvane::desktop
