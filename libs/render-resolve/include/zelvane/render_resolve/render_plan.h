#pragma once
// The render plan of one scene: what can appear in a frame, bottom layer first.
// It holds no time: each entry carries its element's start and duration, and the
// frame renderer or exporter keeps the entries active at an instant
// (start <= t < start + duration, saturating) and resolves each through the rest
// of this library. Track order: the main track at the bottom, then the overlay
// tracks from the last stored to the first (the first overlay track is drawn on
// top); hidden tracks and hidden elements are skipped, as are elements that a
// track matte uses with hideSource. Audio never makes a layer. Every string in
// the plan is an owned copy. Pure; safe from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "zelvane/render_resolve/model_types.h"

namespace zelvane::render_resolve {

namespace plan_layer {

struct ColorBackground {
  std::string color;  // the background colour text as stored
  friend bool operator==(const ColorBackground&, const ColorBackground&) = default;
};
struct BlurFill {
  std::string media_id;
  Ticks start_time = 0;
  Ticks duration = 0;
  bool is_image = false;
  friend bool operator==(const BlurFill&, const BlurFill&) = default;
};
struct Media {
  std::string element_id;
  Ticks start_time = 0;
  Ticks duration = 0;
  bool is_image = false;  // false for video
  friend bool operator==(const Media&, const Media&) = default;
};
struct Text {
  std::string element_id;
  Ticks start_time = 0;
  Ticks duration = 0;
  friend bool operator==(const Text&, const Text&) = default;
};
struct Sticker {
  std::optional<double> intrinsic_width;
  std::optional<double> intrinsic_height;
  std::string element_id;
  std::string sticker_id;
  Ticks start_time = 0;
  Ticks duration = 0;
  friend bool operator==(const Sticker&, const Sticker&) = default;
};
struct Graphic {
  std::string element_id;
  std::string definition_id;
  Ticks start_time = 0;
  Ticks duration = 0;
  friend bool operator==(const Graphic&, const Graphic&) = default;
};
struct Effect {
  std::string element_id;
  std::string effect_type;
  Ticks start_time = 0;
  Ticks duration = 0;
  friend bool operator==(const Effect&, const Effect&) = default;
};
struct HtmlCss {
  std::string element_id;
  Ticks start_time = 0;
  Ticks duration = 0;
  friend bool operator==(const HtmlCss&, const HtmlCss&) = default;
};

}  // namespace plan_layer

// Variant indices 0..7 are the layer numbers consumers use.
using PlanLayer = std::variant<plan_layer::ColorBackground, plan_layer::BlurFill, plan_layer::Media, plan_layer::Text,
                               plan_layer::Sticker, plan_layer::Graphic, plan_layer::Effect, plan_layer::HtmlCss>;

struct RenderPlan {
  std::vector<PlanLayer> layers;  // bottom first
  project_model::Background background;
  // The largest of 0, the metadata duration and the end of every element of the
  // scene in every lane, hidden tracks and elements included.
  Ticks duration = 0;
  project_model::CanvasSize canvas;
};

// The entry's start and duration (a colour background has none: always active).
[[nodiscard]] bool plan_layer_active(const PlanLayer& layer, Ticks t) noexcept;

// The "scene not found: <id>" error for an id no scene has.
[[nodiscard]] std::expected<RenderPlan, std::string> resolve_frame_layers(const project_model::Project& project,
                                                                          std::string_view scene_id);

using TrackRefs = std::vector<const project_model::Track*>;
using ElementRefs = std::vector<const project_model::TimelineElement*>;

// Every overlay track in stored order, then the main track (no audio, graphic
// or effect lanes). The references point into `scene`.
[[nodiscard]] TrackRefs scene_track_refs(const project_model::Scene& scene);

// The source elements of a track matte among `tracks`: the element named by
// sourceElementId (not audio or effect), else every non-effect element of the
// track named by sourceTrackId (not an audio track), hidden ones included.
[[nodiscard]] ElementRefs track_elements(const project_model::TrackMatteConfig& matte,
                                         std::span<const project_model::Track* const> tracks);

// The drawn elements of a track: not hidden, ordered stably by start time, then
// by id in byte order. Empty for an audio track.
[[nodiscard]] ElementRefs visible_track_elements(const project_model::Track& track);

// Ids of elements that a track matte with hideSource uses, searched from the
// mattes of video, image and graphic elements of `visible_tracks`.
[[nodiscard]] std::unordered_set<std::string> matte_hidden_element_ids(
    std::span<const project_model::Track* const> visible_tracks, std::span<const project_model::Track* const> tracks);

}  // namespace zelvane::render_resolve
