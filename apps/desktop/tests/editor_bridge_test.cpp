#include "zelvane/desktop/editor_bridge.h"

#include <array>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "zelvane/desktop/command_router.h"
#include "zelvane/desktop/editor_commands.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

// A small engine with the bridge's contract. Its record keeps only the members
// "metadata", "scenes" and "n" (others are ignored by reading, as the project
// reader ignores unknown keys); commands are {"type": ..., "payload": ...}.
struct FakeEngine {
  using Project = JsonValue;
  using Command = JsonValue;
  struct Outcome {
    std::optional<EditorSelection> selection;
    std::optional<std::string> created_scene_id;
  };

  static std::expected<Project, std::string> read_project(const JsonValue& v) {
    if (!v.is_object() || !v.contains("scenes")) return std::unexpected(std::string("missing field `scenes`"));
    Project record = JsonValue::object();
    for (const char* key : {"metadata", "scenes", "n"}) {
      if (v.contains(key)) record[key] = v[key];
    }
    // Like a typed record, the number's kind in the text does not matter.
    if (record.contains("n") && record["n"].is_number_integer()) record["n"] = record["n"].get<std::int64_t>();
    return record;
  }
  static std::expected<Command, std::string> read_command(const JsonValue& v) {
    if (!v.is_object() || !v.contains("type")) return std::unexpected(std::string("missing field `type`"));
    return v;
  }
  static std::expected<Outcome, std::string> apply(Project& project, Command&& command) {
    const std::string type = command["type"];
    Outcome outcome;
    if (type == "set") {
      project["n"] = command["payload"]["n"];
    } else if (type == "batch") {
    } else if (type == "addScene") {
      project["scenes"].push_back("scene-new");
      outcome.created_scene_id = "scene-new";
    } else if (type == "select") {
      outcome.selection = EditorSelection{{{"t1", "e1"}, {"t2", "e2"}}, {JsonValue{{"k", 1}}}, std::nullopt, JsonValue(3)};
    } else if (type == "nan") {
      project["n"] = std::numeric_limits<double>::quiet_NaN();
    } else {
      return std::unexpected("active scene not found: " + type);
    }
    return outcome;
  }
  static std::expected<JsonValue, std::string> write_project(const Project& project) { return project; }
  static bool snapshot_matches(const JsonValue& snapshot, const Project& project) {
    auto read = read_project(snapshot);
    return read && project_model::strict_equal(*read, project);
  }
  static std::optional<EditorSelection> selection_of(const Outcome& o) { return o.selection; }
  static std::optional<std::string> created_scene_id_of(const Outcome& o) { return o.created_scene_id; }
};

constexpr std::array<std::string_view, 1> kArgs{"args"};
constexpr std::array kTable{
    RoutedCommand{"editor_apply_command", Road::sync, true, kArgs, AnswerKind::json,
                  &editor_apply_command_with<FakeEngine>},
    RoutedCommand{"editor_undo", Road::sync, true, kArgs, AnswerKind::json, &editor_undo},
    RoutedCommand{"editor_redo", Road::sync, true, kArgs, AnswerKind::json, &editor_redo},
};

JsonValue project(int n, std::string_view id = "p") {
  return JsonValue{{"metadata", {{"id", id}}}, {"scenes", JsonValue::array()}, {"n", n}};
}
JsonValue set_n(int n) { return JsonValue{{"type", "set"}, {"payload", {{"n", n}}}}; }
const JsonValue kNoChange = {{"type", "batch"}, {"payload", {{"commands", JsonValue::array()}}}};

struct Bridge : ::testing::Test {
  void SetUp() override { router.manage(state); }

  JsonValue apply(const JsonValue& proj, const JsonValue& command, std::optional<bool> skip = std::nullopt) {
    JsonValue args = {{"project", proj}, {"command", command}};
    if (skip) args["skipHistory"] = *skip;
    auto answer = router.call("editor_apply_command", JsonValue{{"args", std::move(args)}});
    EXPECT_TRUE(answer.ok()) << answer.text;
    return answer.ok() ? JsonValue::parse(answer.text) : JsonValue();
  }
  std::string rejection(const JsonValue& proj, const JsonValue& command) {
    auto answer = router.call("editor_apply_command", JsonValue{{"args", {{"project", proj}, {"command", command}}}});
    EXPECT_FALSE(answer.ok());
    return answer.text;
  }
  CommandAnswer step(std::string_view name) { return router.call(name, JsonValue{{"args", {{"projectId", "p"}}}}); }
  std::size_t undo_size(std::string_view id = "p") {
    auto histories = state->history.lock();
    auto it = (*histories)->find(id);
    return it == (*histories)->end() ? 0 : it->second.undo.size();
  }

  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  CommandRouter router{kTable};
};

