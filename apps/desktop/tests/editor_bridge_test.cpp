/*
 * Drives `editor_apply_command`, `editor_undo` and `editor_redo` against the histories in
 * AppState, which are kept by project id. An edit sends the whole project with its command, and
 * the tests feed the answer's project into the next edit as a client would. Tests that need the
 * snapshots themselves, or an engine with a fault, call `apply_command_with_history` directly. A
 * test that looks into the histories and then makes another call does so in a block of its own, so
 * the lock is released first.
 */
#include "zelvane/desktop/editor/editor_bridge.h"

#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "zelvane/base/subnormal_mode.h"
#include "zelvane/desktop/editor/program_engine.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/project_codec.h"

namespace zelvane::desktop {
namespace {

// Read and parsed once, on first use, then shared; a test that needs a variant changes its own
// copy. If the file cannot be opened the text is empty, the parser refuses it and `value()`
// throws.
const JsonValue& sample() {
  static const JsonValue value = [] {
    std::ifstream in(std::string(ZELVANE_SAMPLES) + "/sample-project.json");
    std::stringstream text;
    text << in.rdbuf();
    return project_model::parse_json_text(text.str()).value();
  }();
  return value;
}
// The id in the sample's own metadata. Histories are found by it, so it has to match the file.
const std::string kId = "6f1c2a7e-3b4d-4e8f-9a01-2c3d4e5f6a7b";

// A new number makes a real change, so the edit is recorded, and the scene's name then tells which
// edit a project comes from: `rename_scene(3)` leaves `n3`.
JsonValue rename_scene(int n) {
  return JsonValue{{"type", "renameScene"}, {"payload", {{"sceneId", "scene-main"}, {"name", fmt::format("n{}", n)}}}};
}
const JsonValue kEmptyBatch = {{"type", "batch"}, {"payload", {{"commands", JsonValue::array()}}}};

// Top-level keys of an answer in the order they were written.
std::vector<std::string> answer_keys(const std::string& text) {
  // `ordered_json` keeps the order of the text, which the library's default object type, sorted by
  // key, would lose.
  const auto parsed = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  return keys;
}

// gtest builds a new fixture for each test, so each one starts with no histories. The state is
// shared with the router, which lets a test look at what its calls left behind.
struct Bridge : ::testing::Test {
  void SetUp() override { router.manage(state); }

