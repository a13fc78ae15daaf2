/*
 * Pins down how plain editing requests become lists of workflow steps. Most tests are tables of a
 * request and the step expected from it, which go through parse_intent; the rest call the planners
 * for highlights, fades, stock briefs and whole videos directly. A step carries an id, a type, a
 * parameter object and, where set, a label and the ids it depends on. Steps and parameters are
 * compared as JSON text, so key order and number form count as part of the expected result. The
 * tests share no state, and an optional JSON context stands for what the editor knows, such as the
 * selected element or a video brief.
 */
#include <gtest/gtest.h>

#include "test_support.h"
#include "zelvane/agent_repair/planners.h"
#include "zelvane/agent_repair/request_text.h"

namespace zelvane::agent_repair {
namespace {

// One table row: a request and what its first step must look like. The fields set to nullptr
// switch their check off, which suits rows where only the choice of step matters or where the
// value is checked separately after the loop.
struct OneStep {
  const char* text;
  const char* type;        // "" for no step
  const char* parameters;  // normal JSON text, or nullptr to skip
  // The default leaves the label unchecked, so a row that stops after the parameters still
  // compiles and makes no statement about the label.
  const char* label = nullptr;
};

// Checks the first step alone. A request with two clauses, such as "Trim clip-2 and split clip-3",
// therefore proves the trim on clip-2 and says nothing about what follows it. The trace adds the
// request text to a failure, because every row fails at the same lines in here.
void expect_one_step(const OneStep& c, const JsonValue* context) {
  SCOPED_TRACE(c.text);
  const auto steps = parse_intent(c.text, context);
  // An empty type means the request must plan nothing at all. The return is needed because the
  // checks below read steps[0].
  if (*c.type == '\0') {
    EXPECT_TRUE(steps.empty()) << text_of(steps);
    return;
  }
  // A fatal failure returns from this helper, not from the test. That keeps steps[0] from being
  // read on an empty list, while the caller's loop still goes on to its next row.
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps[0].type, c.type);
  EXPECT_EQ(steps[0].id, "step-1");
  EXPECT_FALSE(steps[0].depends_on);
  if (c.parameters != nullptr) {
    // This compares text, so a row must write its keys in alphabetical order and its numbers as
    // they are printed: a fade has "duration":1.0, while a media fetch has "count":3.
    EXPECT_EQ(parameters_of(steps[0]), c.parameters);
  }
  if (c.label != nullptr) {
    EXPECT_EQ(steps[0].label.value_or("<none>"), c.label);
  }
}

// Covers cutting, fading, speed and freeze requests without a context, so a request that names no
// clip falls back to clip-1. Matching ignores case but values keep theirs: "Trim CLIP-7" yields
// elementId "CLIP-7".
TEST(ClauseParser, ClipEditRules) {
  // Rows pair a full request with shorter ones to show the defaults. "Trim to 0:30" starts at
  // 0:00, "split clip-4" takes the time 0:05, and "freeze frame" lasts 2.0 seconds where "for 3.5
  // seconds" gives 3.5. The fade-in row that also says "transition" must become apply_transition,
  // not fade_in, so the order in which those two are tried matters.
  const OneStep cases[] = {
      {"Trim from 0:10 to 0:45", "trim_clip", R"({"elementId":"clip-1","inPoint":"0:10","outPoint":"0:45"})",
       "Trim clip"},
      {"TRIM FROM 1:00:05 TO 1:00:20", "trim_clip",
       R"({"elementId":"clip-1","inPoint":"1:00:05","outPoint":"1:00:20"})"},
      {"Trim to 0:30", "trim_clip", R"({"elementId":"clip-1","inPoint":"0:00","outPoint":"0:30"})"},
      {"trim the first 10 seconds", "trim_clip", R"({"elementId":"clip-1","inPoint":"0:00","outPoint":"0:05"})"},
      {"Trim clip-2 and split clip-3", "trim_clip", R"({"elementId":"clip-2","inPoint":"0:00","outPoint":"0:05"})"},
      {"Trim CLIP-7", "trim_clip", R"({"elementId":"CLIP-7","inPoint":"0:00","outPoint":"0:05"})"},
      {"Split at 1:15", "split_clip", R"({"elementId":"clip-1","time":"1:15"})", "Split clip"},
      {"split clip-4", "split_clip", R"({"elementId":"clip-4","time":"0:05"})"},
      {"Delete the second half", "delete_element", R"({"elementId":"clip-1","segment":"second_half"})",
       "Delete second half"},
      {"delete the first half", "delete_element", R"({"elementId":"clip-1","segment":"second_half"})"},
      {"Delete this clip", "delete_element", R"({"elementId":"clip-1"})", "Delete clip"},
      {"delete it", "", nullptr},
      {"Duplicate clip-3", "duplicate_element", R"({"elementId":"clip-3"})", "Duplicate clip"},
      {"Fade in and fade out", "fade_in", R"({"duration":1.0,"elementId":"clip-1"})", "Fade in"},
      {"add a fade-in transition between clip-1 and clip-2", "apply_transition",
       R"({"duration":0.5,"fromElementId":"clip-1","toElementId":"clip-2","type":"fade"})", "Apply fade transition"},
      {"fade-out the end", "fade_out", R"({"duration":1.0,"elementId":"clip-1"})"},
      {"Speed up", "change_speed", R"({"elementId":"clip-1","speed":1.5})", "Change speed"},
      {"make it 2x", "change_speed", R"({"elementId":"clip-1","speed":2.0})"},
      {"speed up 3x", "change_speed", R"({"elementId":"clip-1","speed":1.5})"},
      {"it is unmuted", "set_volume", R"({"elementId":"clip-1","volume":0.0})", "Mute clip"},
      {"Freeze frame at 0:12 for 3.5 seconds", "freeze_frame",
       R"({"duration":3.5,"elementId":"clip-1","time":"0:12"})"},
      {"freeze frame", "freeze_frame", R"({"duration":2.0,"elementId":"clip-1","time":"0:05"})"},
      {"Beat-sync the cuts", "auto_beat_sync", "{}", "Apply beat sync"},
  };
  for (const auto& c : cases) expect_one_step(c, nullptr);
}

TEST(ClauseParser, LookAndExportRules) {
  // Here selectedElement is a plain string. It replaces the clip-1 default, which is why the rows
  // below expect intro-shot. The fade test passes the same key as an object with an id, so both
  // shapes have to keep working.
  const auto intro = json(R"({"selectedElement":"intro-shot"})");
  // Several rows guard near misses. A question about export presets plans nothing, "Export a
  // thumbnail" becomes a thumbnail and not an export, and "Enhance to 4k" plans nothing while
  // "enhance quality in 4k" does. Clips named in the request win over the selection, as in the
  // crossfade row; with none named, the dissolve runs from intro-shot to "intro-shot-next".
  const OneStep cases[] = {
      {"What is the best export preset for youtube?", "", nullptr},
      {"Export in 720p for YouTube", "export_video",
       R"({"codec":"h264","platform":"youtube","quality":"high","resolution":"720p"})", "Export video"},
      {"export 1080 and 720 versions", "export_video",
       R"({"codec":"h264","platform":"generic","quality":"high","resolution":"1080p"})"},
      {"Export for tiktok", "export_video",
       R"({"codec":"h264","platform":"tiktok","quality":"high","resolution":"1080p"})"},
      {"Export a thumbnail", "generate_thumbnail", R"({"elementId":"intro-shot","time":"0:05"})"},
      {"Adjust the contrast", "adjust_contrast", R"({"elementId":"intro-shot","value":0.2})"},
      {"contrast up a bit", "adjust_contrast", nullptr},
      {"lower the contrast", "", nullptr},
      {"Crossfade between clip-1 and clip-2", "apply_transition",
       R"({"duration":0.5,"fromElementId":"clip-1","toElementId":"clip-2","type":"crossfade"})", "Apply transition"},
      {"add a dissolve", "apply_transition",
       R"({"duration":0.5,"fromElementId":"intro-shot","toElementId":"intro-shot-next","type":"crossfade"})"},
      {"Apply a vintage filter", "apply_filter", R"({"elementId":"intro-shot","filter":"cinematic","intensity":0.8})"},
      {"Enhance to 4k", "", nullptr},
      {"enhance quality in 4k", "enhance_quality", R"({"elementId":"intro-shot","targetResolution":"4k"})"},
      {"enhance quality", "enhance_quality", R"({"elementId":"intro-shot","targetResolution":"1080p"})"},
      {"make it 9:16 for tiktok", "set_aspect_ratio", R"({"aspectRatio":"9:16"})"},
      {"Change the aspect ratio to 1:1", "set_aspect_ratio", R"({"aspectRatio":"16:9"})"},
      {"Brighten it", "", nullptr},
      {"more brightness", "adjust_brightness", R"({"elementId":"intro-shot","value":0.2})"},
      {"stabilize it", "stabilize_video", R"({"elementId":"intro-shot"})"},
      {"remove background", "remove_background", R"({"elementId":"intro-shot"})"},
  };
  for (const auto& c : cases) expect_one_step(c, &intro);
}

TEST(ClauseParser, TextCaptionAndMarkerRules) {
  // The text rows show where captured words end: "saying Big sale at 0:05" keeps "Big sale",
  // stopping before " at", and surrounding quotes are dropped. Without any wording the content is
  // "Subscribe". The accented chapter title is given as UTF-8 bytes and must come back unchanged,
  // with its capital kept.
  const OneStep cases[] = {
      {"Add text saying Big sale at 0:05", "add_text", R"({"content":"Big sale","duration":5.0,"position":"top"})",
       "Add text overlay"},
      {"add text saying \"Big sale\"", "add_text", R"({"content":"Big sale","duration":5.0,"position":"top"})"},
      {"add a text overlay", "add_text", R"({"content":"Subscribe","duration":5.0,"position":"top"})"},
      {"Auto captions in English", "auto_caption", R"({"elementId":"clip-1","language":"en"})"},
      {"generate captions", "auto_caption", R"({"elementId":"clip-1","language":"auto"})"},
      {"captions please", "", nullptr},
      {"Seek to 1:30", "seek_to", R"({"time":"1:30"})", "Seek playhead"},
      {"seek towards the end", "seek_to", R"({"time":"0:05"})"},
      {"Add chapter Intro at 0:30", "add_chapter", R"({"time":"0:30","title":"Intro"})", "Add chapter"},
      {"add a chapter here", "add_chapter", R"({"time":"0:05","title":"here"})"},
      {"chapter: Intro", "add_chapter", R"({"time":"0:05","title":"Chapter"})"},
      {"add chapter \xC3\x89t\xC3\xA9", "add_chapter", R"({"time":"0:05","title":"Été"})"},
  };
  for (const auto& c : cases) expect_one_step(c, nullptr);
}

// Covers requests for stock media, where the count, media type, source and query are each read
// from the text or filled with a default. "fetch dogs video" takes "dogs" as the query, while
// "fetch videos" falls back to "nature".
TEST(ClauseParser, StockRules) {
  const auto stock_style = json(R"({"style":"Stock"})");
  const OneStep cases[] = {
      {"Add stock background music", "add_background_music", R"({"mediaId":"pixabay-audio-1","volume":0.7})"},
      {"add some background music", "fetch_media",
       R"({"count":3,"media_type":"audio","query":"upbeat corporate","source":"pixabay"})",
       "Fetch stock audio: upbeat corporate"},
      {"Find stock clips of beaches", "fetch_media",
       R"({"count":1,"media_type":"video","query":"beaches","source":"pexels"})", "Fetch stock media: beaches"},
      {"download stock 5 photos from pixabay", "fetch_media",
       R"({"count":5,"media_type":"photo","query":"stock footage","source":"pixabay"})"},
      {"find stock 99999999999999999999 clips", "fetch_media", nullptr},
      {"Fetch 8 videos from pixabay", "fetch_media", nullptr},
      {"fetch videos", "fetch_media", R"({"count":5,"media_type":"video","query":"nature","source":"pexels"})"},
      {"fetch dogs video", "fetch_media", R"({"count":5,"media_type":"video","query":"dogs","source":"pexels"})"},
      {"Insert stock at the start", "insert_media", R"({"mediaId":"pexels-stock-1","position":"0:00","trackIndex":0})"},
      {"insert it at the timeline start", "insert_media", nullptr, "Insert stock clip"},
      {"Import to timeline", "insert_media", R"({"mediaId":"generated-video-1","position":"0:00","trackIndex":0})"},
      {"Fetch photos of mountains", "fetch_media",
       R"({"count":3,"media_type":"photo","query":"mountains","source":"unsplash"})", "Fetch photos"},
  };
  for (const auto& c : cases) expect_one_step(c, nullptr);
  // Indexes the first step without a check, so use it only with texts that plan a step with
  // parameters. The auto return type copies the value out before the temporary step list is
  // destroyed.
  const auto count = [](const char* text) { return (*parse_intent(text, nullptr)[0].parameters)["count"]; };
  EXPECT_EQ(count("Fetch 8 videos from pixabay"), 8);
  // The number has twenty digits and is larger than a 64-bit integer can hold. It must neither
  // fail nor wrap, and the count becomes 3 instead.
  EXPECT_EQ(count("find stock 99999999999999999999 clips"), 3);

  // A stock request without a subject still plans the brief, on the default topic.
  const auto bare = parse_intent("make a stock video", nullptr);
  // Four steps are the mark of the stock brief: script, footage, narration and insertion. The
  // assertion is fatal because bare[0] is read next.
  ASSERT_EQ(bare.size(), 4u);
  EXPECT_EQ((*bare[0].parameters)["topic"], "video topic");
  // The style sends any request that reaches the stock rows to the brief.
  EXPECT_EQ(parse_intent("film the sea and the sky", &stock_style).size(), 4u);
  // A long query is whole in the parameters and cut to 40 bytes in the label.
  const std::string query = std::string(39, 'q') + "\xC3\xA9xyz";
  // The query has 39 one-byte letters, then a two-byte character at bytes 40 and 41. Cutting at
  // exactly 40 would split that character, so the label has to stop after 39 bytes to remain valid
  // UTF-8.
  const auto steps = parse_intent("find stock clips of " + query, nullptr);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ((*steps[0].parameters)["query"], query);
  EXPECT_EQ(*steps[0].label, "Fetch stock media: " + std::string(39, 'q'));
}

TEST(ClauseParser, GenerationRules) {
  // Script rows show how a length is normalised: "5 minute" becomes "5 minutes", "45 sec" becomes
  // "45 seconds", and no length gives "60 seconds". Title cards and narration use the words after
  // the colon, or a stock phrase when there are none. The storyboard rows use escaped strings
  // because the expected JSON itself contains \n sequences.
  const OneStep cases[] = {
      {"Create a short promo video", "generate_video", nullptr, "Generate promo video"},
      {"please generate video now", "generate_video", nullptr},
      {"my video, generate it", "generate_video", nullptr},
      {"Make a thumbnail for the tutorial video", "generate_video", nullptr},
      {"make an animated explainer video", "generate_video", nullptr},
      {"Narration: Welcome back everyone", "generate_tts", R"({"text":"Welcome back everyone","voice":"default"})",
       "Generate TTS"},
      {"add narration", "generate_tts", R"({"text":"Welcome to our channel","voice":"default"})"},
      {"narrate with tts from my script", "generate_tts",
       R"({"source":"user_provided","text":"User provided script content.","videoType":"general","voice":"default"})",
       "Generate TTS from script"},
      {"Generate image for a dragon castle", "generate_image",
       R"({"height":1080,"prompt":"a dragon castle","width":1920})"},
      {"title card", "generate_image", R"({"height":1080,"prompt":"Epic Adventure","width":1920})"},
      {"title card: The Finale", "generate_image", R"({"height":1080,"prompt":"The Finale","width":1920})"},
      {"title card: Chapter One", "add_chapter", nullptr},  // the chapter row comes first
      {"storyboard for a coffee brand", "copy_text",
       "{\"format\":\"markdown\",\"text\":\"# Storyboard: a coffee brand\\n\\n1. Hook\\n2. Problem\\n3. Solution\\n4. CTA\"}"},
      {"Write a 5 minute script about green tea", "generate_script",
       R"({"duration":"5 minutes","tone":"engaging","topic":"green tea"})", "Generate script: green tea"},
      {"Write a 5 minute script about tea", "generate_script",  // "tea" is too vague a topic
       R"({"duration":"5 minutes","tone":"engaging","topic":"video topic"})"},
      {"a 45 sec script on green tea", "generate_script",
       R"({"duration":"45 seconds","tone":"engaging","topic":"green tea"})"},
      {"write a script", "generate_script", R"({"duration":"60 seconds","tone":"engaging","topic":"video topic"})"},
      {"Draft sponsor segment for a VPN", "copy_text",
       "{\"format\":\"markdown\",\"text\":\"# sor segment for a VPN\\n\\nDraft content here.\"}", "Write script text"},
      {"please dictate", "generate_script", nullptr},
      {"Thumbnail at 0:42 for clip-3", "generate_thumbnail", R"({"elementId":"clip-1","time":"0:42"})"},
      {"nonsense words here", "", nullptr},
  };
  for (const auto& c : cases) expect_one_step(c, nullptr);

  const auto explainer = parse_intent("Animated explainer about cloud backups", nullptr);
  // The whole plan is compared so that the absence of dependsOn is checked too: the image,
  // narration and video steps are expected without any links between them. With no reference image
  // in the context, the image step is marked needs_reference.
  EXPECT_EQ(
      text_of(explainer),
      R"([{"id":"step-1","label":"Generate character art","parameters":{"height":1080,"needs_reference":true,)"
      R"("prompt":"cloud backups","width":1920},"type":"generate_image"},{"id":"step-2","label":"Generate narration",)"
      R"("parameters":{"text":"Explainer about cloud backups","voice":"default"},"type":"generate_tts"},)"
      R"({"id":"step-3","label":"Generate explainer video","parameters":{"duration":60,"prompt":"cloud backups"},)"
      R"("type":"generate_video"}])");
  // With a reference in the context, the image step carries both values and no longer has
  // needs_reference. The context key referenceImageId turns into reference_image_id in the
  // parameters. The request has no topic, so the prompt falls back to "SaaS pricing".
  const auto reference = json(R"({"referenceImageId":"ref-1","character_image":"c.png"})");
  const auto with_reference = parse_intent("animated explainer", &reference);
  EXPECT_EQ(
      parameters_of(with_reference[0]),
      R"({"character_image":"c.png","height":1080,"prompt":"SaaS pricing","reference_image_id":"ref-1","width":1920})");
  const auto broll = parse_intent("hybrid interview about remote work", nullptr);
  ASSERT_EQ(broll.size(), 3u);
  // The media id is built from the topic, with hyphens for spaces: "remote work" gives
  // pexels-remote-work-1.
  EXPECT_EQ(parameters_of(broll[2]), R"({"mediaId":"pexels-remote-work-1","position":"0:00","trackIndex":0})");
}

TEST(ClauseParser, PreliminariesAndHighlights) {
  // A pasted script is returned as text to copy, with the lead-in "here is my script:" removed and
  // its capitals kept, instead of being read as editing commands.
  const auto pasted = parse_intent("here is my script: Welcome to the channel everyone", nullptr);
  ASSERT_EQ(pasted.size(), 1u);
  EXPECT_EQ(pasted[0].type, "copy_text");
  EXPECT_EQ(parameters_of(pasted[0]),
            R"({"format":"markdown","source":"user_provided","text":"Welcome to the channel everyone"})");
  // The same script followed by "then export it" plans a single export step, with no copy_text
  // step in front of it.
  const auto then_export = parse_intent("here is my script: Welcome to the channel everyone then export it", nullptr);
  ASSERT_EQ(then_export.size(), 1u);
  EXPECT_EQ(then_export[0].type, "export_video");
  // The highlights planner answers before the rules ("cut" would otherwise not matter; "trim" would).
  EXPECT_EQ(parse_intent("trim the dead air", nullptr)[0].type, "remove_silence");
}

// Calls the highlights planner directly, so an empty result means that this planner passes on the
// request, not that nothing could be planned for it. The rows also fix which group wins: "cut the
// dead air" removes silence, while "cut dead moments" needs an analysis first.
TEST(VisionPlanner, GroupsInOrder) {
  const struct {
    const char* text;
    // The types are joined with commas and no spaces, in step order; an empty string stands for no
    // steps.
    const char* steps;  // the types, joined
    const char* last_label;
  } cases[] = {
      {"give me 3 clips of the best moments", "analyze_clip,ai_clipper", "Extract top 3 highlight clips"},
      {"extract highlights", "analyze_clip,ai_clipper", "Extract top 5 highlight clips"},
      {"top10 clips of the best moments", "analyze_clip,ai_clipper", "Extract top 5 highlight clips"},
      {"\xD9\xA3 clips of the best moments", "analyze_clip,ai_clipper", "Extract top 5 highlight clips"},
      {"cut the dead air", "remove_silence", "Remove silence"},
      {"smart cut the boring speech parts", "smart_autocut", "Smart autocut (speech_pauses)"},
      {"cut dead moments", "analyze_clip,smart_autocut", "Smart autocut (vision)"},
      {"autocut this", "analyze_clip,smart_autocut", "Smart autocut (combined)"},
      {"smart cut the silence", "smart_autocut", "Smart autocut (silence)"},
      {"find the clip where a car drives by", "analyze_clip,remove_content_segments",
       "Remove segments matching: find the clip where a car drives by"},
      {"auto tag my footage", "auto_tag_clips", "Auto tag clip"},
      {"which clip has the dog", "find_clip_by_content", "Find clips by visual content"},
      {"Describe the opening", "analyze_clip", "Analyze clip with vision"},
      {"please describe my clip", "analyze_clip", "Analyze clip with vision"},
      {"detect scene changes", "detect_scene_changes", "Detect scene changes"},
      {"pick a thumbnail", "generate_thumbnail_from_content", "Pick best thumbnail frame"},
      {"reframe this for instagram", "analyze_clip,auto_reframe", "Auto reframe to 16:9"},
      {"auto reframe to vertical", "analyze_clip,auto_reframe", "Auto reframe to 9:16"},
      {"reframe it", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto steps = plan_highlights_and_autocut(c.text, nullptr);
    std::string types;
    for (const auto& step : steps) types += (types.empty() ? "" : ",") + step.type;
    EXPECT_EQ(types, c.steps);
    // The row without steps has a null last_label, so the loop must move on before the label is
    // read.
    if (steps.empty()) continue;
    EXPECT_EQ(*steps.back().label, c.last_label);
    EXPECT_FALSE(steps[0].depends_on);
    if (steps.size() == 2) {
      EXPECT_EQ(steps[1].id, "step-2");
      // In a two-step plan the second step must wait for the analysis. Comparing against a filled
      // optional lets a missing dependency fail the check without being dereferenced.
      EXPECT_EQ(steps[1].depends_on, (std::optional<std::vector<std::string>>{{"step-1"}}));
    }
  }
  const auto highlights = plan_highlights_and_autocut("give me 3 clips of the best moments", nullptr);
  EXPECT_EQ(parameters_of(highlights[1]), R"({"count":3,"elementId":"clip-1","mode":"highlights"})");
  // A 100-letter query shows the two uses apart: the parameters keep it whole, while the label
  // keeps its first 40 letters.
  const std::string query(100, 'q');
  const auto removal = plan_highlights_and_autocut("remove all " + query + " where it shows", nullptr);
  EXPECT_EQ((*removal[1].parameters)["query"], query);
  EXPECT_EQ(*removal[1].label, "Remove segments matching: " + query.substr(0, 40));
}

TEST(FadeTransition, RecognitionPairsAndMending) {
  EXPECT_TRUE(is_fade_transition_request("Add a fade in transition between clip-a and clip-b"));
  EXPECT_TRUE(is_fade_transition_request("FADE-IN TRANSITION from CLIP-9"));
  EXPECT_TRUE(is_fade_transition_request("transition: fadein"));
  // Each text misses one part of the phrase: the first has no "in", the second has no
  // "transition", and the third has two spaces where one space, a hyphen or nothing is accepted.
  for (const char* no : {"Add a fade transition", "fade in the music", "fade  in transition"}) {
    EXPECT_FALSE(is_fade_transition_request(no)) << no;
  }
  // The next three checks cover how the pair of clips is chosen. With no clip in the text, the
  // selected element starts the pair and its id plus "-next" ends it; one named clip does the
  // same; of three named clips, the first two are used.
  const auto el7 = json(R"({"selectedElement":{"id":"el7"}})");
  EXPECT_EQ(parameters_of(build_fade_transition_step("Fade-in transition please", &el7)),
            R"({"duration":0.5,"fromElementId":"el7","toElementId":"el7-next","type":"fade"})");
  EXPECT_EQ(parameters_of(build_fade_transition_step("FADE-IN TRANSITION from CLIP-9", nullptr)),
            R"({"duration":0.5,"fromElementId":"CLIP-9","toElementId":"CLIP-9-next","type":"fade"})");
  EXPECT_EQ(parameters_of(build_fade_transition_step("fade in transition clip-1 clip-2 clip-3", nullptr)),
            R"({"duration":0.5,"fromElementId":"clip-1","toElementId":"clip-2","type":"fade"})");

  const std::string message = "fade in transition from clip-1 to clip-2";
  // Sends the given workflow through coercion before mending, as a list of typed steps is what the
  // planner takes. The clip names come from the message, not from the workflow.
  const auto mend = [&](const char* workflow) {
    return text_of(plan_fade_transition(message, nullptr, coerce_workflow_steps(json(workflow))));
  };
  // A fade_in step is turned into a transition in place. Its id, label and dependsOn survive, the
  // duration 1 is kept as 1.0, and elementId gives way to the from and to pair taken from the
  // message.
  EXPECT_EQ(mend(R"([{"id":"f","type":"fade_in","label":"Fade in","dependsOn":["x"],)"
                 R"("parameters":{"elementId":"clip-2","duration":1}}])"),
            R"([{"dependsOn":["x"],"id":"f","label":"Fade in","parameters":{"duration":1.0,"fromElementId":"clip-1",)"
            R"("toElementId":"clip-2","type":"fade"},"type":"apply_transition"}])");
  const char* both = R"([{"id":"a","type":"fade_in"},{"id":"b","type":"apply_transition"}])";
  // A workflow that already holds an apply_transition step must come through untouched, even
  // though it also has a fade_in. It is compared with the coerced list because coercion alone can
  // change a step, for instance by giving it a label.
  EXPECT_EQ(mend(both), text_of(coerce_workflow_steps(json(both))));
  EXPECT_EQ(mend(R"([{"id":"a","type":"Fade_In"}])"), "[]");  // not a known type, dropped by coercion
  // Shows which old parameters are accepted. In the first step, the numeric type and the text
  // duration "2" are replaced by "fade" and 0.5, and transitionType does not step in. In the
  // second, type is absent, so "wipe" is taken from transitionType, and the given toElementId "x"
  // is kept.
  EXPECT_EQ(mend(R"([{"id":"a","type":"fade_in","parameters":{"type":3,"transitionType":"wipe","duration":"2"}},)"
                 R"({"id":"b","type":"fade_in","parameters":{"transitionType":"wipe","toElementId":"x"}}])"),
            R"([{"id":"a","label":"Fade In","parameters":{"duration":0.5,"fromElementId":"clip-1","toElementId":)"
            R"("clip-2","type":"fade"},"type":"apply_transition"},{"id":"b","label":"Fade In","parameters":)"
            R"({"duration":0.5,"fromElementId":"clip-1","toElementId":"x","type":"wipe"},"type":"apply_transition"}])");
  // A step without a label gets the transition's label.
  StepList unlabelled;
  // This step is built by hand because coercion would fill in a label such as "Fade In", and the
  // case without one would never be reached.
  unlabelled.push_back(new_workflow_step("fade_in", JsonValue::object(), "", "s"));
  unlabelled[0].label.reset();
  EXPECT_EQ(*plan_fade_transition(message, nullptr, std::move(unlabelled))[0].label, "Apply fade transition");
}

TEST(StockBrief, TopicsQueriesAndLabels) {
  const auto reefs = plan_stock_video_brief("make a stock video about coral reefs", nullptr);
  // The links matter as much as the steps: footage and narration both wait for the script, and the
  // insertion waits for the footage alone.
  EXPECT_EQ(text_of(reefs),
            R"([{"id":"step-1","label":"Write script: coral reefs","parameters":{"duration":"60 seconds","tone":)"
            R"("engaging","topic":"coral reefs"},"type":"generate_script"},{"dependsOn":["step-1"],"id":"step-2",)"
            R"("label":"Fetch B-roll: coral reefs","parameters":{"count":5,"media_type":"video","query":"coral reefs",)"
            R"("source":"pexels"},"type":"fetch_media"},{"dependsOn":["step-1"],"id":"step-3","label":)"
            R"("Generate narration from script","parameters":{"voice":"default"},"type":"generate_tts"},)"
            R"({"dependsOn":["step-2"],"id":"step-4","label":"Insert stock clips on timeline","parameters":)"
            R"({"mediaId":"pexels-coral-reefs-1","position":"0:00","trackIndex":0},"type":"insert_media"}])");

  // A brief in the context beats the request text. Its topic is trimmed, its tone is lowered to
  // "calm", and searchQuery replaces the topic as the footage query.
  const auto brief = json(R"({"videoBrief":{"topic":"  Ocean life  ","tone":"Calm","duration":"2 minutes",)"
                          R"("searchQuery":"underwater reef"}})");
  const auto ocean = plan_stock_video_brief("whatever", &brief);
  ASSERT_EQ(ocean.size(), 4u);
  EXPECT_EQ(parameters_of(ocean[0]), R"({"duration":"2 minutes","tone":"calm","topic":"Ocean life"})");
  EXPECT_EQ((*ocean[1].parameters)["query"], "underwater reef");

  const auto vague_brief = json(R"({"videoBrief":{"topic":"make a video"},"llmExtract":{"topic":"Good topic"}})");
  // A brief whose topic is too vague stops the plan altogether. Neither the good llmExtract topic
  // nor "volcanoes" in the text is used in its place.
  EXPECT_TRUE(plan_stock_video_brief("about volcanoes", &vague_brief).empty());
  // A vague topic in llmExtract is treated more mildly than one in the brief: planning goes on
  // with the topic from the text. The searchQuery of the same extract is still used, ahead of the
  // one in videoBrief.
  const auto vague_extract = json(R"({"llmExtract":{"topic":"cat","searchQuery":"lava flows"},)"
                                  R"("videoBrief":{"searchQuery":"dog"}})");
  const auto volcano = plan_stock_video_brief("stock footage about volcanoes", &vague_extract);
  ASSERT_EQ(volcano.size(), 4u);
  EXPECT_EQ((*volcano[0].parameters)["topic"], "volcanoes");
  EXPECT_EQ((*volcano[1].parameters)["query"], "lava flows");
  EXPECT_EQ((*plan_stock_video_brief("nothing here", nullptr)[0].parameters)["topic"], "video topic");

  // The two labels have different limits: the script label keeps 36 bytes of the topic and the
  // footage label 32 bytes of the query.
  const std::string letters50(50, 'x');
  const auto long_topic =
      json(R"({"videoBrief":{"topic":")" + letters50 + R"(","searchQuery":")" + std::string(40, 'y') + R"("}})");
  const auto cut = plan_stock_video_brief("", &long_topic);
  EXPECT_EQ(*cut[0].label, "Write script: " + std::string(36, 'x'));
  EXPECT_EQ(*cut[1].label, "Fetch B-roll: " + std::string(32, 'y'));
  // A videoBrief that is not an object is ignored, so the topic can still come from llmExtract.
  const auto string_brief = json(R"({"videoBrief":"x","llmExtract":{"topic":"rainforest birds"}})");
  EXPECT_EQ(parameters_of(plan_stock_video_brief("", &string_brief)[0]),
            R"({"duration":"60 seconds","tone":"engaging","topic":"rainforest birds"})");

  // A listicle needs digits after "top": "Top 5" counts, "top ten" does not, and "topical" must
  // not match on its first letters.
  for (const char* yes : {"Top 5 goals", "best of 2023"}) EXPECT_TRUE(is_listicle_request(yes)) << yes;
  for (const char* no : {"topical news", "top ten goals"}) EXPECT_FALSE(is_listicle_request(no)) << no;
  const auto topic_brief = json(R"({"videoBrief":{"topic":"x y z w"}})");
  // The answer is true only for a stock request with no topic in either the context or the text.
  // "hello" gives false because it is not a stock request, not because it has a topic.
  EXPECT_FALSE(stock_request_lacks_topic("make a stock video", &topic_brief));
  EXPECT_TRUE(stock_request_lacks_topic("make a stock video", nullptr));
  EXPECT_FALSE(stock_request_lacks_topic("make a stock video about whales", nullptr));
  EXPECT_FALSE(stock_request_lacks_topic("hello", nullptr));
}

TEST(VideoWorkflows, TopicAndScript) {
  const auto topic = plan_topic_to_video("make a video about volcanoes", nullptr);
  // Here only the video step has a dependency, on the narration, unlike the stock brief, whose
  // later steps all have one. The videoType is repeated in each step's parameters.
  EXPECT_EQ(
      text_of(topic),
      R"([{"id":"step-1","label":"Write script: volcanoes","parameters":{"duration":"60 seconds","tone":"engaging",)"
      R"("topic":"volcanoes","videoType":"general"},"type":"generate_script"},{"id":"step-2","label":)"
      R"("Generate TTS audio","parameters":{"text":"Narration for volcanoes","videoType":"general","voice":)"
      R"("default"},"type":"generate_tts"},{"dependsOn":["step-2"],"id":"step-3","label":"Generate general video",)"
      R"("parameters":{"aspectRatio":"16:9","duration":60,"prompt":"volcanoes","style":"standard","videoType":)"
      R"("general"},"type":"generate_video"},{"id":"step-4","label":"Import video to timeline","parameters":)"
      R"({"mediaId":"generated-volcanoes-1","position":"0:00","trackIndex":0,"videoType":"general"},"type":)"
      R"("insert_media"}])");
  // With no script supplied, the narration text and the video's script must still hold the same
  // placeholder sentence, so the two steps agree with each other.
  const auto script = plan_script_to_video("script to video", nullptr);
  ASSERT_EQ(script.size(), 4u);
  EXPECT_EQ((*script[0].parameters)["text"], "User provided script content.");
  EXPECT_EQ((*script[2].parameters)["script"], "User provided script content.");
  EXPECT_EQ((*script[2].parameters)["prompt"], "video from script");
  // As with the long queries above, the topic stays whole in the parameters; the label limit in
  // this workflow is 40 letters, not the 36 of the stock brief.
  const std::string sixty(60, 't');
  const auto long_topic = plan_topic_to_video("make a video about " + sixty, nullptr);
  EXPECT_EQ((*long_topic[0].parameters)["topic"], sixty);
  EXPECT_EQ(*long_topic[0].label, "Write script: " + sixty.substr(0, 40));
}

}  // namespace
}  // namespace zelvane::agent_repair