TEST_F(Bridge, HundredAndOneEditsKeepAHundredThenUndoToTheFloor) {
  JsonValue current = project(0);
  for (int i = 1; i <= 101; ++i) {
    auto answer = apply(current, set_n(i));
    ASSERT_EQ(answer["project"]["n"], i);
    EXPECT_TRUE(answer["canUndo"].get<bool>());
    EXPECT_FALSE(answer["canRedo"].get<bool>());
    current = answer["project"];
  }
  EXPECT_EQ(undo_size(), 100u);
  {
    // Sent-back projects were reused: neighbours share one snapshot.
    auto histories = state->history.lock();
    const auto& undo = (**histories)["p"].undo;
    for (std::size_t i = 1; i < undo.size(); ++i) ASSERT_EQ(undo[i].before.get(), undo[i - 1].after.get()) << i;
  }
  for (int i = 100; i >= 1; --i) {
    auto answer = step("editor_undo");
    ASSERT_TRUE(answer.ok()) << answer.text;
    auto body = JsonValue::parse(answer.text);
    EXPECT_EQ(body["project"]["n"], i);
    EXPECT_EQ(body["canUndo"], i > 1);
    EXPECT_EQ(body["canRedo"], true);
  }
  EXPECT_EQ(step("editor_undo").text, "nothing to undo");
  EXPECT_TRUE(step("editor_redo").ok());
}

TEST_F(Bridge, HundredSentBackEditsHoldAHundredAndOneSnapshots) {
  JsonValue current = project(0);
  for (int i = 1; i <= 100; ++i) current = apply(current, set_n(i))["project"];
  auto histories = state->history.lock();
  std::set<const JsonValue*> distinct;
  for (const auto& entry : (**histories)["p"].undo) {
    distinct.insert(entry.before.get());
    distinct.insert(entry.after.get());
  }
  EXPECT_EQ(distinct.size(), 101u);
}

TEST_F(Bridge, EditAfterUndoClearsRedoButANoChangeBatchKeepsIt) {
  auto first = apply(project(0), set_n(1));
  auto second = apply(first["project"], set_n(2));
  ASSERT_TRUE(step("editor_undo").ok());

  auto unchanged = apply(first["project"], kNoChange);
  EXPECT_TRUE(unchanged["canRedo"].get<bool>());
  EXPECT_EQ(undo_size(), 1u);

  auto third = apply(first["project"], set_n(3));
  EXPECT_FALSE(third["canRedo"].get<bool>());
  EXPECT_EQ(step("editor_redo").text, "nothing to redo");
}

TEST_F(Bridge, NoChangeAnswersTheProgramsWritingAndRecordsNothing) {
  JsonValue sent = project(5);
  sent["extra"] = "ignored by the reader";
  auto answer = apply(sent, kNoChange);
  EXPECT_FALSE(answer["project"].contains("extra"));
  EXPECT_FALSE(answer["canUndo"].get<bool>());
  EXPECT_EQ(undo_size(), 0u);
}

TEST_F(Bridge, SkipHistory) {
  auto fresh = apply(project(0, "new"), set_n(1), true);
  EXPECT_FALSE(fresh["canUndo"].get<bool>());
  EXPECT_FALSE(fresh["canRedo"].get<bool>());
  {
    auto histories = state->history.lock();
    EXPECT_TRUE((*histories)->contains("new"));  // created empty
  }
  auto a = apply(project(0), set_n(1));
  apply(a["project"], set_n(2));
  ASSERT_TRUE(step("editor_undo").ok());
  auto skipped = apply(a["project"], set_n(9), true);
  EXPECT_TRUE(skipped["canUndo"].get<bool>());
  EXPECT_TRUE(skipped["canRedo"].get<bool>());  // redo not cleared
  EXPECT_EQ(undo_size(), 1u);
  auto not_skipped = apply(a["project"], kNoChange, false);
  EXPECT_TRUE(not_skipped["canRedo"].get<bool>());
}

TEST_F(Bridge, AnswerKeyOrderAndOmissions) {
  auto plain = router.call("editor_apply_command", JsonValue{{"args", {{"project", project(0)}, {"command", set_n(1)}}}});
  EXPECT_EQ(plain.text, R"({"project":{"metadata":{"id":"p"},"n":1,"scenes":[]},"canUndo":true,"canRedo":false})");
  auto scene = router.call("editor_apply_command",
                           JsonValue{{"args", {{"project", project(1)}, {"command", {{"type", "addScene"}}}}}});
  EXPECT_EQ(scene.text,
            R"({"project":{"metadata":{"id":"p"},"n":1,"scenes":["scene-new"]},"createdSceneId":"scene-new","canUndo":true,"canRedo":false})");
  auto selected = router.call("editor_apply_command",
                              JsonValue{{"args", JsonValue::array({project(1), {{"type", "select"}}, true})}});
  EXPECT_EQ(selected.text,
            R"({"project":{"metadata":{"id":"p"},"n":1,"scenes":[]},"selection":{"keyframeSelectionAnchor":null,)"
            R"("selectedElements":[{"elementId":"e1","trackId":"t1"},{"elementId":"e2","trackId":"t2"}],)"
            R"("selectedKeyframes":[{"k":1}],"selectedMaskPoints":3},"canUndo":true,"canRedo":false})");
}

