/*
 * Runs the two agent commands through the router and compares their answers as exact text, so key
 * order, spacing and the wording of rejections are all fixed here. One test checks the routing
 * table, and the other two walk tables of payloads with the expected outcome. Each call gets its
 * own router, so cases can't influence one another.
 */
#include "zelvane/desktop/agent/agent_commands.h"

#include <gtest/gtest.h>

#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/router/command_table.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

// The result is dereferenced directly, so the payloads in the tables must be valid JSON.
JsonValue parse_value(std::string_view text) { return *project_model::parse_json_text(text); }

// Both commands answer on a router that has no AppState registered yet.
CommandAnswer call(std::string_view name, std::string_view payload) {
  CommandRouter router;
  return router.call(name, parse_value(payload));
}

TEST(AgentCommands, RoutedSynchronouslyWithoutState) {
  // The loop skips rows with other names, so without this count the test would pass even if both
  // commands were gone from the table. A doubled row would fail it too.
  int found = 0;
  for (const auto& row : routed_commands()) {
    if (row.name != "agent_repair_workflow" && row.name != "agent_classify_mode") continue;
    ++found;
    EXPECT_EQ(row.road, Road::sync);
    EXPECT_FALSE(row.takes_state);
  }
  EXPECT_EQ(found, 2);
}

// The order of reading shows in the faults: {"text":7} also lacks fromHintChip, yet the answer
// complains about text. Keys that the command doesn't know, like "extra", are ignored.
TEST(AgentCommands, ClassifyModeAnswersAndArgumentFaults) {
  const struct {
    const char* payload;
    bool ok;
    const char* text;
  } cases[] = {
      {R"({"text":"","fromHintChip":true})", true, R"({"mode":"execute","contextMode":"execute","intent":"edit"})"},
      {R"({"text":"hi","fromHintChip":false,"extra":1})", true,
       R"({"mode":"local_social","contextMode":"chat","intent":"chat"})"},
      {R"({"fromHintChip":false})", false,
       "invalid args `text` for command `agent_classify_mode`: command agent_classify_mode missing required key text"},
      {R"({"text":"hi"})", false,
       "invalid args `fromHintChip` for command `agent_classify_mode`: command agent_classify_mode missing required "
       "key fromHintChip"},
      {R"({"text":7})", false,
       "invalid args `text` for command `agent_classify_mode`: invalid type: integer `7`, expected a string"},
      {R"({"text":null,"fromHintChip":false})", false,
       "invalid args `text` for command `agent_classify_mode`: invalid type: null, expected a string"},
      {R"({"text":"hi","fromHintChip":"yes"})", false,
       "invalid args `fromHintChip` for command `agent_classify_mode`: invalid type: string \"yes\", expected a "
       "boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const auto answer = call("agent_classify_mode", c.payload);
    EXPECT_EQ(answer.ok(), c.ok);
    EXPECT_EQ(answer.text, c.text);
  }
}

// The payload may be an object or an array holding message, context and workflow in that order. In
// the array case five steps go in and four come out: the one of type "x" is dropped, and the rest
// are given ids step-1 to step-4 with labels made from their types. An empty workflow can still
// gain a step, as "please trim the intro" yields a trim_clip.
TEST(AgentCommands, RepairWorkflowAnswersAndArgumentFaults) {
  const std::string prefix = "invalid args `payload` for command `agent_repair_workflow`: ";
  const struct {
    const char* payload;
    bool ok;
    // Owns its text because the rejections are joined with prefix at run time; a pointer into such
    // a temporary would dangle.
    std::string text;
  } cases[] = {
      {R"({"payload":{"message":"please trim the intro","context":null,"workflow":[]}})", true,
       R"([{"id":"step-1","label":"Trim clip","parameters":{"elementId":"clip-1","inPoint":"0:00","outPoint":"0:05"},)"
       R"("type":"trim_clip"}])"},
      {R"({"payload":["Add background music","",[{"type":"generate_script"},{"type":"fetch_media"},)"
       R"({"type":"generate_tts"},{"type":"insert_media"},{"id":"x","type":"x"}]]})",
       true,
       R"([{"id":"step-1","label":"Generate Script","parameters":{},"type":"generate_script"},)"
       R"({"id":"step-2","label":"Fetch Media","parameters":{},"type":"fetch_media"},)"
       R"({"id":"step-3","label":"Generate Tts","parameters":{},"type":"generate_tts"},)"
       R"({"id":"step-4","label":"Insert Media","parameters":{},"type":"insert_media"}])"},
      {R"({"payload":{"message":"hello","context":{"mode":"chat"},"workflow":[{"type":"trim_clip"}]}})", true, "[]"},
      {R"({})", false, prefix + "command agent_repair_workflow missing required key payload"},
      {R"({"payload":{"workflow":[]}})", false, prefix + "missing field `message`"},
      {R"({"payload":["hi",[]]})", false,
       prefix + "invalid length 2, expected struct AgentRepairPayload with 3 elements"},
      {R"({"payload":{"message":"hi","workflow":{}}})", false, prefix + "invalid type: map, expected a sequence"},
      {R"({"payload":null})", false, prefix + "invalid type: null, expected struct AgentRepairPayload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const auto answer = call("agent_repair_workflow", c.payload);
    // Checked apart from the text, since answer.text holds either the reply or the reason for a
    // rejection.
    EXPECT_EQ(answer.ok(), c.ok);
    EXPECT_EQ(answer.text, c.text);
  }
}

}  // namespace
}  // namespace zelvane::desktop
