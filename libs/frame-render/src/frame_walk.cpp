/*
 * Turns a plan and a time into the list of layers a compositor draws, bottom first. The walk goes
 * through the plan's layers in order, skips the inactive ones and hands each to the code for its
 * kind, which puts textures in the renderer's cache and appends layers that refer to them by key.
 * All of them share one walk context with the frame size, the background and the layers so far; a
 * last settling step runs before its contents move into the result. Helpers here also find
 * elements and asset paths, map clip time to source time, and prepare videos and texts ahead of
 * their frame.
 */
#include "zelvane/frame_render/frame_walk.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "element_layers.h"
#include "zelvane/frame_render/frame_background.h"
#include "zelvane/frame_render/texture_cache.h"
#include "zelvane/image_decode/image_source.h"
#include "zelvane/render_resolve/blur_passes.h"
#include "zelvane/render_resolve/drop_shadow.h"
#include "zelvane/render_resolve/element_params.h"
#include "zelvane/render_resolve/speed_mapping.h"


namespace zelvane::frame_render {
namespace {

namespace pl = render_resolve::plan_layer;
using project_model::ElementType;
using project_model::Scene;
using project_model::Track;
using render_passes::CompositorLayer;

std::array<std::uint8_t, 4> one_pixel_color_of(std::array<float, 4> c) noexcept {
  return one_pixel_color(c[0], c[1], c[2], c[3]);
}

Ticks saturating_add(Ticks a, Ticks b) noexcept {
  Ticks out = 0;
  // A sum can overflow only when both numbers have the same sign, so the sign of b tells which
  // limit was passed: the maximum plus 1 stays at the maximum.
  if (__builtin_add_overflow(a, b, &out))
    return b > 0 ? std::numeric_limits<Ticks>::max() : std::numeric_limits<Ticks>::min();
  return out;
}

// Video and image stand for each other in both directions, because a plan's media entry is looked
// up as Video even when it shows an image.
bool kind_matches(ElementType have, ElementType want) noexcept {
  const auto visual = [](ElementType t) { return t == ElementType::Video || t == ElementType::Image; };
  return have == want || (visual(want) && visual(have));
}

const project_model::TimelineElement* find_in_track(const Track& track, std::string_view id, ElementType kind) {
  for (const auto& e : track.elements) {
    if (kind_matches(e.type, kind) && e.id() == id) return &e;
  }
  return nullptr;
}

// The source time of a blurred video: that of the scene's first main-track
// clip of the asset, else the clip time.
Ticks blur_source_time(const FrameInputs& in, const pl::BlurFill& entry) {
  // Time counted from the start of the blur entry; it is also the answer when the scene is unknown
  // or no main-track clip uses the asset.
  const Ticks clip = render_resolve::local_time(in.time, entry.start_time);
  if (in.plan.scene == nullptr) return clip;
  for (const auto& e : in.plan.scene->tracks.main.elements) {
    const auto* v = e.get_if<project_model::VisualElement>();
    // Going through the clip's own mapping gives the backdrop its trim, speed, reversal and
    // freeze.
    if (v != nullptr && v->media_id && *v->media_id == entry.media_id) return video_source_time(*v, clip);
  }
  return clip;
}

// Straight-alpha "over" of a colour onto another, as the blend pass draws it.
std::array<float, 4> color_over(std::array<float, 4> layer, std::array<float, 4> base) {
  const float la = layer[3], ba = base[3];
  // Half-transparent white over opaque black gives a = 0.5 + 1 * 0.5 = 1, and each channel becomes
  // (0.5 * 1 * 0 + 0.5 * 1) / 1 = 0.5.
  const float a = la + ba * (1.0f - la);
  // Written as a negation so that a NaN alpha lands here too; it also avoids the division by zero
  // below. The base's colour is kept with alpha 0.
  if (!(a > 0.0f))
    return {std::clamp(base[0], 0.0f, 1.0f), std::clamp(base[1], 0.0f, 1.0f), std::clamp(base[2], 0.0f, 1.0f), 0.0f};
  std::array<float, 4> out{0, 0, 0, a};
  for (int i = 0; i < 3; ++i) out[i] = std::clamp(((1.0f - la) * ba * base[i] + la * layer[i]) / a, 0.0f, 1.0f);
  return out;
}

std::expected<void, std::string> color_background(detail::WalkContext& w, const pl::ColorBackground& entry) {
  // Drawn first, a solid colour is what the clear paints.
  if (w.layers.empty()) {
    // The colour is rounded to bytes first, as it would be in a one-pixel texture, so clearing and
    // drawing a layer start from the same values.
    const auto px = one_pixel_color_of(parse_background_color(entry.color));
    w.background = color_over({px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f, px[3] / 255.0f}, w.background);
    return {};
  }
  // With layers already beneath it the colour must be drawn in its place in the order. The key is
  // the colour's text, so entries with the same text share one texture.
  const std::string key = "color-background:" + entry.color;
  const auto signature = ContentSignature("color-background").text(entry.color).finish();
  auto ok = detail::ensure_color_texture(w, key, signature, parse_background_color(entry.color));
  if (!ok) return ok;
  CompositorLayer layer;
  layer.texture_key = key;
  layer.placement = detail::full_frame_placement(w.width, w.height);
  w.layers.emplace_back(std::move(layer));
  return {};
}

std::expected<void, std::string> blur_background(detail::WalkContext& w, const pl::BlurFill& entry, double intensity) {
  const auto path = lookup_asset_path(entry.media_id, *w.in.plan.document, w.in.media_paths);
  // An asset without a known path, or a file without a signature, drops the backdrop without
  // failing the frame; a decode error further down does fail it.
  if (!path) return {};
  const auto file = w.renderer.sources.file_signature(*path);
  if (!file) return {};
  // The frame size belongs in the key because the stored pixels are already fitted to that size.
  const std::string key = fmt::format("blur-background:{}:{}x{}", entry.media_id, w.width, w.height);
  Ticks source_time = 0;
  const auto signature =
      entry.is_image
          ? ContentSignature("blur-image").u64(*file).finish()
          : ContentSignature("blur-video").u64(*file).i64(source_time = blur_source_time(w.in, entry)).finish();
  if (!lookup_cached_texture(w.renderer, key, signature)) {
    std::expected<SourceImage, std::string> image =
        entry.is_image ? w.renderer.sources.decode_image(*path, *file)
                       : w.renderer.sources.decode_video_frame(*path, static_cast<double>(source_time) / 1'000'000.0);
    if (!image) {
      if (entry.is_image) return std::unexpected(std::move(image).error());
      return std::unexpected(fmt::format("failed to decode blur backdrop {}: {}", *path, image.error()));
    }
    // A picture without pixels is passed on as an empty span, so the pointer is never dereferenced
    // when null.
    const std::span<const std::uint8_t> bytes = image->pixels ? *image->pixels : std::span<const std::uint8_t>();
    const auto fitted = image_decode::fit_pixels_to_cover(bytes, image->width, image->height, w.width, w.height);
    auto stored = store_texture(w.renderer, key, signature, fitted, w.width, w.height);
    if (!stored) return stored;
  }
  CompositorLayer layer;
  layer.texture_key = key;
  // The blur is attached as passes on the layer and is not part of the cached texture, so a
  // changed intensity needs no new decode or upload.
  layer.effects = render_resolve::blur_passes(intensity, w.width, w.height);
  layer.placement = detail::full_frame_placement(w.width, w.height);
  w.layers.emplace_back(std::move(layer));
  return {};
}

// Appends an element layer built by one of the kinds, with its shadow.
std::expected<void, std::string> append_built(detail::WalkContext& w, detail::Built built,
                                              const std::optional<project_model::DropShadow>& shadow) {
  // Three outcomes are kept apart: an error fails the frame, an empty result means there is
  // nothing to draw, and a layer is appended after its shadow.
  if (!built) return std::unexpected(std::move(built).error());
  if (*built) push_layer_with_shadow(w.layers, std::move(**built), shadow, w.width, w.height);
  return {};
}

// `found` is the project element paired with the entry and may be null. An element that is
// missing, or whose body is of another type than the entry's, draws nothing and is no error;
// effects receive the null and deal with it themselves.
std::expected<void, std::string> walk_entry(detail::WalkContext& w, const render_resolve::PlanLayer& entry,
                                            const project_model::TimelineElement* found, double blur_intensity) {
  const FrameInputs& in = w.in;
  return std::visit(
      [&](const auto& e) -> std::expected<void, std::string> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, pl::ColorBackground>) {
          return color_background(w, e);
        } else if constexpr (std::is_same_v<E, pl::BlurFill>) {
          return blur_background(w, e, blur_intensity);
        } else if constexpr (std::is_same_v<E, pl::Effect>) {
          return detail::append_effect_layer(w, e, found);
        } else {
          // Start and duration come from the plan's entry, not from the element.
          const detail::LayerTime time = detail::layer_time(in.time, e.start_time, e.duration);
          if constexpr (std::is_same_v<E, pl::Media>) {
            const auto* v = found ? found->template get_if<project_model::VisualElement>() : nullptr;
            if (v == nullptr) return {};
            return append_built(w, detail::visual_layer(w, *v, w.in.plan.evaluator(*found), e.is_image, time, true),
                                v->drop_shadow);
          } else if constexpr (std::is_same_v<E, pl::Text>) {
            const auto* t = found ? found->template get_if<project_model::TextElement>() : nullptr;
            if (t == nullptr) return {};
            // A text's shadow is read from its parameters together with the element's field and
            // needs the frame height; the other kinds pass their field on directly.
            return append_built(w, detail::text_layer(w, *t, w.in.plan.evaluator(*found), time),
                                render_resolve::read_drop_shadow(t->params, t->drop_shadow, w.height));
          } else if constexpr (std::is_same_v<E, pl::Sticker>) {
            const auto* s = found ? found->template get_if<project_model::StickerElement>() : nullptr;
            if (s == nullptr) return {};
            return append_built(
                w,
                detail::sticker_layer(w, *s, w.in.plan.evaluator(*found), e.intrinsic_width, e.intrinsic_height, time),
                s->drop_shadow);
          } else if constexpr (std::is_same_v<E, pl::Graphic>) {
            const auto* g = found ? found->template get_if<project_model::GraphicElement>() : nullptr;
            if (g == nullptr) return {};
            return append_built(w, detail::graphic_layer(w, *g, w.in.plan.evaluator(*found), time, true),
                                g->drop_shadow);
          } else {
            // A new kind of plan layer stops the build here instead of being taken for HTML.
            static_assert(std::is_same_v<E, pl::HtmlCss>);
            const auto* h = found ? found->template get_if<project_model::HtmlCssElement>() : nullptr;
            if (h == nullptr) return {};
            auto built = detail::htmlcss_layer(w, *h, w.in.plan.evaluator(*found), time);
            if (!built) return std::unexpected(std::move(built).error());
            // HTML layers are appended directly, with no shadow.
            if (*built) w.layers.emplace_back(std::move(**built));
            return {};
          }
        }
      },
      entry);
}

}  // namespace

