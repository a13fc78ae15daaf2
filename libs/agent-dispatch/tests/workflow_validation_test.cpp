// Workflow validation: the issues of each step, the cleaned dependsOn lists and
// the answer's text.
#include <gtest/gtest.h>

#include "zelvane/agent_dispatch/workflow_step_codec.h"
#include "zelvane/agent_dispatch/workflow_validation.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::agent_dispatch {
namespace {

// Takes workflow text through parsing, reading, validation and writing, so an expected string
// covers the whole chain. The literal has to be a JSON array of steps.
std::string validated(std::string_view workflow_json) {
  auto value = project_model::parse_json_text(workflow_json);
  EXPECT_TRUE(value.has_value()) << workflow_json;
  auto steps = project_model::read_value<std::vector<WorkflowStep>>(*value);
  EXPECT_TRUE(steps.has_value()) << (steps ? "" : steps.error());
  std::string out;
  // When reading fails, the expectation above has already recorded it; the empty list just lets
  // the helper finish and return an answer to compare.
  append_workflow_validation_json(out, validate_workflow(steps ? std::move(*steps) : std::vector<WorkflowStep>{}));
  return out;
}

// Compares complete answers, so the order of members counts too: steps are written here as id,
// type, parameters, label, dependsOn, not in the byte order of the step codec. Issues follow the
// steps, and one step can raise several: the id " " with type "undo" gives missing_id with a null
// stepId, then unknown_type with stepId " ". A duplicate names the latest earlier use: of three
// steps called "a", the third points at index 1, not 0.
TEST(WorkflowValidation, AnswersEachStepsIssuesInOrder) {
  // The raw strings use the delimiter x because messages such as "(also used at index 0)" put a
  // closing parenthesis right before a quote, which would end a plain raw string. In the last
  // case, dropping the unknown id "zz" raises no issue and ok stays true; step "a" also keeps its
  // reference to "b", which comes later in the list.
  const struct {
    std::string_view workflow;
    std::string_view want;
  } cases[] = {
      {"[]", R"x({"ok":true,"steps":[],"issues":[]})x"},
      {R"x([{"id":" ","type":"undo"}])x",
       R"x({"ok":false,"steps":[{"id":" ","type":"undo","parameters":{}}],"issues":[{"stepIndex":0,"stepId":null,"code":"missing_id","message":"Step 0 is missing a non-empty id"},{"stepIndex":0,"stepId":" ","code":"unknown_type","message":"Unknown action type \"undo\""}]})x"},
      {R"x([{"id":"a","type":"fade_in"},{"id":"a","type":"fade_in"},{"id":"a","type":"fade_in"}])x",
       R"x({"ok":false,"steps":[{"id":"a","type":"fade_in","parameters":{}},{"id":"a","type":"fade_in","parameters":{}},{"id":"a","type":"fade_in","parameters":{}}],"issues":[{"stepIndex":1,"stepId":"a","code":"duplicate_id","message":"Duplicate step id \"a\" (also used at index 0)"},{"stepIndex":2,"stepId":"a","code":"duplicate_id","message":"Duplicate step id \"a\" (also used at index 1)"}]})x"},
      // Ids compare untrimmed.
      {R"x([{"id":"a","type":"fade_in"},{"id":" a","type":"fade_in"}])x",
       R"x({"ok":true,"steps":[{"id":"a","type":"fade_in","parameters":{}},{"id":" a","type":"fade_in","parameters":{}}],"issues":[]})x"},
      {R"x([{"id":"t","type":"trim_clip","parameters":{"elementId":"e"}}])x",
       R"x({"ok":false,"steps":[{"id":"t","type":"trim_clip","parameters":{"elementId":"e"}}],"issues":[{"stepIndex":0,"stepId":"t","code":"missing_param","message":"Step \"t\" (trim_clip) is missing required parameter \"inPoint\""},{"stepIndex":0,"stepId":"t","code":"missing_param","message":"Step \"t\" (trim_clip) is missing required parameter \"outPoint\""}]})x"},
      // Trimmed type in the check and messages, untrimmed in the steps; a null value counts.
      {R"x([{"id":"s","type":"  split_clip\t","parameters":{"elementId":null}}])x",
       R"x({"ok":false,"steps":[{"id":"s","type":"  split_clip\t","parameters":{"elementId":null}}],"issues":[{"stepIndex":0,"stepId":"s","code":"missing_param","message":"Step \"s\" (split_clip) is missing required parameter \"time\""}]})x"},
      {R"x([{"id":"r","type":"razor_at_playhead"},{"id":"x","type":"apply_transition","label":"Fade"}])x",
       R"x({"ok":true,"steps":[{"id":"r","type":"razor_at_playhead","parameters":{}},{"id":"x","type":"apply_transition","parameters":{},"label":"Fade"}],"issues":[]})x"},
      // Raw names: an alias's canonical name is unknown.
      {R"x([{"id":"c","type":"apply_chroma_key"},{"id":"d","type":"enable_chroma"}])x",
       R"x({"ok":false,"steps":[{"id":"c","type":"apply_chroma_key","parameters":{}},{"id":"d","type":"enable_chroma","parameters":{}}],"issues":[{"stepIndex":0,"stepId":"c","code":"unknown_type","message":"Unknown action type \"apply_chroma_key\""}]})x"},
      {R"x([{"id":"","type":""}])x",
       R"x({"ok":false,"steps":[{"id":"","type":"","parameters":{}}],"issues":[{"stepIndex":0,"stepId":null,"code":"missing_id","message":"Step 0 is missing a non-empty id"},{"stepIndex":0,"stepId":"","code":"missing_type","message":"Step \"\" is missing a non-empty type"}]})x"},
      // dependsOn keeps existing ids (its own too), loses the rest, disappears when emptied.
      {R"x([{"id":"a","type":"fade_in","dependsOn":["a","zz","b"]},{"id":"b","type":"fade_out","dependsOn":["zz"]},{"id":"c","type":"fade_out","dependsOn":[]}])x",
       R"x({"ok":true,"steps":[{"id":"a","type":"fade_in","parameters":{},"dependsOn":["a","b"]},{"id":"b","type":"fade_out","parameters":{}},{"id":"c","type":"fade_out","parameters":{}}],"issues":[]})x"},
  };
  for (const auto& c : cases) {
    // Names the failing workflow in the output, as all cases share one expectation.
    SCOPED_TRACE(c.workflow);
    EXPECT_EQ(validated(c.workflow), c.want);
  }
}

