/*
 * Pins down how a workflow step is written to and read from JSON. Steps go out through the direct
 * text writer and through a JsonValue, and the two routes have to give the same bytes. Input takes
 * the opposite road: parse turns a literal into a JsonValue, and read_workflow_step yields a step
 * or an error message that is compared word for word. The tests share no state, so they can run in
 * any order.
 */
#include "zelvane/agent_dispatch/workflow_step.h"

#include <gtest/gtest.h>

#include "zelvane/agent_dispatch/workflow_step_codec.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::agent_dispatch {
namespace {

// The text must be valid JSON: the result is dereferenced at once, so a malformed literal has no
// place in these cases.
JsonValue parse(std::string_view text) { return *project_model::parse_json_text(text); }

TEST(WorkflowStep, WritesMembersInByteOrderAndOnlyPresentOptionals) {
  // The initialisers follow the field order id, type, parameters, label, depends_on; the empty
  // parameters are still written, as {}.
  WorkflowStep step{"step-1", "trim_clip", {}, "Trim Clip", std::nullopt};
  std::string text;
  append_workflow_step_json(text, step);
  EXPECT_EQ(text, R"({"id":"step-1","label":"Trim Clip","parameters":{},"type":"trim_clip"})");
  EXPECT_EQ(project_model::write_json_text(workflow_step_to_json(step)), text);

  // An engaged but empty list differs from an absent one: it is written as "dependsOn":[], while
  // the reset label loses its key.
  step.depends_on.emplace();
  step.label.reset();
  step.parameters = parse(R"({"volume":0.7,"mediaId":"m"})");
  // The writer appends, so without this the second text would follow the first.
  text.clear();
  append_workflow_step_json(text, step);
  EXPECT_EQ(text, R"({"dependsOn":[],"id":"step-1","parameters":{"mediaId":"m","volume":0.7},"type":"trim_clip"})");
}

TEST(WorkflowStep, ReadsBothFormsAndRoundTrips) {
  const auto object = read_workflow_step(parse(R"({"id":"a","type":"t","dependsOn":["x"],"label":""})"));
  ASSERT_TRUE(object) << object.error();
  // An empty label stays present; only a missing or null one would compare as absent.
  EXPECT_EQ(object->label, std::optional<std::string>(""));
  EXPECT_EQ(object->depends_on, (std::optional<std::vector<std::string>>{{"x"}}));
  // The input had no parameters member, yet the step writes {}: the round trip fills in that
  // default.
  EXPECT_EQ(project_model::write_json_text(workflow_step_to_json(*object)),
            R"({"dependsOn":["x"],"id":"a","label":"","parameters":{},"type":"t"})");
  // Positions stand for id, type, parameters, label and dependsOn; null marks the last two as
  // absent, but they still have to be there.
  const auto array = read_workflow_step(parse(R"(["a","t",{"k":1},null,null])"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ((*array->parameters)["k"], 1);
}

TEST(WorkflowStep, ReaderMessages) {
  // A null message marks input that must be accepted; otherwise the whole error text has to match.
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"type":"t"})", "missing field `id`"},
      {R"({"id":"a","id":"b","type":"t"})", nullptr},  // the parser keeps the last value
      {R"({"id":"a","type":"t","parameters":[]})", "invalid type: sequence, expected a map"},
      {R"({"id":"a","type":5})", "invalid type: integer `5`, expected a string"},
      {R"(["a"])", "invalid length 1, expected struct WorkflowStep with 5 elements"},
      // The array form needs label and dependsOn; parameters alone defaults.
      {R"(["a","t"])", "invalid length 3, expected struct WorkflowStep with 5 elements"},
      {R"(["a","t",{}])", "invalid length 3, expected struct WorkflowStep with 5 elements"},
      {R"(["a","t",{},"l"])", "invalid length 4, expected struct WorkflowStep with 5 elements"},
      {R"(["a","t",5])", "invalid type: integer `5`, expected a map"},
      {R"(["a","t",{},null,null,1])", "invalid length 6, expected fewer elements in array"},
      {R"({"id":"a","type":"t","parameters":null})", "invalid type: null, expected a map"},
      {R"({"id":"a","type":"t","dependsOn":[1]})", "invalid type: integer `1`, expected a string"},
      {R"("x")", "invalid type: string \"x\", expected struct WorkflowStep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto step = read_workflow_step(parse(c.json));
    if (c.message == nullptr) {
      EXPECT_TRUE(step);
    } else {
      // Leaves the whole test at the first input wrongly accepted, since error() may only be read
      // on a failed result.
      ASSERT_FALSE(step);
      EXPECT_EQ(step.error(), c.message);
    }
  }
  // Reads a step as a list element, which reaches its codec through the generic read_value instead
  // of read_workflow_step.
  const auto list = project_model::read_value<std::vector<WorkflowStep>>(parse(R"([{"id":"a","type":"t"}])"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 1u);
}

}  // namespace
}  // namespace zelvane::agent_dispatch
