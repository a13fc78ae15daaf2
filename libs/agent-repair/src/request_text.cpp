// Request text helpers, the request context and style utilities, the step
// helpers, provided-script detection and the reference-image decision.

#include "zelvane/agent_repair/request_text.h"

#include <array>
#include <charconv>

#include "json_access.h"
#include "patterns.h"
#include "zelvane/agent_repair/planners.h"
#include "zelvane/agent_triage/chat_text.h"

namespace zelvane::agent_repair {

using agent_triage::contains;
using agent_triage::contains_any;
using agent_triage::lower_case;
using agent_triage::trim;

namespace {

constexpr std::size_t kSlugCharacters = 24;
// Exclusive bound: a labelled script of exactly 7 bytes is still rejected, one of 8 is taken.
constexpr std::size_t kScriptMinimumBytes = 7;

struct PresetRow {
  VideoStylePreset preset;
  std::array<std::string_view, 9> keywords;  // empty entries unused
};

// Row order is priority, since the first row with a keyword inside the message wins: "explain how
// to bake" holds "how to" and "explain", and resolves to tutorial because that row comes before
// explainer.
constexpr std::array<PresetRow, 7> kPresets{{
    {{"short_form", "9:16", "fast-paced", 30},
     {"tiktok", "reels", "youtube shorts", "short-form", "short form", "vertical video", "9:16", "instagram video",
      "instagram reel"}},
    {{"promo", "9:16", "punchy", 30}, {"promo", "commercial", "ad video", "advertisement", "product launch video"}},
    {{"tutorial", "16:9", "instructional", 120}, {"tutorial", "how to", "how-to", "step by step", "step-by-step"}},
    {{"vlog", "16:9", "casual", 90}, {"vlog", "travel vlog", "day in the life"}},
    {{"explainer", "16:9", "animated", 60}, {"explainer", "explain", "breakdown", "animated explainer"}},
    {{"documentary", "16:9", "cinematic", 180}, {"documentary", "docu-style", "docu style"}},
    {{"interview", "16:9", "talking-head", 90}, {"interview", "talking head", "podcast clip"}},
}};
constexpr VideoStylePreset kGeneralPreset{"general", "16:9", "standard", 60};

std::string_view strip_char(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// Trim, strip double quotes, strip apostrophes.
std::string_view clean_topic(std::string_view group) { return strip_char(strip_char(trim(group), '"'), '\''); }

std::string group_one(const agent_triage::Captures& m) { return std::string(m.group(1).value_or("")); }

std::optional<std::string> quoted_topic(std::string_view text) {
  if (auto m = rx(Rx::quoted_text).search(text)) {
    const auto topic = trim(m->group(1).value_or(""));
    if (!topic.empty()) return std::string(topic);
  }
  return std::nullopt;
}

// Looks at the first match of each pattern only. A match that is empty or vague after cleaning
// does not end the search; the next pattern gets its turn, so the list order ranks the patterns.
std::optional<std::string> first_topic_phrase(std::string_view text, std::initializer_list<Rx> patterns) {
  for (const Rx which : patterns) {
    auto m = rx(which).search(text);
    if (!m) continue;
    const auto topic = clean_topic(m->group(1).value_or(""));
    if (!topic.empty() && !is_vague_topic(topic)) return std::string(topic);
  }
  return std::nullopt;
}

// Joins the word runs of the lowered topic with dashes, so "Deep Sea Life!" with prefix
// "generated-" becomes "generated-deep-sea-life-1". A topic of punctuation alone strips down to
// nothing and takes empty_slug instead.
std::string slug_media_id(std::string_view topic, std::string_view prefix, std::string_view empty_slug) {
  const std::string lowered = lower_case(topic);
  std::string dashed;
  std::size_t start = 0;
  for (const auto& run : rx(Rx::non_word_run).search_all(lowered)) {
    dashed.append(lowered, start, run.begin - start);
    dashed.push_back('-');
    start = run.end;
  }
  // The loop copies only the text before each run, so the piece after the last one, or the whole
  // topic when there is no run, is added here.
  dashed.append(lowered, start);
  std::string slug(agent_triage::cut_scalars(strip_char(dashed, '-'), kSlugCharacters));
  if (slug.empty()) slug = empty_slug;
  return std::string(prefix) + slug + "-1";
}

}  // namespace

// --- the request context

std::optional<std::string> context_string_field(const JsonValue* context, std::string_view key) {
  if (const std::string* text = string_member(context, key)) return *text;
  return std::nullopt;
}

std::string default_target_element_id(const JsonValue* context) {
  // The choices run from most to least specific: the selected element as a plain string, its "id",
  // the "id" of the first asset, then a fixed name. Later assets are not looked at when the first
  // has no string id.
  if (const JsonValue* selected = member(context, "selectedElement")) {
    if (selected->is_string()) return selected->get<std::string>();
    if (const std::string* id = string_member(selected, "id")) return *id;
  }
  if (const JsonValue* assets = member(context, "assets");
      assets != nullptr && assets->is_array() && !assets->empty()) {
    if (const std::string* id = string_member(&(*assets)[0], "id")) return *id;
  }
  return "clip-1";
}

bool is_vague_topic(std::string_view text) {
  const auto trimmed = trim(text);
  if (trimmed.size() < 4) return true;
  if (rx(Rx::vague_topic).matches(trimmed)) return true;
  if (rx(Rx::want_to_make_a).matches(trimmed)) return rx(Rx::word_run).search_all(trimmed).size() < 7;
  return false;
}

VideoStylePreset resolve_video_style(std::string_view message, const JsonValue* context) {
  // A string videoType settles the style alone: the message is not consulted, and a value that
  // equals no preset name exactly, letter case included, gives the general preset. A videoType of
  // another JSON type counts as absent.
  if (const std::string* type = string_member(context, "videoType")) {
    for (const auto& row : kPresets) {
      if (row.preset.video_type == *type) return row.preset;
    }
    return kGeneralPreset;
  }
  const std::string lower = lower_case(message);
  for (const auto& row : kPresets) {
    for (const auto keyword : row.keywords) {
      // Rows with fewer than nine keywords end in empty views, and an empty string is a substring
      // of every text, so these slots must be skipped or the first row that has one would win.
      if (!keyword.empty() && contains(lower, keyword)) return row.preset;
    }
  }
  return kGeneralPreset;
}

std::string stock_provider_for_request(std::string_view message) {
  const std::string lower = lower_case(message);
  // Pixabay is tested first, so it wins when a message names both providers.
  if (contains(lower, "pixabay")) return "pixabay";
  if (contains(lower, "unsplash")) return "unsplash";
  return "pexels";
}

WorkflowStep build_generate_video_step(std::string id, std::string_view prompt, std::optional<std::string_view> script,
                                       const VideoStylePreset& preset,
                                       std::optional<std::vector<std::string>> depends_on) {
  JsonValue parameters = {
      {"prompt", std::string(prompt)},
      {"videoType", std::string(preset.video_type)},
      {"aspectRatio", std::string(preset.aspect_ratio)},
      {"duration", preset.duration},
      {"style", std::string(preset.style)},
  };
  // The key is left out when there is no script, rather than set to null or an empty string.
  if (script) parameters["script"] = std::string(*script);
  WorkflowStep step = new_workflow_step("generate_video", std::move(parameters),
                                        "Generate " + std::string(preset.video_type) + " video", std::move(id));
  step.depends_on = std::move(depends_on);
  return step;
}

JsonValue integer_parameter(std::int64_t value) { return project_model::json_integer(value); }

// The difference is 0 for every finite value but NaN for infinities and NaN, which JSON numbers
// cannot express; those become null.
JsonValue float_parameter(double value) { return value - value == 0.0 ? JsonValue(value) : JsonValue(); }

// --- step helpers and captures

WorkflowStep new_workflow_step(std::string type, JsonValue parameters, std::string label, std::string id) {
  WorkflowStep step;
  step.id = std::move(id);
  step.type = std::move(type);
  // Parameters of any other JSON type are replaced by an empty object, so a step's parameters are
  // always an object.
  step.parameters = parameters.is_object() ? std::move(parameters) : JsonValue::object();
  step.label = std::move(label);
  return step;
}

WorkflowStep with_depends_on(WorkflowStep step, std::vector<std::string> ids) {
  // Replaces the whole dependency list; ids set earlier are not merged in.
  step.depends_on = std::move(ids);
  return step;
}

std::optional<double> capture_decimal(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text: "2.5" is accepted, "2.5s" and " 2.5" are not. from_chars
  // also reads "inf" and "nan", which float_parameter later turns into null.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> capture_integer(std::string_view text) {
  // from_chars does not accept a leading plus, so it is removed by hand. The minus check then
  // keeps "+-5" from being read as -5, while "+12" gives 12.
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value beyond 64 bits, such as 9223372036854775808, reports an error here and yields no
  // result instead of a clamped number.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// --- extractors

std::string extract_timecode(std::string_view text) {
  // The first timecode is returned as written, not converted to seconds.
  if (auto m = rx(Rx::timecode).search(text)) return group_one(*m);
  return "0:05";
}

std::string generated_media_id(std::string_view topic) { return slug_media_id(topic, "generated-", "video"); }

std::string stock_media_id(std::string_view topic) { return slug_media_id(topic, "pexels-", "stock"); }

std::string extract_topic(std::string_view text, std::string_view fallback) {
  // Quoted text of eight or more characters beats every phrase pattern and skips the vagueness
  // test. Otherwise "make a video about deep sea life. Thanks" gives "deep sea life", as the group
  // stops at the period.
  if (auto quoted = quoted_topic(text)) return std::move(*quoted);
  if (auto phrase = first_topic_phrase(text, {Rx::topic_1, Rx::topic_2, Rx::topic_3, Rx::topic_4, Rx::topic_5})) {
    return std::move(*phrase);
  }
  return std::string(fallback);
}

std::string extract_brief_topic(std::string_view text) {
  if (auto quoted = quoted_topic(text)) return std::move(*quoted);
  if (auto phrase = first_topic_phrase(text, {Rx::brief_1, Rx::brief_2, Rx::brief_3, Rx::brief_4})) {
    return std::move(*phrase);
  }
  // An empty string tells the caller that no topic was found; unlike extract_topic there is no
  // fallback argument.
  return {};
}

std::string extract_stock_query(std::string_view text, std::string_view fallback) {
  for (const Rx which : {Rx::stock_query_1, Rx::stock_query_2, Rx::stock_query_3}) {
    // A stock phrase is taken without the vagueness test: "fetch 5 videos of red pandas" gives
    // "red pandas". Only when none of the three patterns matches do the general topic rules and
    // the fallback apply.
    if (auto m = rx(which).search(text)) return std::string(trim(m->group(1).value_or("")));
  }
  return extract_topic(text, fallback);
}

std::optional<std::string> extract_saying_text(std::string_view text) {
  if (auto m = rx(Rx::quoted_saying).search(text)) return group_one(*m);
  // Unquoted text ends at the first following " at" or " from", or at the end of the text, so
  // "saying Big Sale at 0:05" gives "Big Sale". The quoted form is tried first because quotes may
  // enclose those words.
  if (auto m = rx(Rx::saying).search(text)) return std::string(trim(m->group(1).value_or("")));
  return std::nullopt;
}

std::string extract_vision_query(std::string_view text) {
  for (const Rx which : {Rx::vision_1, Rx::vision_2, Rx::vision_3, Rx::vision_4, Rx::vision_5}) {
    // The first pattern that matches decides, in list order: "Remove all the shots where he
    // blinks" gives "shots" from vision_1, and vision_4, which also looks for "where", is never
    // tried.
    if (auto m = rx(which).search(text)) {
      auto query = trim(m->group(1).value_or(""));
      while (!query.empty() && query.back() == '.') query.remove_suffix(1);
      return std::string(query);
    }
  }
  if (auto saying = extract_saying_text(text)) return std::move(*saying);
  return std::string(trim(text));
}

std::vector<std::string> extract_clip_ids(std::string_view text, const JsonValue* context) {
  std::vector<std::string> ids;
  // Ids keep their order in the text and repeats are kept. The default below guarantees at least
  // one entry, so callers may read the first without a check.
  for (const auto& m : rx(Rx::clip_reference).search_all(text)) ids.push_back(group_one(m));
  if (ids.empty()) ids.push_back(default_target_element_id(context));
  return ids;
}

std::string resolve_element_id(std::string_view text, const JsonValue* context) {
  if (auto m = rx(Rx::clip_reference).search(text)) return group_one(*m);
  return default_target_element_id(context);
}

// --- script and reference image

std::optional<std::string> detect_provided_script(std::string_view text, const JsonValue* context) {
  const std::string lower = lower_case(text);
  // Markers are looked up in the lowered copy, but the patterns below search the original text, so
  // the returned script keeps its letter case.
  const bool marker =
      contains_any(lower, {"here's my script", "here is my script", "use my script", "use this script",
                           "my script:", "my script is", "i wrote this script", "script i wrote", "provided script",
                           "attached script", "script:", "from my script", "with my script"});
  if (marker) {
    if (auto m = rx(Rx::fenced_script).search(text)) return std::string(trim(m->group(1).value_or("")));
    if (auto m = rx(Rx::quoted_script).search(text)) return std::string(trim(m->group(1).value_or("")));
    if (auto m = rx(Rx::labelled_script).search(text)) {
      // "script: Hello world then add captions" yields "Hello world", since the group ends before
      // "then". A remainder that is too short, as in "script: intro", falls through to the context
      // fields.
      const auto script = strip_char(strip_char(trim(m->group(1).value_or("")), '"'), '\'');
      if (script.size() > kScriptMinimumBytes) return std::string(script);
    }
    for (const std::string_view key : {"script", "providedScript", "userScript", "scriptText"}) {
      if (const std::string* value = string_member(context, key); value != nullptr && !trim(*value).empty()) {
        return std::string(trim(*value));
      }
    }
  }
  // With a marker, a non-blank "script" field has already been returned above, so this covers
  // looser wording without one, such as "turn my script into a reel". The field alone is not
  // enough; the message must mention it.
  if (const std::string* script = string_member(context, "script"); script != nullptr && !trim(*script).empty()) {
    if (contains_any(lower, {"use my script", "my script", "provided script", "from my script"})) {
      return std::string(trim(*script));
    }
  }
  return std::nullopt;
}

bool needs_reference_image(std::string_view text, const JsonValue* context) {
  const std::string lower = lower_case(text);
  // Checks that rule an image out come before those that ask for one, so "generic" wins even when
  // the message also says "same character".
  if (contains_any(lower, {"generic", "no character", "abstract", "text only", "skip reference"})) return false;
  if (const JsonValue* skipped = member(context, "referenceSkipped");
      skipped != nullptr && skipped->is_boolean() && skipped->get<bool>()) {
    return false;
  }
  // Presence of the key is enough: a null value under either name also counts as an image already
  // given.
  if (member(context, "referenceImageId") != nullptr || member(context, "character_image") != nullptr) return false;
  if (contains_any(lower, {"same character", "use this photo", "reference image", "my mascot", "keep character"})) {
    return true;
  }
  std::string style;
  const JsonValue* style_value = member(context, "style");
  // videoStyle is read only when "style" is missing altogether; a style that is not a string still
  // hides it and leaves the style empty.
  if (style_value == nullptr) style_value = member(context, "videoStyle");
  if (style_value != nullptr && style_value->is_string()) style = lower_case(style_value->get<std::string>());
  // Must stay ahead of the explainer checks, or a stock request with "explain" in its message
  // would ask for an image.
  if (style == "stock") return false;
  if (resolve_video_style(text, context).video_type == "explainer") return true;
  if (style == "animated_explainer") return true;
  // Still matters after the preset check, because a videoType in the context or an earlier preset
  // row can outrank the explainer keywords.
  return contains(lower, "animated explainer");
}

}  // namespace zelvane::agent_repair