// Samples the tables directly, without a workflow around them, so a changed entry shows up here
// apart from the message texts.
TEST(WorkflowValidation, TablesHoldTheirCounts) {
  int required = 0;
  // razor_at_playhead is known but requires nothing, which is why it passes without parameters in
  // the cases above; the known check is therefore separate from the parameter count.
  for (std::string_view type : {"trim_clip", "roll_edit", "razor_at_playhead", "set_duration", "replace_media"}) {
    EXPECT_TRUE(is_known_workflow_type(type)) << type;
    required += static_cast<int>(required_workflow_params(type).size());
  }
  // The terms follow the order of the list above: trim_clip 3, roll_edit 3, razor_at_playhead 0,
  // set_duration 2, replace_media 3, together 11.
  EXPECT_EQ(required, 3 + 3 + 0 + 2 + 3);
  // The order within an entry matters, since missing parameters are reported in sequence, as
  // inPoint before outPoint for trim_clip.
  EXPECT_EQ(required_workflow_params("roll_edit")[0], "elementId1");
  EXPECT_TRUE(is_known_workflow_type("paste_attributes"));
  // Lookup is exact in case and blanks. The validator trims a type before asking, which is how "
  // split_clip\t" is accepted above while " trim_clip" is unknown here.
  EXPECT_FALSE(is_known_workflow_type("Trim_clip"));
  EXPECT_FALSE(is_known_workflow_type(" trim_clip"));
}

}  // namespace
}  // namespace zelvane::agent_dispatch
