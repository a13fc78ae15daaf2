/*
 * Checks how loosely formed workflow JSON becomes a clean step list: coercion drops or fills in
 * entries, normalization fixes the form, and the result is compared as JSON text. Because whole
 * texts are compared, member order and the absence of optional members are part of each
 * expectation. Further tests cover the pieces around that path: the action vocabulary, the payload
 * reader with its error messages, and the table of fixed patterns.
 */
#include <gtest/gtest.h>

#include "test_support.h"
#include "zelvane/agent_repair/planners.h"
#include "zelvane/agent_repair/request_text.h"
#include "zelvane/agent_triage/pattern.h"

namespace zelvane::agent_repair {
namespace {

TEST(Coercion, TypesIdsParametersLabelsAndDependencies) {
  const std::string command200(200, 'x');
  const struct {
    // Entries that are not objects or have an unknown type are dropped. The id can supply the
    // action only when type is absent; a wrong type is not rescued by it. A command, on the step
    // itself or in its parameters, implies ffmpeg. "arguments" replaces "parameters" only when the
    // latter is absent, not when it is merely of the wrong kind.
    std::string workflow;
    // Missing, empty or non-string ids are numbered by kept steps: the dropped "bogus" entry uses
    // no number, so the entry after it is "step-2". Given ids stay, even duplicates. An ffmpeg
    // label comes from the command and overrides a given one, while other types keep theirs, even
    // an empty one. dependsOn keeps its strings, and a value that is not an array is left out.
    std::string expected;
  } cases[] = {
      {R"([])", "[]"},
      {R"(["trim_clip", 3, null])", "[]"},
      {R"([{"type":"  trim_clip  "}])", R"([{"id":"step-1","label":"Trim Clip","parameters":{},"type":"trim_clip"}])"},
      {R"([{"type":"no_such_action","id":"trim_clip"}])", "[]"},
      {R"([{"type":"Trim_clip"}])", "[]"},
      {R"([{"id":"trim_clip","parameters":{"elementId":"clip-1"}}])",
       R"([{"id":"step-1","label":"Trim Clip","parameters":{"elementId":"clip-1"},"type":"trim_clip"}])"},
      {R"([{"type":"split_clip"},{"type":"bogus"},{"type":"split_clip","id":""},{"id":7,"type":"split_clip"}])",
       R"([{"id":"step-1","label":"Split Clip","parameters":{},"type":"split_clip"},)"
       R"({"id":"step-2","label":"Split Clip","parameters":{},"type":"split_clip"},)"
       R"({"id":"step-3","label":"Split Clip","parameters":{},"type":"split_clip"}])"},
      {R"([{"parameters":{"command":"-i in.mp4 out.gif"}}])",
       R"([{"id":"step-1","label":"-i in.mp4 out.gif","parameters":{"command":"-i in.mp4 out.gif"},"type":"ffmpeg"}])"},
      {R"([{"command":"-i a b"}])", R"([{"id":"step-1","label":"Run FFmpeg","parameters":{},"type":"ffmpeg"}])"},
      {R"([{"arguments":{"command":""}}])",
       R"([{"id":"step-1","label":"Run FFmpeg","parameters":{"command":""},"type":"ffmpeg"}])"},
      {R"([{"type":"ffmpeg","label":"Convert","parameters":{}}])",
       R"([{"id":"step-1","label":"Run FFmpeg","parameters":{},"type":"ffmpeg"}])"},
      {R"([{"type":"trim_clip","parameters":"x","arguments":{"a":1}}])",
       R"([{"id":"step-1","label":"Trim Clip","parameters":{},"type":"trim_clip"}])"},
      {R"([{"type":"trim_clip","arguments":{"a":1},"label":""}])",
       R"([{"id":"step-1","label":"","parameters":{"a":1},"type":"trim_clip"}])"},
      {R"([{"type":"trim_clip","dependsOn":["step-1",2,"step-2"]},{"type":"trim_clip","dependsOn":[]},)"
       R"({"type":"trim_clip","dependsOn":"step-1"}])",
       R"([{"dependsOn":["step-1","step-2"],"id":"step-1","label":"Trim Clip","parameters":{},"type":"trim_clip"},)"
       R"({"dependsOn":[],"id":"step-2","label":"Trim Clip","parameters":{},"type":"trim_clip"},)"
       R"({"id":"step-3","label":"Trim Clip","parameters":{},"type":"trim_clip"}])"},
      {R"([{"id":"a","type":"apply_LUT"},{"id":"a","type":"apply_transition"}])",
       R"([{"id":"a","label":"Apply LUT","parameters":{},"type":"apply_LUT"},)"
       R"({"id":"a","label":"Apply Transition","parameters":{},"type":"apply_transition"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.workflow);
    EXPECT_EQ(text_of(coerce_workflow_steps(json(c.workflow))), c.expected);
  }
  // An ffmpeg label is the command's first 80 characters (scalar values, not bytes).
  const std::string film = "\xF0\x9F\x8E\xAC";
  std::string long_command;
  for (int i = 0; i < 100; ++i) long_command += film;
  const auto steps = coerce_workflow_steps(json(R"([{"parameters":{"command":")" + long_command + R"("}}])"));
  ASSERT_EQ(steps.size(), 1u);
  // Each character takes four bytes, so the 400-byte command leaves a 320-byte label.
  EXPECT_EQ(*steps[0].label, long_command.substr(0, 80 * 4));
}

TEST(Coercion, TitleCaseUsesFullUpperCaseAndWhiteSpaceWords) {
  EXPECT_EQ(title_case_words("trim clip"), "Trim Clip");
  // One letter may become two, as "ß" gives "SS". The no-break space separates words too, and
  // every gap is written as one plain space, with none at the ends.
  EXPECT_EQ(title_case_words("  \xC3\x9F"
                             "ig\xC2\xA0"
                             "word "),
            "SSig Word");
  EXPECT_EQ(title_case_words(""), "");
}

TEST(KnownActionTypes, TheFixedVocabulary) {
  // The exact count makes a name added or lost by accident show up, so a deliberate change to the
  // vocabulary must update it.
  EXPECT_EQ(known_action_types().size(), 548u);
  for (const char* name : {"ffmpeg", "apply_LUT", "apply_HSL", "export_subtitles", "razor_tool", "equalize_audio",
                           "search_music", "trim_clip", "unlock_for_edit"}) {
    EXPECT_TRUE(is_known_action_type(name)) << name;
  }
  // The lookup compares names exactly. Coercion accepts a type with blanks around it only because
  // it trims before asking.
  for (const char* name : {"apply_lut", "Trim_clip", "trim_clip ", "isolate_voice", "separate_stems",
                           "apply_voice_changer", "clone_voice", ""}) {
    EXPECT_FALSE(is_known_action_type(name)) << name;
  }
}

TEST(Normalization, MembersInByteOrderAndOptionalsOnlyWhenPresent) {
  StepList steps;
  steps.push_back(new_workflow_step("add_background_music", json(R"({"volume":0.7,"mediaId":"pixabay-audio-1"})"),
                                    "Add background music", "step-1"));
  steps.push_back(steps.front());
  // The copy differs only in its optionals: the missing label is left out of the text, whereas the
  // present but empty dependency list is written as [].
  steps.back().label.reset();
  steps.back().depends_on.emplace();
  EXPECT_EQ(text_of(std::move(steps)),
            R"([{"id":"step-1","label":"Add background music","parameters":{"mediaId":"pixabay-audio-1","volume":0.7},)"
            R"("type":"add_background_music"},{"dependsOn":[],"id":"step-1","parameters":{"mediaId":"pixabay-audio-1",)"
            R"("volume":0.7},"type":"add_background_music"}])");
  EXPECT_EQ(text_of({}), "[]");
}

TEST(RepairPayload, ObjectAndArrayFormsWithTheReaderMessages) {
  // A null context reads as absent, and the unknown member "x" is ignored.
  const auto object = read_agent_repair_payload(json(R"({"message":"hi","context":null,"workflow":[],"x":1})"));
  ASSERT_TRUE(object) << object.error();
  EXPECT_FALSE(object->context);
  // The array form is positional: message, context, workflow. The reader leaves the workflow's
  // entries unchecked, so the bare 1 is accepted here.
  const auto array = read_agent_repair_payload(json(R"(["hi",{"mode":"chat"},[1]])"));
  ASSERT_TRUE(array) << array.error();
  ASSERT_TRUE(array->context);
  EXPECT_EQ(array->workflow->size(), 1u);

  // The object form may omit the context, but the array form needs a null in its place: two
  // elements are already an error.
  const struct {
    const char* payload;
    const char* message;
  } failures[] = {
      {R"({"workflow":[]})", "missing field `message`"},
      {R"({"message":"hi"})", "missing field `workflow`"},
      {R"({"message":5,"workflow":[]})", "invalid type: integer `5`, expected a string"},
      {R"({"message":"hi","workflow":{}})", "invalid type: map, expected a sequence"},
      {R"(["hi",[]])", "invalid length 2, expected struct AgentRepairPayload with 3 elements"},
      {R"(["hi",null,[],4])", "invalid length 4, expected fewer elements in array"},
      {R"("hi")", "invalid type: string \"hi\", expected struct AgentRepairPayload"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.payload);
    const auto read = read_agent_repair_payload(json(f.payload));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), f.message);
  }
}

TEST(RepairPatterns, EveryFixedPatternCompiles) {
  const auto& table = repair_patterns();
  // Asking for an entry is what compiles it. A bad pattern aborts the process instead of failing
  // an expectation.
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(std::string(table.source(i)));
    (void)table[i];
  }
  EXPECT_EQ(table.compiled_count(), table.size());
}

}  // namespace
}  // namespace zelvane::agent_repair
