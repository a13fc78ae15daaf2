/*
 * Gives the edit commands one way to read and change timeline elements whatever kind of body they
 * hold. Shared fields are reached by visiting the body variant, and fields that only some kinds
 * have yield a null pointer or zeros elsewhere. Muting is the odd case, since visual elements have
 * a field for it and the others carry it as a token in their name. The rest builds error texts,
 * copies track headers and maps types to words.
 */
#include "zelvane/editor_commands/element_ops.h"

#include "zelvane/base/check.h"
#include "zelvane/editor_commands/name_tokens.h"

namespace zelvane::editor_commands {

using project_model::AudioElement;
using project_model::EffectElement;
using project_model::RetimeConfig;
using project_model::TextElement;

std::string element_not_found(std::string_view element_id, std::string_view track_id) {
  std::string m = "element not found: ";
  m += element_id;
  m += " on ";
  m += track_id;
  return m;
}

std::string track_not_found(std::string_view track_id) { return "track not found: " + std::string(track_id); }

const std::string& element_id(const TimelineElement& e) { return e.id(); }

std::string& element_name(TimelineElement& e) {
  // Compiles only while every body type has a name member, so a new element kind must have one
  // too.
  return std::visit([](auto& b) -> std::string& { return b.name; }, e.body);
}

// Works on a by-value copy, so the caller's element keeps its name unless it was moved in.
TimelineElement with_element_name(TimelineElement e, std::string name) {
  element_name(e) = std::move(name);
  return e;
}

VisualElement* visual_body(TimelineElement& e) { return std::get_if<VisualElement>(&e.body); }
const VisualElement* visual_body(const TimelineElement& e) { return std::get_if<VisualElement>(&e.body); }

bool is_trimmable(const TimelineElement& e) {
  // Written as an exclusion: a newly added element kind counts as trimmable until it is listed
  // here.
  return !std::holds_alternative<TextElement>(e.body) && !std::holds_alternative<EffectElement>(e.body);
}

std::pair<Ticks, Ticks> element_trims(const TimelineElement& e) {
  return std::visit(
      [](const auto& b) -> std::pair<Ticks, Ticks> {
        // Decided at compile time for each body type. Only trim_start is tested, so a type that
        // has it must have trim_end as well.
        if constexpr (requires { b.trim_start; }) {
          return {b.trim_start, b.trim_end};
        } else {
          return {0, 0};
        }
      },
      e.body);
}

// Does nothing, without an error, for kinds that have no trims.
void set_element_trims(TimelineElement& e, Ticks trim_start, Ticks trim_end) {
  std::visit(
      [&](auto& b) {
        if constexpr (requires { b.trim_start; }) {
          b.trim_start = trim_start;
          b.trim_end = trim_end;
        }
      },
      e.body);
}

// Two levels of absence: a null pointer means the kind cannot be retimed, while a pointer to an
// unset optional means no retime has been set.
const std::optional<RetimeConfig>* element_retime(const TimelineElement& e) {
  if (const auto* v = std::get_if<VisualElement>(&e.body)) return &v->retime;
  if (const auto* a = std::get_if<AudioElement>(&e.body)) return &a->retime;
  return nullptr;
}

std::optional<RetimeConfig>* element_retime(TimelineElement& e) {
  if (auto* v = std::get_if<VisualElement>(&e.body)) return &v->retime;
  if (auto* a = std::get_if<AudioElement>(&e.body)) return &a->retime;
  return nullptr;
}

// Copies the header field by field to avoid copying the old elements only to replace them. A field
// added to Track must be added here too, or it falls back to its default.
Track track_with_elements(const Track& track, std::vector<TimelineElement> elements) {
  Track out;
  out.type = track.type;
  out.id = track.id;
  out.name = track.name;
  out.muted = track.muted;
  out.hidden = track.hidden;
  out.elements = std::move(elements);
  return out;
}

void set_element_muted(TimelineElement& e, bool muted) {
  if (auto* v = visual_body(e)) {
    v->muted = muted;
    // The field now holds the state, so flag tokens left in the name are stripped and cannot
    // contradict it.
    v->name = strip_name_tokens(v->name, kVisualFlagKeys);
    return;
  }
  std::string& name = element_name(e);
  if (muted) {
    // Toggled only if the flag is absent, so muting an element that already has it leaves the name
    // alone.
    if (!has_name_flag(name, kMutedKey)) name = toggle_name_flag(name, kMutedKey);
  } else {
    name = strip_name_token(name, kMutedKey);
  }
}

// Words are looked up by enumerator value, so their order must follow ElementType; value 4 gives
// "Sticker". A value past the end fails the check before the array is read.
std::string_view element_type_word(ElementType type) {
  static constexpr std::string_view kWords[] = {"Video",   "Image",   "Audio",   "Text",
                                                "Sticker", "Graphic", "HtmlCss", "Effect"};
  const auto index = static_cast<std::size_t>(type);
  ZELVANE_CHECK(index < std::size(kWords));
  return kWords[index];
}

std::string_view track_type_word(TrackType type) {
  // Ordered by TrackType and separate from the element words: "Graphic" is index 3 here but 5
  // there.
  static constexpr std::string_view kWords[] = {"Video", "Text", "Audio", "Graphic", "Effect"};
  const auto index = static_cast<std::size_t>(type);
  ZELVANE_CHECK(index < std::size(kWords));
  return kWords[index];
}

}  // namespace zelvane::editor_commands