namespace detail {

LayerTime layer_time(Ticks frame_time, Ticks start, Ticks duration) noexcept {
  return {render_resolve::local_time(frame_time, start), duration};
}

render_passes::LayerPlacement full_frame_placement(std::uint32_t width, std::uint32_t height) noexcept {
  render_passes::LayerPlacement p;
  // A 1920x1080 frame is centred at 960, 540. The size below is at least 1 on each side, even for
  // a zero-sided frame.
  p.center = {static_cast<float>(width) / 2.0f, static_cast<float>(height) / 2.0f};
  p.size = {static_cast<float>(std::max<std::uint32_t>(width, 1)),
            static_cast<float>(std::max<std::uint32_t>(height, 1))};
  return p;
}

std::expected<void, std::string> ensure_color_texture(WalkContext& w, std::string_view key, std::uint64_t signature,
                                                      std::array<float, 4> rgba) {
  if (lookup_cached_texture(w.renderer, key, signature)) return {};
  const auto px = one_pixel_color(rgba[0], rgba[1], rgba[2], rgba[3]);
  // One texel is enough for a solid colour, since the layer's placement stretches it over the area
  // to fill.
  return store_texture(w.renderer, key, signature, px, 1, 1);
}

}  // namespace detail

std::array<std::uint8_t, 4> one_pixel_color(float r, float g, float b, float a) noexcept {
  const auto byte = [](float c) {
    // 0.5 gives 127.5, which rounds away from zero to 128.
    const double v = std::round(static_cast<double>(c) * 255.0);
    // The negated test sends NaN to 0 along with negative values; converting either to a byte
    // directly would be undefined. Values above 1 stop at 255 below.
    if (!(v > 0.0)) return std::uint8_t{0};
    return static_cast<std::uint8_t>(std::min(v, 255.0));
  };
  return {byte(r), byte(g), byte(b), byte(a)};
}

