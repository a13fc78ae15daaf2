// The clause intent parser: one clause (or a whole short request) to steps.
// Preliminaries first, then the rules in their fixed order; the first rule
// whose test passes returns at once, with defaults for values it cannot find.

#include "../json_access.h"
#include "../patterns.h"
#include "zelvane/agent_dispatch/chapter_label.h"
#include "zelvane/agent_repair/planners.h"
#include "zelvane/agent_repair/request_text.h"
#include "zelvane/agent_triage/chat_text.h"

namespace zelvane::agent_repair {

using agent_triage::contains;
using agent_triage::contains_any;
using agent_triage::cut_bytes;
using agent_triage::lower_case;
using agent_triage::trim;

namespace {

// Maps one clause to steps by running groups of phrase tests in a fixed order, where the first
// rule that passes decides. The groups read a shared Clause holding the original text, its
// lower-cased copy and the target element. Tests mostly use the lower-cased copy, while values
// such as topics and clip ids are read from the original. Since tests match substrings, moving a
// rule can change which one answers. The explainer steps also serve the repair driver's template.
constexpr std::size_t kLabelValueBytes = 40;

// The limit applies to the value and not the prefix; callers still store the full value in the
// parameters.
std::string label_with(std::string_view prefix, std::string_view value) {
  return std::string(prefix) + std::string(cut_bytes(value, kLabelValueBytes));
}

// Ids made here are always "step-1"; split_multi_step_request renumbers them when it joins
// clauses.
StepList one(std::string type, JsonValue parameters, std::string label) {
  StepList steps;
  steps.push_back(new_workflow_step(std::move(type), std::move(parameters), std::move(label), "step-1"));
  return steps;
}

// A failed search and a group that took no part both give an empty string.
std::string group_text(const std::optional<agent_triage::Captures>& m, std::size_t index) {
  return m ? std::string(m->group(index).value_or("")) : std::string();
}

// "{digits} minutes" for a unit word that begins with "min", else "{digits} seconds".
std::string duration_phrase(const agent_triage::Captures& m) {
  const std::string_view digits = m.group(1).value_or("");
  std::string_view unit = m.group(0).value_or("");
  // Dropping as many bytes as there are digits leaves the unit: "5 min" becomes "min" after
  // trimming. The bound is needed because removing more than the view holds is undefined.
  unit.remove_prefix(std::min(unit.size(), digits.size()));
  unit = trim(unit);
  const bool minutes = unit.size() >= 3 && lower_case(unit.substr(0, 3)) == "min";
  return std::string(digits) + (minutes ? " minutes" : " seconds");
}

// The text and context are borrowed and must outlive the clause. The element starts empty and is
// set by parse_intent before the rules run.
struct Clause {
  std::string_view text;
  const JsonValue* context;
  std::string lower;
  std::string element;  // E: the first clip reference, else the context's default target
};

// As in the other rule groups, no value means no rule matched and the next group is tried, whereas
// a returned list ends the search even if it is empty.
std::optional<StepList> clip_edit_rules(const Clause& c) {
  const auto& lower = c.lower;
  const auto& e = c.element;
  if (contains(lower, "trim")) {
    const auto range = rx(Rx::trim_range).search(c.text);
    JsonValue parameters = {{"elementId", e}};
    // Without a matched range the cut starts at "0:00" and ends at the first timecode in the text,
    // or at "0:05" when there is none.
    parameters["inPoint"] = range ? group_text(range, 1) : std::string("0:00");
    parameters["outPoint"] = range ? group_text(range, 2) : extract_timecode(c.text);
    return one("trim_clip", std::move(parameters), "Trim clip");
  }
  if (contains(lower, "split")) {
    return one("split_clip", {{"elementId", e}, {"time", extract_timecode(c.text)}}, "Split clip");
  }
  // Must come before the plain delete rule, or "delete the second half of the clip" would remove
  // the whole clip.
  if (rx(Rx::delete_half).matches(lower) || (contains(lower, "delete") && contains(lower, "half"))) {
    return one("delete_element", {{"elementId", e}, {"segment", "second_half"}}, "Delete second half");
  }
  // A bare "delete it" names no target word and passes on to the later rules.
  if (contains(lower, "delete") && contains_any(lower, {"clip", "timeline", "element"})) {
    return one("delete_element", {{"elementId", e}}, "Delete clip");
  }
  if (contains(lower, "duplicate")) return one("duplicate_element", {{"elementId", e}}, "Duplicate clip");
  if (contains(lower, "reverse")) return one("reverse_clip", {{"elementId", e}}, "Reverse clip");
  // Must precede the plain fade-in rule, which would otherwise take the same text and fade a
  // single clip.
  if (is_fade_transition_request(c.text)) {
    StepList steps;
    steps.push_back(build_fade_transition_step(c.text, c.context));
    return steps;
  }
  if (contains_any(lower, {"fade in", "fade-in"})) {
    return one("fade_in", {{"elementId", e}, {"duration", 1.0}}, "Fade in");
  }
  if (contains_any(lower, {"fade out", "fade-out"})) {
    return one("fade_out", {{"elementId", e}, {"duration", 1.0}}, "Fade out");
  }
  return std::nullopt;
}

std::optional<StepList> look_rules(const Clause& c) {
  const auto& lower = c.lower;
  const auto& e = c.element;
  // Thumbnail exports are left for the thumbnail rule at the end of generation_rules. Because this
  // group runs before middle_rules, "export for tiktok" becomes an export with that platform and
  // not an aspect ratio change.
  if (contains(lower, "export") && !contains(lower, "thumbnail")) {
    // 1080 is tested first, so a request naming both sizes gets 1080p, which is also the default.
    const char* resolution = contains(lower, "1080") ? "1080p" : contains(lower, "720") ? "720p" : "1080p";
    const char* platform = contains(lower, "youtube") ? "youtube" : contains(lower, "tiktok") ? "tiktok" : "generic";
    return one("export_video",
               {{"resolution", resolution}, {"codec", "h264"}, {"quality", "high"}, {"platform", platform}},
               "Export video");
  }
  if ((contains(lower, "contrast") && contains(lower, "adjust")) || rx(Rx::contrast_up).matches(lower)) {
    return one("adjust_contrast", {{"elementId", e}, {"value", 0.2}}, "Adjust contrast");
  }
  if (contains(lower, "saturation")) {
    return one("adjust_saturation", {{"elementId", e}, {"value", 0.2}}, "Adjust saturation");
  }
  if (contains_any(lower, {"crossfade", "dissolve", "transition between"})) {
    // The ids are read again because a transition needs two and the clause holds one. The list is
    // never empty, and a lone "clip-1" is paired with "clip-1-next".
    const auto ids = extract_clip_ids(c.text, c.context);
    return one("apply_transition",
               {{"fromElementId", ids[0]},
                {"toElementId", ids.size() >= 2 ? ids[1] : ids[0] + "-next"},
                {"type", "crossfade"},
                {"duration", 0.5}},
               "Apply transition");
  }
  return std::nullopt;
}

std::optional<StepList> middle_rules(const Clause& c) {
  const auto& lower = c.lower;
  const auto& e = c.element;
  if (contains(lower, "speed up") || rx(Rx::two_x).matches(lower)) {
    // "speed up" alone gives 1.5; the literal "2x" in the text gives 2.0.
    return one("change_speed", {{"elementId", e}, {"speed", contains(lower, "2x") ? 2.0 : 1.5}}, "Change speed");
  }
  if (contains(lower, "mute")) return one("set_volume", {{"elementId", e}, {"volume", 0.0}}, "Mute clip");
  if (contains_any(lower, {"add text", "text overlay"})) {
    return one("add_text",
               {{"content", extract_saying_text(c.text).value_or("Subscribe")}, {"position", "top"}, {"duration", 5.0}},
               "Add text overlay");
  }
  // "caption" needs a companion word, and "auto" or "add" will do, so a clause that merely
  // mentions a caption goes on to later rules.
  if (contains(lower, "caption") && contains_any(lower, {"add", "auto", "generate"})) {
    return one("auto_caption", {{"elementId", e}, {"language", contains(lower, "english") ? "en" : "auto"}},
               "Auto caption");
  }
  if (contains(lower, "cinematic filter") || (contains(lower, "apply") && contains(lower, "filter"))) {
    return one("apply_filter", {{"elementId", e}, {"filter", "cinematic"}, {"intensity", 0.8}}, "Apply filter");
  }
  if (contains(lower, "stabilize")) return one("stabilize_video", {{"elementId", e}}, "Stabilize video");
  if (contains(lower, "enhance quality") || (contains(lower, "enhance") && contains(lower, "1080"))) {
    // "enhance quality to 4k" gives "4k", but 1080 wins when both appear.
    const char* target = contains(lower, "1080") ? "1080p" : contains(lower, "4k") ? "4k" : "1080p";
    return one("enhance_quality", {{"elementId", e}, {"targetResolution", target}}, "Enhance quality");
  }
  if (contains_any(lower, {"9:16", "tiktok", "aspect ratio"})) {
    return one("set_aspect_ratio", {{"aspectRatio", contains_any(lower, {"9:16", "tiktok"}) ? "9:16" : "16:9"}},
               "Set aspect ratio");
  }
  if (lower.starts_with("seek to") || rx(Rx::seek_to).matches(lower)) {
    return one("seek_to", {{"time", extract_timecode(c.text)}}, "Seek playhead");
  }
  if (contains(lower, "remove background")) return one("remove_background", {{"elementId", e}}, "Remove background");
  if (contains(lower, "brightness")) {
    return one("adjust_brightness", {{"elementId", e}, {"value", 0.2}}, "Adjust brightness");
  }
  if (contains(lower, "chapter")) {
    const auto title = rx(Rx::chapter_title).search(c.text);
    return one("add_chapter",
               {{"time", extract_timecode(c.text)},
                {"title", title ? group_text(title, 1) : agent_dispatch::default_chapter_label()}},
               "Add chapter");
  }
  if (contains(lower, "freeze frame")) {
    double duration = 2.0;
    // The 2.0 seconds apply both when no length is found and when the captured text does not
    // parse.
    if (auto m = rx(Rx::freeze_for).search(lower)) duration = capture_decimal(m->group(1).value_or("")).value_or(2.0);
    return one("freeze_frame", {{"elementId", e}, {"time", extract_timecode(c.text)}, {"duration", duration}},
               "Freeze frame");
  }
  return std::nullopt;
}

std::optional<StepList> stock_rules(const Clause& c) {
  const auto& lower = c.lower;
  // An empty brief is not a decision here, so the clause goes on to the tests below.
  if (is_listicle_request(c.text)) {
    if (auto steps = plan_stock_video_brief(c.text, c.context); !steps.empty()) return steps;
  }
  // is_full_video_request refuses stock wording itself, so such clauses still reach the stock
  // brief below.
  if (is_full_video_request(c.text)) return plan_topic_to_video(c.text, c.context);

  // "videoStyle" is read only when "style" is absent. Either one set to "stock" brings a clause
  // here without any stock wording in the text.
  std::optional<std::string> style = context_string_field(c.context, "style");
  if (!style) style = context_string_field(c.context, "videoStyle");
  if (lower_case(style.value_or("")) == "stock" ||
      contains_any(
          lower, {"stock footage", "stock video", "using stock", "stock montage", "make a stock", "create a stock"})) {
    if (auto steps = plan_stock_video_brief(c.text, c.context); !steps.empty()) return steps;
    // Returning an empty list, not an absent one, stops the search, so a stock request without a
    // topic yields no steps instead of being caught by a looser rule. If a topic is not what is
    // missing, the rules below still get their turn.
    if (stock_request_lacks_topic(c.text, c.context)) return StepList{};
  }
  if (contains_any(lower, {"royalty free music", "background music", "stock audio", "stock music"})) {
    const std::string query = extract_topic(c.text, "upbeat corporate");
    // "background music" together with "stock" yields a ready-to-place track with a fixed media
    // id; other music wording becomes a search for three audio items.
    if (contains(lower, "background music") && contains(lower, "stock")) {
      return one("add_background_music", {{"mediaId", "pixabay-audio-1"}, {"volume", 0.7}}, "Add background music");
    }
    return one("fetch_media", {{"source", "pixabay"}, {"query", query}, {"count", 3u}, {"media_type", "audio"}},
               label_with("Fetch stock audio: ", query));
  }
  if (contains_any(lower,
                   {"search pexels", "search pixabay", "search unsplash", "fetch b-roll", "find stock", "find pixabay",
                    "find unsplash", "download stock", "stock photos", "stock clips", "stock media"})) {
    const std::string query = extract_stock_query(c.text, "stock footage");
    std::int64_t count = 1;
    // No number in the text means one item. A number that was matched but does not fit a signed
    // 64-bit integer gives 3.
    if (auto m = rx(Rx::stock_count).search(lower)) count = capture_integer(m->group(1).value_or("")).value_or(3);
    return one("fetch_media",
               {{"source", stock_provider_for_request(c.text)},
                {"query", query},
                {"count", integer_parameter(count)},
                {"media_type", contains(lower, "photo") ? "photo" : "video"}},
               label_with("Fetch stock media: ", query));
  }
  if (contains(lower, "fetch") && contains_any(lower, {"pexels", "pixabay", "dogs", "video"})) {
    // The fallback query is "dogs" when the word appears and "nature" otherwise; it is used if no
    // query can be extracted.
    const std::string query = extract_stock_query(c.text, contains(lower, "dogs") ? "dogs" : "nature");
    std::int64_t count = 5;
    // Here both cases fall back to 5, unlike the stock search above.
    if (auto m = rx(Rx::fetch_count).search(lower)) count = capture_integer(m->group(1).value_or("")).value_or(5);
    return one("fetch_media",
               {{"source", stock_provider_for_request(c.text)},
                {"query", query},
                {"count", integer_parameter(count)},
                {"media_type", "video"}},
               label_with("Fetch media: ", query));
  }
  if (contains_any(lower, {"insert fetched stock", "insert stock"}) ||
      (contains(lower, "insert") && contains(lower, "timeline start"))) {
    return one("insert_media", {{"mediaId", "pexels-stock-1"}, {"position", "0:00"}, {"trackIndex", 0u}},
               "Insert stock clip");
  }
  if (contains_any(lower, {"insert to timeline", "import to timeline", "import video to timeline"})) {
    return one(
        "insert_media",
        {{"mediaId", generated_media_id(extract_topic(c.text, "video"))}, {"position", "0:00"}, {"trackIndex", 0u}},
        "Import to timeline");
  }
  return std::nullopt;
}

// Shared by the parser, which passes its context and asks for reference parameters, and by the
// driver's template, which passes neither. The steps carry no dependencies; they gain them only
// when a split chains them.
StepList explainer_steps(std::string_view text, const JsonValue* context, bool with_reference) {
  const std::string topic = extract_topic(text, "SaaS pricing");
  JsonValue image = {{"prompt", topic}, {"width", 1920u}, {"height", 1080u}};
  if (with_reference) {
    // The reference keys are added only when there is something to say, so a plain explainer has
    // just a prompt and a size.
    if (needs_reference_image(text, context)) image["needs_reference"] = true;
    if (auto character = context_string_field(context, "character_image")) image["character_image"] = *character;
    if (auto reference = context_string_field(context, "referenceImageId")) image["reference_image_id"] = *reference;
  }
  StepList steps;
  steps.push_back(new_workflow_step("generate_image", std::move(image), "Generate character art", "step-1"));
  steps.push_back(new_workflow_step("generate_tts", {{"text", "Explainer about " + topic}, {"voice", "default"}},
                                    "Generate narration", "step-2"));
  steps.push_back(new_workflow_step("generate_video", {{"prompt", topic}, {"duration", 60u}},
                                    "Generate explainer video", "step-3"));
  return steps;
}

std::optional<StepList> generation_rules(const Clause& c) {
  const auto& lower = c.lower;
  // The second test leaves out animated explainers so that they can reach their own three-step
  // rule below.
  if (rx(Rx::make_video).matches(lower) || (contains(lower, "generate") && contains(lower, "video") &&
                                            !contains(lower, "animated explainer") && !contains(lower, "stock"))) {
    // Kept in a named variable because the builder receives a view of it, which must stay valid
    // through the call.
    const auto script = detect_provided_script(c.text, c.context);
    StepList steps;
    steps.push_back(build_generate_video_step("step-1", extract_topic(c.text, "video topic"),
                                              script ? std::optional<std::string_view>(*script) : std::nullopt,
                                              resolve_video_style(c.text, c.context), std::nullopt));
    return steps;
  }
  if (contains(lower, "animated explainer")) return explainer_steps(c.text, c.context, true);
  // Must come before the general narration rule, so that a request naming a script narrates that
  // script and not the text captured by the colon pattern.
  if (contains_any(lower, {"tts", "narration", "voiceover", "voice over"}) && contains(lower, "script")) {
    return one("generate_tts",
               {{"text", detect_provided_script(c.text, c.context).value_or("User provided script content.")},
                {"voice", "default"},
                {"source", "user_provided"},
                {"videoType", std::string(resolve_video_style(c.text, c.context).video_type)}},
               "Generate TTS from script");
  }
  if (contains_any(lower, {"tts", "narration"})) {
    const auto m = search_rest_of_text(Rx::colon_rest, c.text, 1);
    return one("generate_tts",
               {{"text", m ? std::string(trim(m->group(1).value_or(""))) : std::string("Welcome to our channel")},
                {"voice", "default"}},
               "Generate TTS");
  }
  if (contains_any(lower, {"generate image", "title card"})) {
    auto m = search_rest_of_text(Rx::colon_rest, c.text, 1);
    // The second pattern is tried only when the first finds nothing; with neither, the prompt is
    // "Epic Adventure".
    if (!m) m = search_rest_of_text(Rx::for_rest, c.text, 3);
    return one("generate_image",
               {{"prompt", m ? std::string(trim(m->group(1).value_or(""))) : std::string("Epic Adventure")},
                {"width", 1920u},
                {"height", 1080u}},
               "Generate image");
  }
  if (contains_any(lower, {"beat sync", "beat-sync"}))
    return one("auto_beat_sync", JsonValue::object(), "Apply beat sync");
  if (contains(lower, "storyboard")) {
    const std::string topic = extract_topic(c.text, "product launch");
    return one(
        "copy_text",
        {{"text", "# Storyboard: " + topic + "\n\n1. Hook\n2. Problem\n3. Solution\n4. CTA"}, {"format", "markdown"}},
        "Generate storyboard");
  }
  // "from scratch" requests with a word such as "timeline" are usually taken earlier by
  // is_full_video_request, so this catches what that test let through.
  if (contains_any(lower, {"hybrid interview", "from scratch"})) {
    const std::string topic = extract_topic(c.text, "video topic");
    StepList steps;
    steps.push_back(new_workflow_step("generate_script",
                                      {{"topic", topic}, {"tone", "professional"}, {"duration", "3 minutes"}},
                                      "Write script", "step-1"));
    steps.push_back(new_workflow_step("fetch_media",
                                      {{"source", "pexels"}, {"query", topic}, {"count", 3u}, {"media_type", "video"}},
                                      "Fetch b-roll", "step-2"));
    // The media id is derived from the same topic the fetch step uses as its query, which ties the
    // two steps together.
    steps.push_back(new_workflow_step("insert_media",
                                      {{"mediaId", stock_media_id(topic)}, {"position", "0:00"}, {"trackIndex", 0u}},
                                      "Insert b-roll", "step-3"));
    return steps;
  }
  if (contains_any(lower, {"unsplash photos", "sunset photos", "mountains"})) {
    return one("fetch_media",
               {{"source", "unsplash"},
                {"query", extract_stock_query(c.text, "mountains")},
                {"count", 3u},
                {"media_type", "photo"}},
               "Fetch photos");
  }
  // These words are broad, so the rule sits near the end, where more specific requests have
  // already been answered.
  if (contains_any(
          lower, {"script", "write a", "youtube script", "hook for", "draft sponsor", "bullet-point script", "cta"})) {
    // Drafts become a stored text outline, while the rest ask for a generated script: "hook for a
    // fitness app" goes to generate_script.
    if (contains_any(lower, {"draft sponsor", "bullet-point", "cta for", "write cta", "bullet point"})) {
      const std::string topic = extract_topic(c.text, "video script");
      return one("copy_text", {{"text", "# " + topic + "\n\nDraft content here."}, {"format", "markdown"}},
                 "Write script text");
    }
    const std::string topic = extract_topic(c.text, "video topic");
    const auto m = rx(Rx::duration_unit).search(lower);
    return one(
        "generate_script",
        {{"topic", topic}, {"tone", "engaging"}, {"duration", m ? duration_phrase(*m) : std::string("60 seconds")}},
        label_with("Generate script: ", topic));
  }
  if (contains(lower, "thumbnail")) {
    // The target comes from the context alone, not from the clause's element.
    return one("generate_thumbnail",
               {{"elementId", default_target_element_id(c.context)}, {"time", extract_timecode(c.text)}},
               "Generate thumbnail");
  }
  return std::nullopt;
}

}  // namespace

// Returns an empty list when nothing matches, and split_multi_step_request relies on that to
// abandon a split. Phrases asking for advice or titles are turned away before any rule can react
// to an edit word in them.
StepList parse_intent(std::string_view text, const JsonValue* context) {
  Clause clause{text, context, lower_case(text), {}};
  const auto& lower = clause.lower;
  if (contains_any(lower, {"title options", "give me 5 title", "what's the best export", "what is the best"}))
    return {};
  // A pasted script is simply stored unless the text also holds a "then" or "and" match. In that
  // case the rules run, and those that need the script detect it again.
  if (auto script = detect_provided_script(text, context); script && !rx(Rx::then_or_and).matches(lower)) {
    return one("copy_text", {{"text", *script}, {"format", "markdown"}, {"source", "user_provided"}},
               "Store provided script");
  }
  // Must be set before the loop, since many rules copy the element into their parameters; the
  // returns above do not need it.
  clause.element = resolve_element_id(text, context);
  // Content phrases are tried before the clip rules, so they win over a plain "trim" or "split" in
  // the same clause.
  if (auto steps = plan_highlights_and_autocut(text, context); !steps.empty()) return steps;

  // The order of this list is the priority between groups. A new rule must go where no earlier
  // substring test already claims its wording.
  for (auto rules : {&clip_edit_rules, &look_rules, &middle_rules, &stock_rules, &generation_rules}) {
    if (auto steps = rules(clause)) return std::move(*steps);
  }
  return {};
}

// The explainer template of the repair driver shares the parser's steps,
// without the reference-image parameters.
StepList explainer_template(std::string_view text) { return explainer_steps(text, nullptr, false); }

}  // namespace zelvane::agent_repair
