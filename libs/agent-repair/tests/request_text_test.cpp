/*
 * Pins down how a chat request in plain words is turned into the values a workflow step needs,
 * from timecodes and media ids to topics, target elements, video style and supplied scripts. Most
 * tests run a table of inputs and name the failing row with SCOPED_TRACE. Functions that also look
 * at the editor context take a pointer to a parsed JSON value, where a null pointer means no
 * context. When a request holds nothing usable, some functions answer with a built-in default,
 * some with the caller's fallback and some with an empty result, and the cases fix which one
 * applies.
 */
#include "zelvane/agent_repair/request_text.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "zelvane/agent_repair/planners.h"

namespace zelvane::agent_repair {
namespace {

TEST(RequestText, Timecodes) {
  EXPECT_EQ(extract_timecode("cut at 1:23"), "1:23");
  EXPECT_EQ(extract_timecode("at 01:02:03"), "01:02:03");
  // Three digits before the colon are no timecode, and "23:45" is not picked out of the longer
  // number either, so the default "0:05" comes back.
  EXPECT_EQ(extract_timecode("at 123:45"), "0:05");
  EXPECT_EQ(extract_timecode("no time"), "0:05");
  EXPECT_EQ(extract_timecode("at \xD9\xA1:\xD9\xA2\xD9\xA3"), "\xD9\xA1:\xD9\xA2\xD9\xA3");  // digits of another script
}

TEST(RequestText, MediaIdSlugs) {
  EXPECT_EQ(generated_media_id("Top 10 Space Facts!"), "generated-top-10-space-facts-1");
  EXPECT_EQ(stock_media_id("Top 10 Space Facts!"), "pexels-top-10-space-facts-1");
  // The slug stops after 24 characters, which here falls exactly at the end of "roman"; the "-1"
  // is added after the cut.
  EXPECT_EQ(generated_media_id("The history of the Roman Empire in ten minutes"),
            "generated-the-history-of-the-roman-1");
  EXPECT_EQ(generated_media_id("!!!"), "generated-video-1");
  EXPECT_EQ(stock_media_id("!!!"), "pexels-stock-1");
  // The 23 letters and one dash fill the 24 characters. That dash is not trimmed after the cut, so
  // it meets the dash of "-1".
  EXPECT_EQ(generated_media_id("abcdefghijklmnopqrstuvw xyz"), "generated-abcdefghijklmnopqrstuvw--1");
  // Letters outside ASCII stay, lower-cased; a lower-cased "İ" keeps its combining mark;
  // the 24 are characters, not bytes.
  EXPECT_EQ(generated_media_id("\xC4\xB0stanbul Caf\xC3\xA9"), "generated-i\xCC\x87stanbul-caf\xC3\xA9-1");
  EXPECT_EQ(stock_media_id(std::string(30, 'a') + ""), "pexels-" + std::string(24, 'a') + "-1");
  std::string e24;
  for (int i = 0; i < 30; ++i) e24 += "\xC3\xA9";
  // Each "é" takes two bytes, so 24 characters are the first 48 bytes.
  EXPECT_EQ(stock_media_id(e24), "pexels-" + e24.substr(0, 48) + "-1");
}

TEST(RequestText, Topics) {
  // In the first row the topic ends at the full stop. The two-letter candidates "it" and "ai" are
  // both refused in favour of the fallback, even though "ai" is quoted.
  const struct {
    const char* text;
    const char* fallback;
    const char* topic;
  } cases[] = {
      {"Make me a video about black holes. Short please", "video topic", "black holes"},
      {"I want to make a video", "video topic", "video topic"},
      {"Title: \"The Rise of Rome\"", "video topic", "The Rise of Rome"},
      {"about it", "video topic", "video topic"},
      {"make a video for \"ai\"", "video topic", "video topic"},
      {"Make a montage about cats", "x", "tage about cats"},
      {"make a video about 'volcanoes'", "x", "volcanoes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(extract_topic(c.text, c.fallback), c.topic);
  }
  // There is no fallback argument here, so a request without a topic gives an empty string.
  EXPECT_EQ(extract_brief_topic("nothing to see"), "");
  EXPECT_EQ(extract_brief_topic("stock footage of coral reefs"), "coral reefs");
  // The clip count is skipped, while "at night" stays part of the query. The second argument is
  // returned only when no query is found.
  EXPECT_EQ(extract_stock_query("find 5 clips of city traffic at night", "d"), "city traffic at night");
  EXPECT_EQ(extract_stock_query("stock photos about coffee.", "d"), "coffee");
  EXPECT_EQ(extract_stock_query("download unsplash photos of dogs", "d"), "dogs");
  EXPECT_EQ(extract_stock_query("download pexels videos of dogs", "d"), "d");  // the source word takes no blank
}

TEST(RequestText, SayingVisionAndClipIds) {
  // Quoted text is taken up to its closing quote, comma included; the unquoted text in the next
  // case ends before "from".
  EXPECT_EQ(extract_saying_text("add text saying \"Hello, world\" at 0:05"), "Hello, world");
  EXPECT_EQ(extract_saying_text("add text saying welcome back from the top"), "welcome back");
  EXPECT_EQ(extract_saying_text("saying hello attendees"), "hello");
  EXPECT_EQ(extract_saying_text("add a title"), std::nullopt);
  EXPECT_EQ(extract_vision_query("remove all the cars that pass by"), "cars");
  EXPECT_EQ(extract_vision_query("delete segments with a red logo."), "a red logo");
  // Without a following clause such as "that pass by", no object is cut out, and the whole
  // request, trimmed, becomes the query.
  EXPECT_EQ(extract_vision_query("  remove all the cars "), "remove all the cars");

  // Ids keep their order, their spelling and their duplicates; callers that need distinct clips
  // must remove repeats themselves.
  EXPECT_EQ(extract_clip_ids("merge clip-2, Clip-7 and clip-2", nullptr),
            (std::vector<std::string>{"clip-2", "Clip-7", "clip-2"}));
  EXPECT_EQ(extract_clip_ids("merge them", nullptr), (std::vector<std::string>{"clip-1"}));
  // Letters of any script, as well as digits and underscores, continue an id.
  EXPECT_EQ(extract_clip_ids("join clip-\xC3\xA9t\xC3\xA9_2 and clip-\xD0\xB4\xD0\xB0", nullptr),
            (std::vector<std::string>{"clip-\xC3\xA9t\xC3\xA9_2", "clip-\xD0\xB4\xD0\xB0"}));
  const auto selected = json(R"({"selectedElement":{"id":"e9"}})");
  // The selection is used only because the text names no clip; in the next case the id in the text
  // wins and keeps its capitals.
  EXPECT_EQ(resolve_element_id("trim it", &selected), "e9");
  EXPECT_EQ(resolve_element_id("trim CLIP-7", &selected), "CLIP-7");
}

TEST(RequestContext, DefaultTargetAndVagueTopics) {
  // A selection may be an object with an id or a bare string. The number 3 is neither, so the
  // first asset is used instead. Only that first asset counts: with [5, {"id":"a2"}] the answer is
  // "clip-1", not "a2".
  const struct {
    const char* context;
    const char* id;
  } targets[] = {
      {R"({"selectedElement":{"id":"clip-7"}})", "clip-7"},
      {R"({"selectedElement":"el7"})", "el7"},
      {R"({"selectedElement":3,"assets":[{"id":"a1"},{"id":"a2"}]})", "a1"},
      {R"({"assets":[]})", "clip-1"},
      {R"({"assets":[5,{"id":"a2"}]})", "clip-1"},
      {R"([1])", "clip-1"},
  };
  for (const auto& t : targets) {
    SCOPED_TRACE(t.context);
    const auto context = json(t.context);
    EXPECT_EQ(default_target_element_id(&context), t.id);
  }
  EXPECT_EQ(default_target_element_id(nullptr), "clip-1");

  // Length is judged after trimming: "abc" with blanks around it is vague, while the four letters
  // of "dogs" below are enough. Longer requests are vague when they only ask for a video without
  // saying what it shows.
  for (const char* vague :
       {"cat", "  abc  ", "make a video.", "I want to create a stock video", "I want to make a fun"}) {
    EXPECT_TRUE(is_vague_topic(vague)) << vague;
  }
  for (const char* clear : {"I want to make a video about my trip", "I want to make a short video", "dogs"}) {
    EXPECT_FALSE(is_vague_topic(clear)) << clear;
  }
}

TEST(RequestContext, StylesProvidersAndParameters) {
  const auto vlog = json(R"({"videoType":"vlog"})");
  const auto capital = json(R"({"videoType":"Vlog"})");
  EXPECT_EQ(resolve_video_style("a tiktok tutorial", &vlog).video_type, "vlog");
  // The context's videoType outranks the text and is matched with its case. An unknown value such
  // as "Vlog" leads to "general", not back to the words "tiktok" or "tutorial".
  EXPECT_EQ(resolve_video_style("a tiktok tutorial", &capital).video_type, "general");
  EXPECT_EQ(resolve_video_style("a vertical video for my bakery", nullptr).video_type, "short_form");
  EXPECT_EQ(resolve_video_style("how to bake bread", nullptr).duration, 120u);
  // Both words name a style, so this fixes their precedence: promo comes before tutorial.
  EXPECT_EQ(resolve_video_style("a promo tutorial", nullptr).video_type, "promo");
  // Precedence decides here, not position in the text: Unsplash is named first, yet Pixabay wins.
  EXPECT_EQ(stock_provider_for_request("photos from Unsplash and Pixabay"), "pixabay");
  EXPECT_EQ(stock_provider_for_request("photos"), "pexels");

  const auto step =
      build_generate_video_step("step-1", "p", std::nullopt, resolve_video_style("x", nullptr), std::nullopt);
  EXPECT_EQ(*step.label, "Generate general video");
  // The two arguments passed as nullopt leave no member behind, not even a null one.
  EXPECT_EQ(parameters_of(step),
            R"({"aspectRatio":"16:9","duration":60,"prompt":"p","style":"standard","videoType":"general"})");
  // The division gives infinity, which JSON cannot express, so the parameter becomes null.
  EXPECT_TRUE(float_parameter(1.0 / 0.0).is_null());
  // A whole floating-point value keeps its ".0", which sets it apart from an integer parameter in
  // the written text.
  EXPECT_EQ(project_model::write_json_text(float_parameter(1.0)), "1.0");
  EXPECT_EQ(project_model::write_json_text(integer_parameter(-3)), "-3");
}

TEST(Captures, IntegersAndDecimals) {
  EXPECT_EQ(capture_integer("007"), 7);
  EXPECT_EQ(capture_integer("+5"), 5);
  EXPECT_EQ(capture_integer("-5"), -5);
  EXPECT_EQ(capture_integer("9223372036854775807"), INT64_MAX);
  // A number too large for 64 bits gives no value; it is neither clamped nor wrapped.
  EXPECT_EQ(capture_integer(std::string(25, '9')), std::nullopt);
  // The patterns' \d accepts decimal digits of any script, so such a capture can reach this
  // function, which converts ASCII digits only.
  EXPECT_EQ(capture_integer("\xD9\xA3"), std::nullopt);  // Arabic-Indic three
  EXPECT_EQ(capture_integer("+-5"), std::nullopt);
  EXPECT_EQ(capture_decimal("2.5"), 2.5);
  EXPECT_EQ(capture_decimal("x"), std::nullopt);
  // The second call replaces the first list, so the step depends on "b" alone and not on both.
  const auto step =
      with_depends_on(with_depends_on(new_workflow_step("t", JsonValue::object(), "l", "s"), {"a"}), {"b"});
  EXPECT_EQ(step.depends_on, (std::optional<std::vector<std::string>>{{"b"}}));
}

TEST(ProvidedScript, MarkersPatternsAndContext) {
  // An empty "script" does not count as a script, so the lookup goes on to "userScript".
  const auto empty_script = json(R"({"script":"","userScript":"  Hello there  "})");
  const auto with_script = json(R"({"script":"  The words  "})");
  // The context is consulted only when the text speaks of a script: "make it into a video" finds
  // nothing although one is stored. A fence's language tag is dropped only in lower case, so
  // "Markdown" stays as text. Unquoted scripts end before "then", and "hi" is too short to be
  // accepted.
  const struct {
    std::string text;
    const JsonValue* context;
    std::optional<std::string> script;
  } cases[] = {
      {"here is my script:\n```markdown\nHello and welcome\n```", nullptr, "Hello and welcome"},
      {"here is my script:\n```Markdown\nHello\n```", nullptr, "Markdown\nHello"},
      {"Script: \"Welcome to the show\" then add music", nullptr, "Welcome to the show"},
      {"script: welcome everyone to our channel then add captions", nullptr, "welcome everyone to our channel"},
      {"script: hi then export", nullptr, std::nullopt},
      {"script: 'Good morning, friends'", nullptr, "Good morning, friends"},
      {"use my script please", &empty_script, "Hello there"},
      {"turn my script into a video", &with_script, "The words"},
      {"make it into a video", &with_script, std::nullopt},
      {"here\xE2\x80\x99s my script: Once upon a time", nullptr, "Once upon a time"},
      {"here\xE2\x80\x99s my script\nOnce upon a time", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(detect_provided_script(c.text, c.context), c.script);
  }
}

TEST(ReferenceImage, RulesInOrder) {
  // For the reference members the key alone counts, so even a null referenceImageId means no image
  // is needed, whereas referenceSkipped must be the boolean true. A "style" of 3 still hides
  // "videoStyle", which is why that row expects false.
  const struct {
    const char* text;
    const char* context;
    bool needs;
  } cases[] = {
      {"keep the same character in every scene", "null", true},
      {"keep the same character in every scene", R"({"referenceImageId":null})", false},
      {"keep the same character in every scene", R"({"character_image":"x"})", false},
      {"keep the same character in every scene", R"({"referenceSkipped":true})", false},
      {"keep the same character in every scene", R"({"referenceSkipped":"true"})", true},
      {"use this photo for a generic look", "null", false},
      {"make an animated explainer about taxes", "null", true},
      {"make an animated explainer about taxes", R"({"style":"Stock"})", false},
      {"make an animated explainer about taxes", R"({"videoType":"vlog"})", true},
      {"film my day", R"({"style":"Animated_Explainer"})", true},
      {"film my day", R"({"style":3,"videoStyle":"animated_explainer"})", false},
      {"make an explainer about our app", "null", true},
      {"film my travel vlog", "null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.context);
    // The "null" rows pass a pointer to a JSON null here, not a null pointer.
    const auto context = json(c.context);
    EXPECT_EQ(needs_reference_image(c.text, &context), c.needs);
  }
}

}  // namespace
}  // namespace zelvane::agent_repair