std::optional<std::string> lookup_asset_path(std::string_view asset_id, const project_model::JsonValue& document,
                                             const project_model::MediaPathMap& media_paths) {
  // The given path map wins; the document's own asset list is consulted only for ids that the map
  // lacks.
  if (auto it = media_paths.find(std::string(asset_id)); it != media_paths.end()) return it->second;
  if (!document.is_object()) return std::nullopt;
  const auto assets = document.find("mediaAssets");
  if (assets == document.end() || !assets->is_array()) return std::nullopt;
  for (const auto& asset : *assets) {
    if (!asset.is_object()) continue;
    const auto id = asset.find("id");
    if (id == asset.end() || !id->is_string() || id->get_ref<const std::string&>() != asset_id) continue;
    const auto local = asset.find("localPath");
    // A matching asset without a string path does not end the search, so a later entry with the
    // same id can still supply one.
    if (local != asset.end() && local->is_string()) return local->get<std::string>();
  }
  return std::nullopt;
}

Ticks video_source_time(const project_model::VisualElement& element, Ticks clip_time) {
  // A frozen clip shows one fixed source time; trim, speed and reversal are not applied to it.
  if (element.freeze_at_ticks) return *element.freeze_at_ticks;
  const project_model::RetimeConfig* retime = element.retime ? &*element.retime : nullptr;
  // The length of source material the clip covers at its speed, needed to mirror a reversed clip.
  const Ticks span = render_resolve::source_duration_for_clip(element.duration, retime);
  // Reversal is recognised by the flag or by the marker in the element's name; either is enough.
  const bool reversed = element.is_reversed || element.name.find("[reversed]") != std::string::npos;
  Ticks offset = render_resolve::clip_to_source_time(clip_time, retime, span);
  // With a span of 4000000 and an offset of 1000000 a reversed clip reads at 3000000, and a trim
  // start of 500000 makes that 3500000. The clamp keeps the result within the span for times
  // outside the clip.
  if (reversed && span > 0) offset = span - std::clamp<Ticks>(offset, 0, span);
  return saturating_add(element.trim_start, offset);
}

