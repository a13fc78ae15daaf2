#pragma once
// The element kinds of the walk (media, text, sticker, graphic, HTML/CSS,
// effect), the matte source and the difference-key clean plate. Private to
// the frame renderer.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "zelvane/frame_render/frame_walk.h"
#include "zelvane/render_resolve/element_evaluator.h"
#include "zelvane/render_resolve/media_source.h"

namespace zelvane::frame_render::detail {

// A video frame a layer shows whose decoding waits for the end of the walk,
// when it is known whether anything above covers the layer.
struct PendingFrame {
  std::string key;
  std::uint64_t signature = 0;
  std::string path;
  double seconds = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct WalkContext {
  WalkContext(FrameRenderer& r, const FrameInputs& inputs, std::uint32_t w, std::uint32_t h)
      : renderer(r), in(inputs), width(w), height(h) {}
  FrameRenderer& renderer;
  const FrameInputs& in;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::vector<compositor::FrameLayer> layers;
  std::array<float, 4> background{0, 0, 0, 1};  // the clear colour, with the colour backgrounds drawn first
  std::vector<PendingFrame> pending;
  std::optional<compositor::FrameBase> base;
  std::optional<std::vector<compositor::HostPicture>> host;  // the frame is drawn on the host
};

// A layer, nothing (the entry is skipped), or the message that ends the walk.
using Built = std::expected<std::optional<render_passes::CompositorLayer>, std::string>;

// Where an element's layer stands in time: the clip time and the duration the
// effect and transition timing run over.
struct LayerTime {
  Ticks clip = 0;
  Ticks duration = 0;
};

[[nodiscard]] LayerTime layer_time(Ticks frame_time, Ticks start, Ticks duration) noexcept;

// Each builder finds nothing of its own and gives the layer without its drop
// shadow; `with_matte` adds the element's track matte (not for matte sources).
// `evaluator` is the plan's for the element.
using render_resolve::ElementEvaluator;
[[nodiscard]] Built visual_layer(WalkContext& w, const project_model::VisualElement& element,
                                 const ElementEvaluator& evaluator, bool is_image, LayerTime time, bool with_matte);
// The signature of a text's texture, and its raster in straight alpha (from
// `shared` when given); none when nothing is drawn.
[[nodiscard]] std::uint64_t text_signature(const project_model::ParamMap& params, std::uint32_t frame_height);
[[nodiscard]] SharedRasters::Raster straight_text_raster(const LayerSources& sources, SharedRasters* shared,
                                                         const project_model::ParamMap& params,
                                                         std::uint32_t frame_height);
[[nodiscard]] Built text_layer(WalkContext& w, const project_model::TextElement& element,
                               const ElementEvaluator& evaluator, LayerTime time);
[[nodiscard]] Built sticker_layer(WalkContext& w, const project_model::StickerElement& element,
                                  const ElementEvaluator& evaluator, std::optional<double> intrinsic_width,
                                  std::optional<double> intrinsic_height, LayerTime time);
[[nodiscard]] Built graphic_layer(WalkContext& w, const project_model::GraphicElement& element,
                                  const ElementEvaluator& evaluator, LayerTime time, bool with_matte);
[[nodiscard]] Built htmlcss_layer(WalkContext& w, const project_model::HtmlCssElement& element,
                                  const ElementEvaluator& evaluator, LayerTime time);
// Appends the adjustment layer of an effect entry (or nothing); `element` is
// the entry's element as the plan found it (null: none).
[[nodiscard]] std::expected<void, std::string> append_effect_layer(WalkContext& w,
                                                                   const render_resolve::plan_layer::Effect& entry,
                                                                   const project_model::TimelineElement* element);

// The first visible source of the element's matte, built in full with its
// mode; none when nothing of it can be drawn at the instant. Never fails.
[[nodiscard]] std::optional<render_passes::LayerMatte> build_matte_source_layer(
    WalkContext& w, const std::optional<project_model::TrackMatteConfig>& matte, std::string_view own_id);

// The clean plate of a video's difference key under "media:" + element id +
// ":diff-reference"; none without a difference key. Fails with "failed to
// decode difference-key reference PATH: CAUSE".
[[nodiscard]] std::expected<std::optional<render_passes::LayerDifferenceKey>, std::string> difference_reference_frame(
    WalkContext& w, std::string_view path, std::uint64_t file_signature, std::string_view element_id,
    const std::optional<project_model::DifferenceKey>& key, Ticks trim_start);

// Ends the walk of a frame: drops the layers that an opaque full-frame layer
// above covers, draws the effects the host draws into the layers' pictures
// (compositor/host_effects.h: a video frame placed over the frame is blurred
// in its planes; a stored texture's effected picture is kept while it and
// the layer stay the same), decodes and uploads the pending frames of the
// layers left (a frame two layers show, once), and turns the bottom layer
// into the frame's base picture when it is an opaque frame-sized picture
// drawn as it is. Fails as the decoding of a video frame fails.
[[nodiscard]] std::expected<void, std::string> settle_frame(WalkContext& w);

// The full-frame placement of the background layers.
[[nodiscard]] render_passes::LayerPlacement full_frame_placement(std::uint32_t width, std::uint32_t height) noexcept;

// The one-pixel texture of a colour under the key, uploaded on a miss.
[[nodiscard]] std::expected<void, std::string> ensure_color_texture(WalkContext& w, std::string_view key,
                                                                    std::uint64_t signature, std::array<float, 4> rgba);

}  // namespace zelvane::frame_render::detail