  CommandAnswer call(const JsonValue& project, const JsonValue& command, std::optional<bool> skip = std::nullopt) {
    JsonValue args = {{"project", project}, {"command", command}};
    // Left out altogether when not given, so the default is tested too and not just an explicit
    // false.
    if (skip) args["skipHistory"] = *skip;
    return router.call("editor_apply_command", JsonValue{{"args", std::move(args)}});
  }
  JsonValue apply(const JsonValue& project, const JsonValue& command, std::optional<bool> skip = std::nullopt) {
    auto answer = call(project, command, skip);
    EXPECT_TRUE(answer.ok()) << answer.text;
    // After a refusal the test goes on with a null value; the failure has already been noted by
    // the line above.
    return answer.ok() ? JsonValue::parse(answer.text) : JsonValue();
  }
  CommandAnswer step(std::string_view name, std::string_view id = kId) {
    return router.call(name, JsonValue{{"args", {{"projectId", id}}}});
  }
  std::size_t undo_size(std::string_view id = kId) {
    // An absent history counts as 0, the same as an empty one, so tests that must tell them apart
    // use `contains`. The lookup is by `find` because `[]` would create the entry.
    auto histories = state->history.lock();
    auto it = (*histories)->find(id);
    return it == (*histories)->end() ? 0 : it->second.undo.size();
  }

  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  CommandRouter router;
};

TEST_F(Bridge, HundredAndOneEditsKeepAHundredThenUndoToTheFloor) {
  JsonValue current = sample();
  // Edit i takes the project from n(i-1) to n(i), the first one starting from the sample. The
  // history holds 100 steps, so edit 101 pushes out the step from the sample to n1, and undo can
  // then go back to n1 but not to the sample.
  for (int i = 1; i <= 101; ++i) {
    auto answer = apply(current, rename_scene(i));
    ASSERT_EQ(answer["project"]["scenes"][0]["name"], fmt::format("n{}", i));
    EXPECT_TRUE(answer["canUndo"].get<bool>());
    EXPECT_FALSE(answer["canRedo"].get<bool>());
    current = answer["project"];
  }
  EXPECT_EQ(undo_size(), 100u);
  {
    // The client sent back each answer: neighbours share one snapshot, 101 in all.
    auto histories = state->history.lock();
    const auto& undo = (**histories)[kId].undo;
    // Counts snapshots by address, not by content. 100 steps have 200 ends, and each of the 99
    // neighbouring pairs shares one, which leaves 101.
    std::set<const void*> distinct;
    for (std::size_t i = 0; i < undo.size(); ++i) {
      if (i > 0) {
        EXPECT_EQ(undo[i].before.get(), undo[i - 1].after.get()) << i;
      }
      distinct.insert(undo[i].before.get());
      distinct.insert(undo[i].after.get());
    }
    EXPECT_EQ(distinct.size(), 101u);
  }
  // The first undo takes back edit 101 and answers n100; the hundredth answers n1. When n(i) is
  // answered, i - 1 steps are left, hence `canUndo` is true only for i above 1.
  for (int i = 100; i >= 1; --i) {
    auto answer = step("editor_undo");
    ASSERT_TRUE(answer.ok()) << answer.text;
    auto body = JsonValue::parse(answer.text);
    EXPECT_EQ(body["project"]["scenes"][0]["name"], fmt::format("n{}", i));
    EXPECT_EQ(body["canUndo"], i > 1);
    EXPECT_EQ(body["canRedo"], true);
  }
  EXPECT_EQ(step("editor_undo").text, "nothing to undo");
  auto redo = step("editor_redo");
  ASSERT_TRUE(redo.ok());
  EXPECT_EQ(JsonValue::parse(redo.text)["project"]["scenes"][0]["name"], "n2");
}

TEST_F(Bridge, EditAfterUndoClearsRedoButANoChangeBatchKeepsIt) {
  auto first = apply(sample(), rename_scene(1));
  apply(first["project"], rename_scene(2));
  ASSERT_TRUE(step("editor_undo").ok());

  // The history now holds one undo step, sample to n1, and one redo step, n1 to n2. The empty
  // batch must leave both as they are.
  auto unchanged = apply(first["project"], kEmptyBatch);
  EXPECT_TRUE(unchanged["canRedo"].get<bool>());
  EXPECT_EQ(undo_size(), 1u);

  // A real change starts a new line of edits from n1, so the step to n2 no longer fits and is
  // dropped.
  auto third = apply(first["project"], rename_scene(3));
  EXPECT_FALSE(third["canRedo"].get<bool>());
  EXPECT_EQ(step("editor_redo").text, "nothing to redo");
}

TEST_F(Bridge, NoChangeAnswersTheProgramsWritingAndRecordsNothing) {
  JsonValue sent = sample();
  sent["notAProjectKey"] = "ignored by the reader";
  auto answer = apply(sent, kEmptyBatch);
  EXPECT_FALSE(answer["project"].contains("notAProjectKey"));
  // The answer is written from the records read, not from the document sent, so the unknown member
  // is gone although no command changed anything.
  EXPECT_EQ(answer["project"],
            JsonValue::parse(project_model::project_to_json_text(*project_model::project_from_value_ref(sample()))));
  EXPECT_FALSE(answer["canUndo"].get<bool>());
  EXPECT_EQ(undo_size(), 0u);
}

// The sent project is not in the program's written form (a member no record
// keeps, a float given as an integer, a defaulted member left out), so its
// text and the answer's differ even when the command changes nothing. Each
// command is tried on a fresh history; every part a command can touch is met.
TEST_F(Bridge, AStepIsRecordedExactlyWhenTheCommandChangedTheProject) {
  JsonValue sent = sample();
  sent["notAProjectKey"] = 1;
  sent["timelineViewState"]["zoomLevel"] = 2;
  sent["scenes"][0]["tracks"]["main"].erase("muted");
  const auto read = project_model::project_from_value_ref(sent);
  ASSERT_TRUE(read.has_value()) << read.error();
  // Makes sure the two texts do differ. If they were equal, comparing texts would also pass the
  // rows without a change, and the test could not show that the records are what counts.
  ASSERT_NE(project_model::project_to_json_text(*read), project_model::write_json_text(sent));

  const auto command = [](std::string_view type, JsonValue payload) {
    return JsonValue{{"type", type}, {"payload", std::move(payload)}};
  };
  const auto batch = [](JsonValue commands) {
    return JsonValue{{"type", "batch"}, {"payload", {{"commands", commands}}}};
  };
  // These three change nothing only because of what the sample holds: `scene-main` is current, the
  // frame rate is 30000/1001 and `el-video-1` is not muted. If the sample changes, they have to
  // follow.
  const JsonValue current_scene = command("setActiveScene", {{"sceneId", "scene-main"}});
  const JsonValue same_fps = command("updateProjectSettings", {{"fps", {{"numerator", 30000}, {"denominator", 1001}}}});
  const JsonValue unmuted =
      command("setElementMuted", {{"trackId", "track-main"}, {"elementId", "el-video-1"}, {"muted", false}});
  const struct {
    const char* what;
    JsonValue command;
    bool recorded;
  } rows[] = {
      {"empty batch", kEmptyBatch, false},
      {"the current scene made current", current_scene, false},
      {"the frame rate it has", same_fps, false},
      {"an element muted as it was", unmuted, false},
      {"a batch with a project command and no change", batch({current_scene, unmuted}), false},
      {"renameScene", rename_scene(1), true},
      {"another scene made current", command("setActiveScene", {{"sceneId", "scene-outro"}}), true},
      {"another frame rate", command("updateProjectSettings", {{"fps", {{"numerator", 25}, {"denominator", 1}}}}),
       true},
      {"an element muted",
       command("setElementMuted", {{"trackId", "track-main"}, {"elementId", "el-video-1"}, {"muted", true}}), true},
      {"a batch with a project command and a change", batch({current_scene, rename_scene(2)}), true},
      {"addScene", command("addScene", {{"name", "Three"}}), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    AppState fresh;
    auto result = apply_command_with_history<ProgramEngine>(fresh, {sent, row.command, false});
    ASSERT_TRUE(result.has_value()) << result.error();
    // The history was empty before, so `can_undo` is true exactly when this one command was
    // recorded.
    EXPECT_EQ(result->can_undo, row.recorded);
    auto histories = fresh.history.lock();
    EXPECT_EQ((**histories)[kId].undo.size(), row.recorded ? 1u : 0u);
  }
}

TEST_F(Bridge, SkipHistory) {
  JsonValue other = sample();
  other["metadata"]["id"] = "never-seen";
  // Skipping leaves no step, but the entry for an id not seen before is still made, and both flags
  // come out false.
  auto fresh = apply(other, rename_scene(1), true);
  EXPECT_FALSE(fresh["canUndo"].get<bool>());
  EXPECT_FALSE(fresh["canRedo"].get<bool>());
  {
    auto histories = state->history.lock();
    ASSERT_TRUE((*histories)->contains("never-seen"));  // created empty
  }
  auto a = apply(sample(), rename_scene(1));
  apply(a["project"], rename_scene(2));
  ASSERT_TRUE(step("editor_undo").ok());
  // One undo step and one redo step exist at this point. A skipped edit touches neither, even
  // though it changes the project.
  auto skipped = apply(a["project"], rename_scene(9), true);
  EXPECT_TRUE(skipped["canUndo"].get<bool>());
  EXPECT_TRUE(skipped["canRedo"].get<bool>());  // redo not cleared
  EXPECT_EQ(undo_size(), 1u);
  // false behaves as when it is left out.
  auto recorded = apply(a["project"], rename_scene(4), false);
  EXPECT_FALSE(recorded["canRedo"].get<bool>());
}

TEST_F(Bridge, AnswerKeyOrderAndOmissions) {
  auto plain = call(sample(), rename_scene(1));
  ASSERT_TRUE(plain.ok()) << plain.text;
  EXPECT_EQ(answer_keys(plain.text), (std::vector<std::string>{"project", "canUndo", "canRedo"}));

  auto scene = call(sample(), JsonValue{{"type", "addScene"}, {"payload", {{"name", "Outro 2"}}}});
  ASSERT_TRUE(scene.ok()) << scene.text;
  // `createdSceneId` stands between the project and the flags, and is left out, not written as
  // null, when no scene was made.
  EXPECT_EQ(answer_keys(scene.text), (std::vector<std::string>{"project", "createdSceneId", "canUndo", "canRedo"}));
  const auto created = JsonValue::parse(scene.text)["createdSceneId"].get<std::string>();
  // The length of an id in the form of `kId`: 32 digits and 4 dashes.
  EXPECT_EQ(created.size(), 36u);

  auto split = call(
      sample(),
      JsonValue{{"type", "splitElements"},
                {"payload",
                 {{"elements", {{{"trackId", "track-main"}, {"elementId", "el-video-1"}}}}, {"splitTime", 4000000}}}});
  ASSERT_TRUE(split.ok()) << split.text;
  EXPECT_EQ(answer_keys(split.text), (std::vector<std::string>{"project", "selection", "canUndo", "canRedo"}));
  const auto selection = JsonValue::parse(split.text)["selection"];
  // Inside the selection, members without a value are written as null, unlike the optional members
  // of the answer itself.
  EXPECT_EQ(answer_keys(nlohmann::ordered_json::parse(split.text)["selection"].dump()),
            (std::vector<std::string>{"keyframeSelectionAnchor", "selectedElements", "selectedKeyframes",
                                      "selectedMaskPoints"}));
  EXPECT_TRUE(selection["keyframeSelectionAnchor"].is_null());
  EXPECT_TRUE(selection["selectedMaskPoints"].is_null());
  ASSERT_FALSE(selection["selectedElements"].empty());
  EXPECT_EQ(selection["selectedElements"][0]["trackId"], "track-main");
  EXPECT_TRUE(selection["selectedElements"][0].contains("elementId"));
}

TEST_F(Bridge, AnswerProjectIsTheHistorysSnapshotAndSendBackShares) {
  auto r1 = apply_command_with_history<ProgramEngine>(*state, {sample(), rename_scene(1), false});
  ASSERT_TRUE(r1.has_value()) << r1.error();
  // Taken out of the block so that the comparison can be made after the lock is released.
  ProjectSnapshot stored;
  {
    auto histories = state->history.lock();
    stored = (**histories)[kId].undo.back().after;
  }
  // The same object, not merely equal text: the answer and the history share one snapshot.
  EXPECT_EQ(r1->project.get(), stored.get());
  // Sent back with an unknown member: the records match, so the stored snapshot is shared.
  JsonValue back = JsonValue::parse(*r1->project);
  back["unknownMember"] = true;
  auto r2 = apply_command_with_history<ProgramEngine>(*state, {back, rename_scene(2), false});
  ASSERT_TRUE(r2.has_value());
  auto histories = state->history.lock();
  const auto& undo = (**histories)[kId].undo;
  ASSERT_EQ(undo.size(), 2u);
  EXPECT_EQ(undo[1].before.get(), undo[0].after.get());
}

TEST_F(Bridge, UndoOfTheFirstEditAnswersTheInterfacesOwnJson) {
  JsonValue sent = sample();
  // The first edit has no earlier snapshot to share, so its `before` is the document as sent, with
  // the unread member. Its `after` is written from the records, which is why the member is back
  // after undo and gone again after redo.
  sent["zzzUnread"] = "kept in the before snapshot";
  apply(sent, rename_scene(1));
  auto undone = step("editor_undo");
  ASSERT_TRUE(undone.ok());
  EXPECT_EQ(JsonValue::parse(undone.text)["project"], sent);
  EXPECT_EQ(answer_keys(undone.text), (std::vector<std::string>{"project", "canUndo", "canRedo"}));
  auto redone = step("editor_redo");
  ASSERT_TRUE(redone.ok());
  EXPECT_FALSE(JsonValue::parse(redone.text)["project"].contains("zzzUnread"));
}

// The interface's own text (blanks, member order, a repeated key, escapes,
// number forms, a member no record keeps) goes from the request's text to the
// records without a value tree; undo answers it in the snapshots' one form,
// byte for byte what its parsed value writes, and redo the answer's own text.
TEST_F(Bridge, RequestTextToAnswerTextAndUndoOfTheSentDocument) {
  std::ifstream in(std::string(ZELVANE_SAMPLES) + "/sample-project.json");
  std::stringstream raw;
  raw << in.rdbuf();
  std::string project = raw.str();
  const auto open = project.find('{');
  ASSERT_NE(open, std::string::npos);
  // Put in right after the opening brace, so the file's own `currentSceneId` comes later and wins.
  // 1.50, 2E3 and the escaped é are forms that a writer working from values may spell in another
  // way.
  project.insert(open + 1, R"( "currentSceneId" : "overridden below", "zzzUnread": [1.50, -0, 2E3, "\u00e9\n"] ,)");
  const std::string body = R"({"args": {"command": )" + rename_scene(7).dump() + R"(, "project": )" + project + "}}";
  auto payload = JsonPayload::from_text(body);
  ASSERT_TRUE(payload.has_value()) << payload.error();
  const auto applied = router.call(CommandMessage{"editor_apply_command", std::move(*payload)});
  ASSERT_TRUE(applied.ok()) << applied.text;

  const auto sent = project_model::parse_json_text(project);
  ASSERT_TRUE(sent.has_value());
  const auto answer = JsonValue::parse(applied.text);
  EXPECT_EQ(answer["project"]["scenes"][0]["name"], "n7");
  EXPECT_FALSE(answer["project"].contains("zzzUnread"));

  const auto undone = step("editor_undo");
  ASSERT_TRUE(undone.ok()) << undone.text;
  EXPECT_EQ(undone.text,
            "{\"project\":" + project_model::write_json_text(*sent) + ",\"canUndo\":false,\"canRedo\":true}");
  const auto redone = step("editor_redo");
  ASSERT_TRUE(redone.ok()) << redone.text;
  // Whole texts can be compared because redo returns to the state right after the edit: the same
  // snapshot, one step to undo and none to redo.
  EXPECT_EQ(redone.text, applied.text);
}

// Subnormals, the smallest normal and its neighbours, from the request's text
// through the router's payload, the index and the records to the answer, the
// undo and the messages, with the subnormal modes on as the program runs.
TEST(EditRoad, SubnormalFloatsKeepTheirExactValue) {
  // `text` is the number as sent, `written` the form expected in answers and messages.
  struct Row {
    const char* text;
    const char* written;
  };
  // 5e-324 is the smallest double above zero; 2e-324 is less than half of it and so rounds to
  // zero. 2.2250738585072014e-308 is the smallest normal number, with the largest subnormal before
  // it and the next normal after it. The largest subnormal is sent with one digit more than it
  // needs and comes back in its shortest form.
  const Row rows[] = {
      {"5e-324", "5e-324"},
      {"-5e-324", "-5e-324"},
      {"1e-310", "1e-310"},
      {"2.2250738585072009e-308", "2.225073858507201e-308"},
      {"2.2250738585072014e-308", "2.2250738585072014e-308"},
      {"2.225073858507202e-308", "2.225073858507202e-308"},
      {"2e-324", "0.0"},
  };
  std::ifstream in(std::string(ZELVANE_SAMPLES) + "/sample-project.json");
  std::stringstream raw;
  raw << in.rdbuf();
  const std::string sample_text = raw.str();
  const std::string_view kZoom = "\"zoomLevel\": 2.0";
  const auto zoom_at = sample_text.find(kZoom);
  // The file must spell the member exactly like this, blank included. Without a match the
  // `replace` below would throw, so the test stops here.
  ASSERT_NE(zoom_at, std::string::npos);

  // Holds until the end of the test. Where such a mode treats subnormals as zero, a reader,
  // comparison or writer that relies on floating-point arithmetic would lose these values. The
  // sample was read before it, so the scope covers just the road under test.
  const base::SubnormalModeScope program_mode(true);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const std::string project =
        std::string(sample_text).replace(zoom_at, kZoom.size(), "\"zoomLevel\": " + std::string(row.text));
    // The brace fixes the end of the number, so a longer number with the same beginning does not
    // match. It relies on `zoomLevel` being written last in its object.
    const std::string written = "\"zoomLevel\":" + std::string(row.written) + "}";
    // Makes one edit on a fresh state and undoes it at once. With `skip` nothing is recorded, so
    // the undo has nothing to answer and its result is looked at only for the other case.
    const auto call = [&](std::string_view command, bool skip) {
      auto state = std::make_shared<AppState>();
      CommandRouter router;
      router.manage(state);
      const std::string body = R"({"args": {"skipHistory": )" + std::string(skip ? "true" : "false") +
                               R"(, "command": )" + std::string(command) + R"(, "project": )" + project + "}}";
      auto payload = JsonPayload::from_text(body);
      EXPECT_TRUE(payload.has_value()) << payload.error();
      auto answer = router.call(CommandMessage{"editor_apply_command", std::move(*payload)});
      auto undone = router.call("editor_undo", JsonValue{{"args", {{"projectId", kId}}}});
      return std::pair{answer, undone};
    };
    const std::string rename = rename_scene(1).dump();
    for (const bool skip : {false, true}) {
      const auto [applied, undone] = call(rename, skip);
      ASSERT_TRUE(applied.ok()) << applied.text;
      EXPECT_NE(applied.text.find(written), std::string::npos) << applied.text;
      if (!skip) {
        ASSERT_TRUE(undone.ok()) << undone.text;
        EXPECT_NE(undone.text.find(written), std::string::npos);
      }
    }
    // `offsetTicks` takes integers only, so each number is refused and quoted in the message,
    // which tests that writer as well. Even 2e-324, which has become zero, is reported as the
    // float 0.0.
    const auto [refused, unused] = call(
        R"({"type":"slipClip","payload":{"trackId":"t","elementId":"e","offsetTicks":)" + std::string(row.text) + "}}",
        false);
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.text,
              "invalid command: invalid type: floating point `" + std::string(row.written) + "`, expected i64");
  }
}

// The program's engine with one fault: its edit leaves a float that is not finite.
struct NonFiniteEngine : ProgramEngine {
  static std::expected<Outcome, std::string> apply(Project& project, EditorCommand&& command) {
    auto outcome = ProgramEngine::apply(project, std::move(command));
    if (project.timeline_view_state) project.timeline_view_state->zoom_level = std::numeric_limits<double>::infinity();
    return outcome;
  }
};

TEST_F(Bridge, NonFiniteResultIsRefusedAndNothingRecorded) {
  auto r = apply_command_with_history<NonFiniteEngine>(*state, {sample(), rename_scene(1), false});
  ASSERT_FALSE(r.has_value());
  // JSON has no infinity. The message shows that a null was found in its place when the edited
  // project was read back, so a snapshot that could not be read again is refused before it reaches
  // the history.
  EXPECT_EQ(r.error(),
            "failed to serialize project: the edited project cannot be read back: invalid type: null, expected f64");
  EXPECT_EQ(undo_size(), 0u);
}

TEST_F(Bridge, FailuresInStepOrder) {
  auto rejection = [&](const JsonValue& project, const JsonValue& command) {
    auto answer = call(project, command);
    EXPECT_FALSE(answer.ok());
    return answer.text;
  };
  // The id is checked before anything else about the project.
  EXPECT_EQ(rejection(JsonValue{{"metadata", {{"id", 5}}}}, rename_scene(1)), "project.metadata.id is required");
  EXPECT_EQ(rejection(JsonValue::array(), rename_scene(1)), "project.metadata.id is required");
  JsonValue no_scenes = sample();
  no_scenes.erase("scenes");
  EXPECT_EQ(rejection(no_scenes, rename_scene(1)), "invalid project: missing field `scenes`");
  EXPECT_TRUE(rejection(sample(), JsonValue::object()).starts_with("invalid command: "));
  {
    auto histories = state->history.lock();
    EXPECT_FALSE((*histories)->contains(kId));  // nothing touched before the probe
  }
  // An engine failure records nothing, but the probe's empty history stays.
  JsonValue gone = sample();
  // The project and the command can both be read; the failure comes from the engine, which finds
  // no scene by this id.
  gone["currentSceneId"] = "scene-gone";
  EXPECT_EQ(rejection(gone, JsonValue{{"type", "closeGap"}, {"payload", {{"trackId", "track-main"}}}}),
            "active scene not found: scene-gone");
  {
    auto histories = state->history.lock();
    // Checked first, because the `[]` on the next line would create a missing entry and then find
    // it empty.
    ASSERT_TRUE((*histories)->contains(kId));
    EXPECT_TRUE((**histories)[kId].undo.empty());
  }
  // A batch whose third command fails answers that command's error only.
  JsonValue batch = {
      {"type", "batch"},
      {"payload",
       {{"commands",
         {rename_scene(1), rename_scene(2), {{"type", "setActiveScene"}, {"payload", {{"sceneId", "nope"}}}}}}}}};
  EXPECT_EQ(rejection(sample(), batch), "scene not found: nope");
  // The two renames that succeeded before the failure are not kept as a partial step.
  EXPECT_EQ(undo_size(), 0u);

  // An empty id is a key like any other.
  JsonValue empty_id = sample();
  empty_id["metadata"]["id"] = "";
  apply(empty_id, rename_scene(1));
  EXPECT_EQ(undo_size(""), 1u);

  // Comes last because the lock stays poisoned for the rest of the test. A call with `skipHistory`
  // is refused as well, as it needs the lock too.
  state->history.lock()->poison();
  EXPECT_EQ(rejection(sample(), rename_scene(1)), "editor history lock poisoned");
  EXPECT_EQ(call(sample(), rename_scene(1), true).text, "editor history lock poisoned");
}

}  // namespace
}  // namespace zelvane::desktop