void push_layer_with_shadow(std::vector<compositor::FrameLayer>& layers, render_passes::CompositorLayer layer,
                            const std::optional<project_model::DropShadow>& shadow, std::uint32_t width,
                            std::uint32_t height) {
  if (shadow) {
    // The shadow takes its key, placement and mask from the layer, so it must be built before the
    // layer is moved away. Being appended first, it is drawn beneath.
    auto cast =
        render_resolve::build_shadow_layer(layer.texture_key, layer.placement, layer.mask, *shadow, width, height);
    if (cast) layers.emplace_back(std::move(*cast));
  }
  layers.emplace_back(std::move(layer));
}

// The first match wins, in scene order and within a scene from overlay to main to effect tracks.
// The pointer refers into the project and is good only while its elements stay where they are;
// null means not found.
const project_model::TimelineElement* find_plan_element(const project_model::Project& project,
                                                        std::string_view element_id, ElementType kind) {
  for (const Scene& scene : project.scenes) {
    for (const Track& track : scene.tracks.overlay) {
      if (const auto* e = find_in_track(track, element_id, kind)) return e;
    }
    if (const auto* e = find_in_track(scene.tracks.main, element_id, kind)) return e;
    // Effect tracks are optional and are searched only for effects.
    if (kind == ElementType::Effect && scene.tracks.effect) {
      for (const Track& track : *scene.tracks.effect) {
        if (const auto* e = find_in_track(track, element_id, kind)) return e;
      }
    }
  }
  return nullptr;
}

void prepare_upcoming_videos(FrameRenderer& renderer, const FramePlan& frame_plan, Ticks now, Ticks ahead,
                             const project_model::MediaPathMap& media_paths) {
  prepare_upcoming_videos(renderer.sources, renderer.planar_frames, frame_plan, now, ahead, media_paths);
}

void prepare_upcoming_videos(const LayerSources& sources, bool planar_frames, const FramePlan& frame_plan, Ticks now,
                             Ticks ahead, const project_model::MediaPathMap& media_paths) {
  // Preparing is optional: without a source for it, or a document to find paths in, nothing
  // happens.
  if (!sources.prepare_video || frame_plan.document == nullptr) return;
  const auto& layers = frame_plan.plan.layers;
  for (std::size_t i = 0; i < layers.size() && i < frame_plan.elements.size(); ++i) {
    const auto* media = std::get_if<pl::Media>(&layers[i]);
    if (media == nullptr || media->is_image || frame_plan.elements[i] == nullptr) continue;
    // Keeps only clips that are off screen now but on screen at `ahead`; a clip already showing
    // needs no head start.
    if (render_resolve::plan_layer_active(layers[i], now) || !render_resolve::plan_layer_active(layers[i], ahead)) {
      continue;
    }
    const auto* v = frame_plan.elements[i]->get_if<project_model::VisualElement>();
    if (v == nullptr || !v->media_id) continue;
    const auto path = lookup_asset_path(*v->media_id, *frame_plan.document, media_paths);
    if (!path) continue;
    // Clip time 0 is the first picture shown. For a reversed clip that is the far end of its span,
    // not its trim start.
    const Ticks source = video_source_time(*v, 0);
    const bool planar =
        planar_frames && sources.planar_video && sources.decode_video_planes && sources.planar_video(*path);
    sources.prepare_video(*path, static_cast<double>(source) / 1'000'000.0, planar);
  }
}

