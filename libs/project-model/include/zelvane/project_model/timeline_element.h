#pragma once
// Timeline elements: one timed item on a track, of eight kinds. Each kind has
// a body record; "video" and "image" share VisualElement and the element keeps
// which of the two it is. The model checks types only: no ranges, no relation
// between members, no identifier lookup.
//
//   TimelineElement { type, body }   body holds the record that `type` names:
//     Video, Image -> VisualElement   Audio -> AudioElement   Text -> TextElement
//     Sticker -> StickerElement       Graphic -> GraphicElement
//     HtmlCss -> HtmlCssElement       Effect -> EffectElement

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zelvane/project_model/element_parts.h"

namespace zelvane::project_model {

struct VisualElement {
  std::string id;
  std::string name;
  Ticks duration = 0;
  Ticks start_time = 0;
  Ticks trim_start = 0;
  Ticks trim_end = 0;
  bool hidden = false;
  std::optional<std::string> media_id;
  ParamMap params;
  std::optional<std::vector<EffectInstance>> effects;  // an empty list is present
  std::optional<ElementAnimations> animations;
  bool muted = false;
  bool loop = false;
  std::optional<Ticks> freeze_at_ticks;
  bool is_reversed = false;
  bool audio_detached = false;
  std::optional<RetimeConfig> retime;
  std::vector<ElementMask> masks;  // written only when not empty
  std::optional<TrackMatteConfig> matte;
  std::optional<std::vector<TransitionInstance>> transitions;
  std::optional<DropShadow> drop_shadow;
  std::optional<DifferenceKey> difference_key;
  friend bool operator==(const VisualElement&, const VisualElement&) = default;
};

struct AudioElement {
  std::string id;
  std::string name;
  Ticks duration = 0;
  Ticks start_time = 0;
  Ticks trim_start = 0;
  Ticks trim_end = 0;
  std::optional<Ticks> source_duration;
  ElementSourceType source_type = ElementSourceType::Upload;
  std::optional<std::string> media_id;
  std::optional<std::string> source_url;
  bool hidden = false;
  ParamMap params;
  std::optional<RetimeConfig> retime;
  std::optional<ElementAnimations> animations;
  friend bool operator==(const AudioElement&, const AudioElement&) = default;
};

// The displayed text and its styling travel in `params`.
struct TextElement {
  std::string id;
  std::string name;
  Ticks duration = 0;
  Ticks start_time = 0;
  bool hidden = false;
  ParamMap params;
  std::optional<std::vector<EffectInstance>> effects;
  std::optional<ElementAnimations> animations;
  std::optional<std::vector<TransitionInstance>> transitions;
  std::optional<DropShadow> drop_shadow;
  friend bool operator==(const TextElement&, const TextElement&) = default;
};

struct StickerElement {
  std::string id;
  std::string name;
  Ticks duration = 0;
  Ticks start_time = 0;
  Ticks trim_start = 0;
  Ticks trim_end = 0;
  std::string sticker_id;
  std::optional<double> intrinsic_width;
  std::optional<double> intrinsic_height;
  bool hidden = false;
  ParamMap params;
  std::optional<std::vector<EffectInstance>> effects;
  std::optional<ElementAnimations> animations;
  std::optional<std::vector<TransitionInstance>> transitions;
  std::optional<DropShadow> drop_shadow;
  friend bool operator==(const StickerElement&, const StickerElement&) = default;
};

struct GraphicElement {
  std::string id;
  std::string name;
  Ticks duration = 0;
  Ticks start_time = 0;
  Ticks trim_start = 0;
  Ticks trim_end = 0;
  std::string definition_id;
  bool hidden = false;
  ParamMap params;
  std::optional<std::vector<EffectInstance>> effects;
  std::optional<ElementAnimations> animations;
  std::vector<ElementMask> masks;  // written only when not empty
  std::optional<TrackMatteConfig> matte;
  std::optional<std::vector<TransitionInstance>> transitions;
  std::optional<DropShadow> drop_shadow;
  friend bool operator==(const GraphicElement&, const GraphicElement&) = default;
};

struct HtmlCssElement {
  std::string id;
  std::string name;
  Ticks duration = 0;
  Ticks start_time = 0;
  Ticks trim_start = 0;
  Ticks trim_end = 0;
  std::string html_content;
  std::string css_content;
  bool hidden = false;
  ParamMap params;
  std::optional<std::vector<EffectInstance>> effects;
  std::optional<ElementAnimations> animations;
  std::optional<std::vector<TransitionInstance>> transitions;
  friend bool operator==(const HtmlCssElement&, const HtmlCssElement&) = default;
};

struct EffectElement {
  std::string id;
  std::string name;
  Ticks duration = 0;
  Ticks start_time = 0;
  std::string effect_type;
  ParamMap params;
  bool hidden = false;
  std::optional<ElementAnimations> animations;
  std::optional<std::vector<EffectInstance>> effects;
  std::vector<ElementMask> masks;  // written only when not empty
  friend bool operator==(const EffectElement&, const EffectElement&) = default;
};

using ElementBody = std::variant<VisualElement, AudioElement, TextElement, StickerElement, GraphicElement,
                                 HtmlCssElement, EffectElement>;

// Invariant: `body` holds the record that `type` names (Video and Image: VisualElement).
struct TimelineElement {
  ElementType type = ElementType::Text;
  ElementBody body = TextElement{};

  // Copying, moving, comparing and destroying the body variant are compiled
  // once in this library instead of in every unit that handles elements.
  TimelineElement();
  TimelineElement(ElementType element_type, ElementBody element_body);
  TimelineElement(const TimelineElement& other);
  TimelineElement(TimelineElement&& other) noexcept;
  TimelineElement& operator=(const TimelineElement& other);
  TimelineElement& operator=(TimelineElement&& other) noexcept;
  ~TimelineElement();

  // The members every body shares.
  [[nodiscard]] const std::string& id() const;
  [[nodiscard]] std::string& id();
  [[nodiscard]] const std::string& name() const;
  [[nodiscard]] std::string& name();
  [[nodiscard]] Ticks duration() const;
  [[nodiscard]] Ticks& duration();
  [[nodiscard]] Ticks start_time() const;
  [[nodiscard]] Ticks& start_time();
  [[nodiscard]] bool hidden() const;
  [[nodiscard]] bool& hidden();
  [[nodiscard]] const ParamMap& params() const;
  [[nodiscard]] ParamMap& params();
  [[nodiscard]] const std::optional<ElementAnimations>& animations() const;
  [[nodiscard]] std::optional<ElementAnimations>& animations();

  template <class Body>
  [[nodiscard]] const Body* get_if() const {
    return std::get_if<Body>(&body);
  }
  template <class Body>
  [[nodiscard]] Body* get_if() {
    return std::get_if<Body>(&body);
  }

  friend bool operator==(const TimelineElement& a, const TimelineElement& b);
};

// The body alternative that holds a kind (0..6 in ElementBody).
[[nodiscard]] std::size_t body_index_of(ElementType type);

}  // namespace zelvane::project_model
