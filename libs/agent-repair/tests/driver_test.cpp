#include <gtest/gtest.h>

#include <clocale>

#include "test_support.h"
#include "zelvane/agent_repair/planners.h"

namespace zelvane::agent_repair {
namespace {

// "type@id<dep" for each step, joined by blanks.
std::string outline(const StepList& steps) {
  std::string out;
  for (const auto& step : steps) {
    if (!out.empty()) out += ' ';
    out += step.type + "@" + step.id;
    if (step.depends_on) {
      for (const auto& id : *step.depends_on) out += "<" + id;
    }
  }
  return out;
}

std::string repair_outline(const char* message, const char* context, const char* workflow) {
  const auto ctx = json(context);
  return outline(
      synthesize_or_repair_workflow(message, ctx.is_null() ? nullptr : &ctx, coerce_workflow_steps(json(workflow))));
}

TEST(Splitting, ModesClausesAndNumbering) {
  const struct {
    const char* text;
    const char* steps;
  } cases[] = {
      {"trim the first 5 seconds then export in 1080p", "trim_clip@step-1 export_video@step-2<step-1"},
      {"Trim the intro THEN add captions", "trim_clip@step-1 auto_caption@step-2<step-1"},
      {"trim the intro and then fade out", "trim_clip@step-1 fade_out@step-2<step-1"},
      {"then export", "export_video@step-1"},
      {"trim the intro and fade out the end", "trim_clip@step-1 fade_out@step-2<step-1"},
      {"trim and trim again", "trim_clip@step-1"},
      {"Trim the intro, fade out the end", "trim_clip@step-1 fade_out@step-2<step-1"},
      {"trim the intro,, export", "trim_clip@step-1 export_video@step-2<step-1"},
      {"Hello, world", ""},
      // One, two and one steps: four, each after the one before.
      {"split at 0:10, autocut this, export",
       "split_clip@step-1 analyze_clip@step-2<step-1 smart_autocut@step-3<step-2 export_video@step-4<step-3"},
      // A clause that plans nothing abandons the split; the whole text is parsed.
      {"trim the intro then sing a song", "trim_clip@step-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outline(split_multi_step_request(c.text, nullptr)), c.steps);
  }
  // The clauses keep the user's capitals.
  const auto kept = split_multi_step_request("trim CLIP-9 then split Clip-3", nullptr);
  EXPECT_EQ((*kept[1].parameters)["elementId"], "Clip-3");
  // "make it black and white with a filter" has one keyword: no split, and the comma mode is not tried.
  EXPECT_EQ(outline(split_multi_step_request("make it black and white with a filter, trim it", nullptr)),
            "trim_clip@step-1");
}

TEST(Splitting, ScriptVideoRequestsTakeTheScriptWorkflow) {
  const auto script = json(R"({"script":"Hello world, this is it"})");
  // No split and a script video request: the script workflow.
  EXPECT_EQ(outline(split_multi_step_request("turn my script into a video", &script)),
            "copy_text@step-1 generate_tts@step-2 generate_video@step-3<step-2 insert_media@step-4");
  // Exactly two steps are still replaced; three or more never are.
  EXPECT_EQ(outline(split_multi_step_request("trim the intro then export the video", &script)),
            "copy_text@step-1 generate_tts@step-2 generate_video@step-3<step-2 insert_media@step-4");
  EXPECT_EQ(outline(split_multi_step_request("trim then export then fade out the video", &script)),
            "trim_clip@step-1 export_video@step-2<step-1 fade_out@step-3<step-2");
}

TEST(RepairDriver, StagesInOrder) {
  const struct {
    const char* message;
    const char* context;
    const char* workflow;
    const char* steps;
  } cases[] = {
      // 1: chat mode; "mode" decides before "intent".
      {"trim it", R"({"mode":"chat"})", R"([{"type":"trim_clip"}])", ""},
      {"trim it", R"({"intent":"chat"})", R"([{"type":"trim_clip"}])", ""},
      {"trim it", R"({"mode":"edit","intent":"chat"})", "[]", "trim_clip@step-1"},
      {"trim it", R"({"mode":"Chat"})", "[]", "trim_clip@step-1"},
      // 2: advisory questions.
      {"What's the best codec for YouTube?", "null", R"([{"type":"trim_clip"}])", ""},
      // 3: an empty list needs a gate phrase.
      {"hello there", "null", "[]", ""},
      {"please trim the intro", "null", "[]", "trim_clip@step-1"},
      // 6: a one-step plan replaces a list that lacks its type; equivalent export types count as one.
      {"export it", "null", R"([{"id":"a","type":"export_preset"}])", "export_preset@a"},
      {"export it", "null", R"([{"id":"a","type":"trim_clip"}])", "export_video@step-1"},
      {"trim the intro then export it", "null", R"([{"id":"a","type":"trim_clip"}])",
       "trim_clip@step-1 export_video@step-2<step-1"},
      {"trim the intro then export it", "null",
       R"([{"id":"a","type":"trim_clip"},{"id":"b","type":"export_preset"},{"id":"c","type":"fade_in"}])",
       "trim_clip@a export_preset@b fade_in@c"},
      // Only ffmpeg steps: any plan replaces them.
      {"trim the intro", "null", R"([{"command":"-i a b"}])", "trim_clip@step-1"},
      {"do the thing", "null", R"([{"command":"-i a b"}])", "ffmpeg@step-1"},
      // 7: templates.
      {"give me 5 title ideas", "null", R"([{"type":"generate_script"}])", ""},
      {"Generate an animated explainer about solar panels", "null", "[]",
       "generate_image@step-1 generate_tts@step-2 generate_video@step-3"},
      {"Make it a bullet point script", "null", R"([{"type":"generate_script"}])", "copy_text@step-1"},
      {"Make it a bullet point script", "null", "[]", ""},
      // The request's own plan comes before the templates: here the stock brief (four steps) replaces
      // a shorter list, and the background-music template answers only for a list the plan keeps.
      {"Add background music to my stock video", "null", R"([{"id":"f","type":"fetch_media"},{"type":"generate_tts"}])",
       "generate_script@step-1 fetch_media@step-2<step-1 generate_tts@step-3<step-1 insert_media@step-4<step-2"},
      {"Add background music to my stock video", "null",
       R"([{"type":"generate_script"},{"type":"fetch_media"},{"type":"generate_tts"},{"type":"insert_media"}])",
       "add_background_music@step-1"},
      {"make a video about jazz legends", "null", R"([{"type":"generate_script"}])",
       "generate_script@step-1 generate_tts@step-2 generate_video@step-3<step-2 insert_media@step-4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.message) + " " + c.context + " " + c.workflow);
    EXPECT_EQ(repair_outline(c.message, c.context, c.workflow), c.steps);
  }
}

TEST(RepairDriver, StockInsertRepair) {
  const auto steps = synthesize_or_repair_workflow(
      "make a stock montage", nullptr,
      coerce_workflow_steps(json(R"([{"id":"f1","type":"fetch_media","parameters":{"query":"city night"}},)"
                                 R"({"type":"generate_tts"}])")));
  // The plan (the stock brief) replaces the list here: it has more steps.
  EXPECT_EQ(outline(steps),
            "generate_script@step-1 fetch_media@step-2<step-1 generate_tts@step-3<step-1 "
            "insert_media@step-4<step-2");
  // Where the plan does not replace the list, the insert step is appended.
  const auto kept = synthesize_or_repair_workflow(
      "put the montage to timeline", nullptr,
      coerce_workflow_steps(json(R"([{"id":"f1","type":"fetch_media","parameters":{"query":"city night"}},)"
                                 R"({"type":"generate_tts"}])")));
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(text_of({kept[2]}),
            R"([{"dependsOn":["f1"],"id":"step-3","label":"Insert fetched stock clip on timeline","parameters":)"
            R"({"mediaId":"pexels-city-night-1","position":"0:00","trackIndex":"0"},"type":"insert_media"}])");
  const auto after_previous = synthesize_or_repair_workflow(
      "insert after previous", nullptr, coerce_workflow_steps(json(R"([{"id":"","type":"fetch_media"}])")));
  // An empty id is generated by the coercion, so dependsOn names it.
  EXPECT_EQ(outline(after_previous), "fetch_media@step-1 insert_media@step-2<step-1");
  EXPECT_EQ((*after_previous[1].parameters)["position"], "after previous");
  EXPECT_EQ((*after_previous[1].parameters)["mediaId"], "pexels-stock-1");
  // A list that has insert_media gets no second one.
  EXPECT_EQ(repair_outline("put the montage to timeline", "null",
                           R"([{"id":"f","type":"fetch_media"},{"id":"i","type":"insert_media"}])"),
            "fetch_media@f insert_media@i");
}

TEST(RepairDriver, FadeRepairOfTheAdoptedPlanAndOfAKeptList) {
  // The plan (a transition step) replaces a list of fade_in steps.
  EXPECT_EQ(project_model::write_json_text(repair_workflow("add a fade in transition between clip-1 and clip-2",
                                                           nullptr, json(R"([{"id":"s","type":"fade_in"}])"))),
            R"([{"id":"step-1","label":"Apply fade transition","parameters":{"duration":0.5,"fromElementId":"clip-1",)"
            R"("toElementId":"clip-2","type":"fade"},"type":"apply_transition"}])");
  // With no plan (an advice phrase) the list is kept and its fade_in steps are mended last.
  EXPECT_EQ(project_model::write_json_text(repair_workflow("what is the best fade in transition from clip-1 to clip-2",
                                                           nullptr, json(R"([{"id":"s","type":"fade_in"}])"))),
            R"([{"id":"s","label":"Fade In","parameters":{"duration":0.5,"fromElementId":"clip-1","toElementId":)"
            R"("clip-2","type":"fade"},"type":"apply_transition"}])");
}

TEST(RepairWorkflow, TextAnswerEqualsTheWrittenValue) {
  const auto context = json(R"({"selectedElement":"clip-4"})");
  for (const char* message :
       {"trim then export then fade in transition to clip-9", "hello", "make a stock video about owls"}) {
    SCOPED_TRACE(message);
    const auto workflow = json(R"([{"type":"fade_in","label":""},{"command":"-i a b"}])");
    EXPECT_EQ(repair_workflow_text(message, &context, workflow),
              project_model::write_json_text(repair_workflow(message, &context, workflow)));
  }
}

TEST(RepairWorkflow, DecimalsIgnoreACommaDecimalLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  const std::string answer = text_of(parse_intent("freeze frame at 0:12 for 3.5 seconds", nullptr));
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(answer, R"([{"id":"step-1","label":"Freeze frame","parameters":{"duration":3.5,"elementId":"clip-1",)"
                    R"("time":"0:12"},"type":"freeze_frame"}])");
}

TEST(RepairWorkflow, NeverFailsOnOddInput) {
  for (const char* workflow : {"null", "{}", "[[],{},1,\"x\",{\"type\":{}}]"}) {
    SCOPED_TRACE(workflow);
    EXPECT_TRUE(repair_workflow("", nullptr, json(workflow)).is_array());
  }
  const auto odd = json(R"({"selectedElement":[],"assets":{},"videoBrief":[],"mode":5})");
  EXPECT_TRUE(repair_workflow("trim then make a stock video, export", &odd, json("[]")).is_array());
  std::string invalid = "trim \xFF\xFE then export";
  EXPECT_TRUE(repair_workflow(invalid, nullptr, json("[]")).is_array());
}

}  // namespace
}  // namespace zelvane::agent_repair