void rasterise_texts_at(SharedRasters& shared, const LayerSources& sources, const FramePlan& frame_plan, Ticks time,
                        std::uint32_t frame_height) {
  if (!sources.render_text) return;
  const auto& layers = frame_plan.plan.layers;
  for (std::size_t i = 0; i < layers.size() && i < frame_plan.elements.size(); ++i) {
    if (!std::holds_alternative<pl::Text>(layers[i]) || frame_plan.elements[i] == nullptr) continue;
    if (!render_resolve::plan_layer_active(layers[i], time)) continue;
    const auto* t = frame_plan.elements[i]->get_if<project_model::TextElement>();
    // The returned raster is dropped on purpose: the aim is to have it in `shared` when the frame
    // is walked. The height must be the one the frame will be walked at, since the raster is made
    // for it.
    if (t != nullptr) (void)detail::straight_text_raster(sources, &shared, t->params, frame_height);
  }
}

std::expected<WalkResult, std::string> walk_frame_layers(FrameRenderer& renderer, const FramePlan& frame_plan,
                                                         Ticks time, const project_model::MediaPathMap& media_paths,
                                                         std::optional<OutputSize> size) {
  const render_resolve::RenderPlan& plan = frame_plan.plan;
  const FrameInputs in{frame_plan, time, media_paths};
  // An explicit size is taken as it is, zero included, while a zero canvas side is raised to 1.
  const std::uint32_t W = size ? size->width : std::max<std::uint32_t>(plan.canvas.width, 1);
  const std::uint32_t H = size ? size->height : std::max<std::uint32_t>(plan.canvas.height, 1);
  const std::uint32_t limit = renderer.gpu.max_texture_size();
  // Checked before any layer is walked, so an oversized frame costs no decoding.
  if (W > limit || H > limit)
    return std::unexpected(fmt::format("frame size {}x{} exceeds the GPU limit of {}", W, H, limit));

  double blur_intensity = 10.0;
  if (const auto* blur = std::get_if<project_model::Background::Blur>(&in.plan.project->settings.background.value)) {
    // The setting replaces the default of 10 only if it is finite and above zero; NaN, zero and
    // negative values leave the default in place.
    if (std::isfinite(blur->blur_intensity) && blur->blur_intensity > 0) blur_intensity = blur->blur_intensity;
  }
  detail::WalkContext w(renderer, in, W, H);
  // A blur background has no colour text: the frame is cleared to opaque black.
  if (const auto* color = std::get_if<project_model::Background::Color>(&plan.background.value)) {
    w.background = parse_background_color(color->color);
  }
  for (std::size_t i = 0; i < plan.layers.size(); ++i) {
    const auto& entry = plan.layers[i];
    // Colour backgrounds are walked at every time, without the activity test the other entries
    // must pass.
    if (!std::holds_alternative<render_resolve::plan_layer::ColorBackground>(entry) &&
        !render_resolve::plan_layer_active(entry, in.time)) {
      continue;
    }
    // Relies on the plan's elements having one slot per layer, null slots included. The first
    // entry that fails ends the walk and the frame.
    auto done = walk_entry(w, entry, frame_plan.elements[i], blur_intensity);
    if (!done) return std::unexpected(std::move(done).error());
  }
  // Must run while the context is still whole, as the lines below move the layers, base and host
  // parts out of it.
  if (auto settled = detail::settle_frame(w); !settled) return std::unexpected(std::move(settled).error());
  WalkResult out;
  out.layers = std::move(w.layers);
  out.width = W;
  out.height = H;
  out.background = w.background;
  out.base = std::move(w.base);
  out.host = std::move(w.host);
  return out;
}

}  // namespace zelvane::frame_render