TEST_F(Bridge, AnswerProjectIsTheHistorysSnapshotAndSendBackShares) {
  auto r1 = apply_command_with_history<FakeEngine>(*state, {project(0), set_n(1), false});
  ASSERT_TRUE(r1.has_value());
  ProjectSnapshot stored;
  {
    auto histories = state->history.lock();
    stored = (**histories)["p"].undo.back().after;
  }
  EXPECT_EQ(r1->project.get(), stored.get());
  // The interface sends the answer back with its keys in another order and an unknown member.
  JsonValue back = *r1->project;
  back["unknown"] = true;
  auto r2 = apply_command_with_history<FakeEngine>(*state, {back, set_n(2), false});
  ASSERT_TRUE(r2.has_value());
  auto histories = state->history.lock();
  const auto& undo = (**histories)["p"].undo;
  ASSERT_EQ(undo.size(), 2u);
  EXPECT_EQ(undo[1].before.get(), undo[0].after.get());
}

TEST_F(Bridge, UndoOfTheFirstEditAnswersTheInterfacesOwnJson) {
  JsonValue sent = project(0);
  sent["zzz"] = "kept in the before snapshot";
  apply(sent, set_n(1));
  auto undone = step("editor_undo");
  ASSERT_TRUE(undone.ok());
  EXPECT_EQ(undone.text,
            R"({"project":{"metadata":{"id":"p"},"n":0,"scenes":[],"zzz":"kept in the before snapshot"},"canUndo":false,"canRedo":true})");
  auto redone = step("editor_redo");
  EXPECT_EQ(redone.text, R"({"project":{"metadata":{"id":"p"},"n":1,"scenes":[]},"canUndo":true,"canRedo":false})");
}

TEST_F(Bridge, FailuresInStepOrder) {
  // The id is checked before anything else about the project.
  EXPECT_EQ(rejection(JsonValue{{"metadata", {{"id", 5}}}}, set_n(1)), "project.metadata.id is required");
  EXPECT_EQ(rejection(JsonValue::array(), set_n(1)), "project.metadata.id is required");
  EXPECT_EQ(rejection(JsonValue{{"metadata", {{"id", "p"}}}}, set_n(1)), "invalid project: missing field `scenes`");
  EXPECT_EQ(rejection(project(0), JsonValue::object()), "invalid command: missing field `type`");
  EXPECT_EQ(undo_size(), 0u);
  {
    auto histories = state->history.lock();
    EXPECT_FALSE((*histories)->contains("p"));  // nothing touched before the probe
  }
  // An engine failure records nothing, but the probe's empty history stays.
  EXPECT_EQ(rejection(project(0), JsonValue{{"type", "scene-gone"}}), "active scene not found: scene-gone");
  {
    auto histories = state->history.lock();
    ASSERT_TRUE((*histories)->contains("p"));
    EXPECT_TRUE((**histories)["p"].undo.empty());
  }
  // An edit whose result cannot be read again is refused, nothing recorded.
  EXPECT_EQ(rejection(project(0), JsonValue{{"type", "nan"}}),
            "failed to serialize project: the edited project holds a number that is not finite at project.n");
  EXPECT_EQ(undo_size(), 0u);

  // An empty id is a key like any other.
  apply(project(0, ""), set_n(1));
  EXPECT_EQ(undo_size(""), 1u);

  state->history.lock()->poison();
  EXPECT_EQ(rejection(project(0), set_n(1)), "editor history lock poisoned");
  JsonValue skip_args = {{"project", project(0)}, {"command", set_n(1)}, {"skipHistory", true}};
  EXPECT_EQ(router.call("editor_apply_command", JsonValue{{"args", skip_args}}).text, "editor history lock poisoned");
}

TEST(NonFiniteFloats, PathOfTheFirstOne) {
  JsonValue v = {{"a", {1.0, 2}}, {"b", {{"c", JsonValue::array({0.5, std::numeric_limits<double>::infinity()})}}}};
  EXPECT_EQ(find_non_finite_float(v), "project.b.c[1]");
  EXPECT_EQ(find_non_finite_float(JsonValue{{"a", 1.0}}), std::nullopt);
}

}  // namespace
}  // namespace zelvane::desktop
