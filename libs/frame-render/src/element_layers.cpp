/*
 * Builds the compositor layers that draw timeline elements at one instant of the frame. The media,
 * text, sticker, graphic and HTML/CSS builders follow one path: look for a texture under a key
 * made from the element id and a signature made from its content, decode or raster and upload on a
 * miss, compute the placement, then let finish_layer add the timed state. Effect entries instead
 * append an adjustment layer straight to the walk's list, and a track matte runs the same builders
 * again for its source element. All of them share the WalkContext, which carries the renderer's
 * texture cache, the frame size and the video frames still to be decoded. An empty result skips
 * the entry, while an error ends the walk, except inside a matte source, where it moves on to the
 * next candidate.
 */
#include "element_layers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "zelvane/base/rgba_alpha.h"
#include "zelvane/frame_render/texture_cache.h"
#include "zelvane/render_resolve/blend_mode.h"
#include "zelvane/render_resolve/color.h"
#include "zelvane/render_resolve/effect_timing.h"
#include "zelvane/render_resolve/effect_uniforms.h"
#include "zelvane/render_resolve/element_params.h"
#include "zelvane/render_resolve/layer_transform.h"
#include "zelvane/render_resolve/masks.h"
#include "zelvane/render_resolve/text_style.h"
#include "zelvane/render_resolve/transitions.h"
#include "zelvane/text_render/text_render.h"

namespace zelvane::frame_render::detail {
namespace {

namespace rr = render_resolve;
namespace pm = project_model;
using render_passes::CompositorLayer;
using render_passes::LayerMask;
using render_passes::LayerPlacement;

// Effect passes, transitions, opacity and blend mode of a drawn layer.
void finish_layer(WalkContext& w, CompositorLayer& layer, std::string_view element_id,
                  const ElementEvaluator& evaluator, LayerTime time) {
  // Effects, opacity and transitions take the clip-local time, but the transitions also need the
  // absolute frame time, so both clocks are passed. Texture key, placement and mask are left alone
  // and stay the builder's job.
  layer.effects = evaluator.effect_passes(time.clip, time.duration, w.width, w.height);
  layer.transitions = w.in.plan.transitions.active(element_id, time.clip, time.duration, w.in.time);
  layer.opacity = evaluator.opacity(time.clip);
  layer.blend_mode = evaluator.blend_mode();
}

// Has three outcomes: no mask for this element, a mask whose texture is in the cache, or the
// message of a failed upload. The mask is resolved against the layer's placement, so callers must
// have set the placement first.
std::expected<std::optional<LayerMask>, std::string> element_mask(WalkContext& w, std::string_view key,
                                                                  const std::vector<pm::ElementMask>& masks,
                                                                  const pm::ParamMap& params,
                                                                  const LayerPlacement& placement) {
  auto resolved = rr::resolve_element_masks(key, masks, params, placement, w.width, w.height);
  if (!resolved) return std::nullopt;
  auto mask = ensure_texture(w.renderer, std::move(*resolved));
  if (!mask) return std::unexpected(std::move(mask).error());
  return std::optional<LayerMask>(std::move(*mask));
}

// The texture of a still image under the key: decoded on a miss.
std::expected<CachedSize, std::string> image_texture(WalkContext& w, std::string_view key, std::uint64_t signature,
                                                     std::string_view path, std::uint64_t file) {
  // A hit carries the size and the opaque flag, so the picture is neither decoded nor scanned
  // again. The signature must therefore cover whatever changes the pixels; the callers put the
  // file signature in it.
  if (auto hit = lookup_cached_texture(w.renderer, key, signature)) return *hit;
  auto image = w.renderer.sources.decode_image(path, file);
  if (!image) return std::unexpected(std::move(image).error());
  const std::span<const std::uint8_t> bytes = image->pixels ? *image->pixels : std::span<const std::uint8_t>();
  // The decoded image brings no opacity information that is used here, so every alpha byte is
  // scanned once and the answer travels with the texture and with the returned size.
  const bool opaque = base::every_alpha_opaque(bytes);
  auto stored = store_texture(w.renderer, key, signature, bytes, image->width, image->height, opaque);
  if (!stored) return std::unexpected(std::move(stored).error());
  return CachedSize{image->width, image->height, opaque};
}

// A premultiplied raster made straight alpha.
SourceImage straight_alpha(SourceImage raster) {
  // The pixels sit behind a shared pointer to const data that others may hold too, so they are
  // copied and the copy is converted; changing them in place is not possible. A raster without
  // pixels comes out with an empty buffer, not a null one.
  std::vector<std::uint8_t> straight = raster.pixels ? *raster.pixels : std::vector<std::uint8_t>{};
  unpremultiply_rgba8(straight);
  raster.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(straight));
  return raster;
}

// A straight-alpha raster under the key.
std::expected<void, std::string> store_raster(WalkContext& w, std::string_view key, std::uint64_t signature,
                                              const SourceImage& raster) {
  const std::span<const std::uint8_t> bytes = raster.pixels ? *raster.pixels : std::span<const std::uint8_t>();
  return store_texture(w.renderer, key, signature, bytes, raster.width, raster.height);
}

// Gives a side of at least 1 that fits 32 bits: no value takes the fallback, 0.4 rounds to 0 and
// becomes 1, 2.5 becomes 3. Both bounds are tested before the cast because converting an
// out-of-range double or a NaN to an integer is undefined.
std::uint32_t intrinsic_side(std::optional<double> value, std::uint32_t fallback) {
  if (!value) return fallback;
  const double r = std::round(*value);
  if (!(r >= 1.0)) return 1;  // NaN and everything below 1
  return r >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(r);
}

// The interval is half open: an element starting at 1000000 and lasting 2000000 shows from 1000000
// to 2999999, so of two elements set end to end exactly one is visible at the cut.
bool visible_at(const pm::TimelineElement& e, Ticks t) {
  Ticks end = 0;
  // On overflow the builtin stores the wrapped sum, which for a very long element would be
  // negative and hide it. Clamping to the maximum keeps it visible from its start on.
  if (__builtin_add_overflow(e.start_time(), e.duration(), &end)) end = std::numeric_limits<Ticks>::max();
  return e.start_time() <= t && t < end;
}

}  // namespace

Built visual_layer(WalkContext& w, const pm::VisualElement& element, const ElementEvaluator& evaluator, bool is_image,
                   LayerTime time, bool with_matte) {
  // Missing media id, path or file gives an empty layer, so the rest of the frame is still drawn.
  // Once the file is found, a failed decode or upload is an error instead.
  if (!element.media_id) return std::nullopt;
  const auto path = lookup_asset_path(*element.media_id, *w.in.plan.document, w.in.media_paths);
  if (!path) return std::nullopt;
  const auto file = w.renderer.sources.file_signature(*path);
  if (!file) return std::nullopt;
  // The key stays the same for the element's whole life while the signature changes with the file
  // and, for a video, with the source time. A cached texture counts when both match.
  const std::string key = "media:" + element.id;
  std::optional<CachedSize> size;
  if (is_image) {
    auto image = image_texture(w, key, ContentSignature("image").u64(*file).finish(), *path, *file);
    if (!image) return std::unexpected(std::move(image).error());
    size = *image;
  } else {
    // Source time is in microsecond ticks. The signature uses the whole tick count, so the match
    // is exact; the decoder gets seconds, so 2500000 becomes 2.5.
    const Ticks source = video_source_time(element, time.clip);
    const auto signature = ContentSignature("video").u64(*file).i64(source).finish();
    size = lookup_cached_texture(w.renderer, key, signature);
    // Decoding is put off when the frame is not cached, the layer stands on its own in the walk,
    // and the sources can tell a video's size without decoding. A matte source comes in with
    // with_matte false and is decoded at once, since the settling at the end of the walk serves
    // the walk's own layers.
    const auto known =
        !size && with_matte && w.renderer.sources.video_size ? w.renderer.sources.video_size(*path) : std::nullopt;
    if (known) {
      // The size is enough to place and mask the layer now. The key and signature go along so that
      // the later upload lands where this layer's texture_key points. No pixels have been seen
      // yet, so the opaque flag keeps its default.
      w.pending.push_back(
          PendingFrame{key, signature, *path, static_cast<double>(source) / 1'000'000.0, known->width, known->height});
      size = CachedSize{known->width, known->height};
    }
    // Reached for a matte source, for sources without a size query, and when that query gives no
    // size. After this block size is set, which the placement below relies on.
    if (!size) {
      auto frame = w.renderer.sources.decode_video_frame(*path, static_cast<double>(source) / 1'000'000.0);
      if (!frame) return std::unexpected(fmt::format("failed to decode video frame {}: {}", *path, frame.error()));
      const std::span<const std::uint8_t> bytes = frame->pixels ? *frame->pixels : std::span<const std::uint8_t>();
      auto stored = store_texture(w.renderer, key, signature, bytes, frame->width, frame->height, frame->opaque);
      if (!stored) return std::unexpected(std::move(stored).error());
      size = CachedSize{frame->width, frame->height, frame->opaque};
    }
  }
  CompositorLayer layer;
  layer.texture_key = key;
  layer.placement =
      rr::fit_layer_transform(w.width, w.height, size->width, size->height, evaluator.transform(time.clip));
  // Must follow the placement, which the mask is resolved against.
  auto mask = element_mask(w, key, element.masks, element.params, layer.placement);
  if (!mask) return std::unexpected(std::move(mask).error());
  layer.mask = std::move(*mask);
  finish_layer(w, layer, element.id, evaluator, time);
  if (!is_image) {
    // The clean plate comes from the same file, with the trim start as the time to use when the
    // key names none.
    auto reference =
        difference_reference_frame(w, *path, *file, element.id, element.difference_key, element.trim_start);
    if (!reference) return std::unexpected(std::move(reference).error());
    layer.difference_key = std::move(*reference);
  }
  // The matte's own builder calls pass with_matte false, so a matte source never pulls in a matte
  // of its own and the recursion ends after one level.
  if (with_matte) layer.matte = build_matte_source_layer(w, element.matte, element.id);
  return layer;
}

// The frame height is included because the text is rastered for it. The width is left out: it
// affects the placement, which is worked out anew on each call, not the raster.
std::uint64_t text_signature(const pm::ParamMap& params, std::uint32_t frame_height) {
  return ContentSignature("text").u32(frame_height).u64(props_digest(params)).finish();
}

SharedRasters::Raster straight_text_raster(const LayerSources& sources, SharedRasters* shared,
                                           const pm::ParamMap& params, std::uint32_t frame_height) {
  // Wrapped in a function so that the shared store can decide whether to run it. Text that cannot
  // be rendered yields an empty raster, which text_layer turns into a one-pixel texture.
  const auto make = [&]() -> SharedRasters::Raster {
    auto raster = sources.render_text(params, frame_height);
    if (!raster) return std::nullopt;
    return straight_alpha(std::move(*raster));
  };
  if (shared == nullptr) return make();
  // Uses the same signature as the texture, so equal parameters at an equal frame height ask for
  // the same shared raster whichever element they belong to.
  return shared->get(text_signature(params, frame_height), make);
}

Built text_layer(WalkContext& w, const pm::TextElement& element, const ElementEvaluator& evaluator, LayerTime time) {
  const std::string key = "text:" + element.id;
  const auto signature = text_signature(element.params, w.height);
  if (!lookup_cached_texture(w.renderer, key, signature)) {
    auto raster = straight_text_raster(w.renderer.sources, w.renderer.shared_rasters.get(), element.params, w.height);
    std::expected<void, std::string> stored;
    if (raster) {
      stored = store_raster(w, key, signature, *raster);
    } else {
      // Blank content shows its background plate, when it has one, and nothing
      // else; text that no font draws keeps a box of its colour, so that it
      // does not vanish unnoticed.
      const auto c = text_render::text_content_is_blank(element.params)
                         ? rr::text_background_color(element.params).value_or(rr::Color{0, 0, 0, 0})
                         : rr::element_color(element.params);
      // One pixel is enough because the text's placement comes from its style and the frame size,
      // not from the texture's size. Blank text without a plate gets a fully transparent pixel.
      // Storing it under the text's signature makes the next frame a hit, so the rendering is not
      // tried again until the parameters or the height change.
      const auto px = one_pixel_color(c.r, c.g, c.b, c.a);
      stored = store_texture(w.renderer, key, signature, px, 1, 1);
    }
    if (!stored) return std::unexpected(std::move(stored).error());
  }
  CompositorLayer layer;
  layer.texture_key = key;
  layer.placement = rr::resolve_text_style(w.width, w.height, element.params);
  finish_layer(w, layer, element.id, evaluator, time);
  return layer;
}

namespace {

// The still image of a sticker or graphic: its path from the element's media
// source keys, its texture under "KIND:" + element id; none when there is no
// path or no regular file.
struct StillTexture {
  std::string key;
  CachedSize size;
};
// Shared by stickers and graphics. The outer expected carries a decode or upload failure and the
// inner optional says whether there is anything to draw, so callers must test both before reading
// the texture.
std::expected<std::optional<StillTexture>, std::string> still_texture(WalkContext& w, std::string_view kind,
                                                                      std::string_view element_id,
                                                                      std::string_view source_id,
                                                                      const pm::ParamMap& params) {
  const std::string_view keys[] = {element_id, source_id};
  const auto path = rr::resolve_media_source(keys, params, w.in.media_paths, *w.in.plan.document);
  if (!path) return std::nullopt;
  const auto file = w.renderer.sources.file_signature(*path);
  if (!file) return std::nullopt;
  StillTexture out{fmt::format("{}:{}", kind, element_id), {}};
  // The kind goes into the signature as well as the key. The element's parameters do not, so
  // changing them redraws nothing unless they lead to another path or file.
  auto size = image_texture(w, out.key, ContentSignature(kind).u64(*file).finish(), *path, *file);
  if (!size) return std::unexpected(std::move(size).error());
  out.size = *size;
  return out;
}

}  // namespace

Built sticker_layer(WalkContext& w, const pm::StickerElement& element, const ElementEvaluator& evaluator,
                    std::optional<double> intrinsic_width, std::optional<double> intrinsic_height, LayerTime time) {
  auto still = still_texture(w, "sticker", element.id, element.sticker_id, element.params);
  // Folds two cases into one return: a failure passes its message on, while a success with nothing
  // in it becomes an empty layer.
  if (!still || !*still) return still ? Built(std::nullopt) : std::unexpected(std::move(still).error());
  CompositorLayer layer;
  layer.texture_key = (*still)->key;
  // Each side falls back on its own: with an intrinsic width of 200, no intrinsic height and a 400
  // x 300 texture, the layer is fitted as 200 x 300. The texture itself is not resized.
  layer.placement =
      rr::fit_layer_transform(w.width, w.height, intrinsic_side(intrinsic_width, (*still)->size.width),
                              intrinsic_side(intrinsic_height, (*still)->size.height), evaluator.transform(time.clip));
  finish_layer(w, layer, element.id, evaluator, time);
  return layer;
}

// Unlike a sticker, a graphic is fitted by its texture's real size and can carry masks and a track
// matte. The mask is keyed by the layer's texture key and needs the placement, so both are set
// before it.
Built graphic_layer(WalkContext& w, const pm::GraphicElement& element, const ElementEvaluator& evaluator,
                    LayerTime time, bool with_matte) {
  auto still = still_texture(w, "graphic", element.id, element.definition_id, element.params);
  if (!still || !*still) return still ? Built(std::nullopt) : std::unexpected(std::move(still).error());
  CompositorLayer layer;
  layer.texture_key = (*still)->key;
  layer.placement = rr::fit_layer_transform(w.width, w.height, (*still)->size.width, (*still)->size.height,
                                            evaluator.transform(time.clip));
  auto mask = element_mask(w, layer.texture_key, element.masks, element.params, layer.placement);
  if (!mask) return std::unexpected(std::move(mask).error());
  layer.mask = std::move(*mask);
  finish_layer(w, layer, element.id, evaluator, time);
  if (with_matte) layer.matte = build_matte_source_layer(w, element.matte, element.id);
  return layer;
}

Built htmlcss_layer(WalkContext& w, const pm::HtmlCssElement& element, const ElementEvaluator& evaluator,
                    LayerTime time) {
  // The background is not passed to the HTML renderer, yet it belongs in the signature: it colours
  // the one-pixel fallback, and without it a changed background would keep hitting the old pixel.
  const auto bg = rr::element_background_color(element.params);
  const float channels[] = {bg.r, bg.g, bg.b, bg.a};
  const std::string key = "htmlcss:" + element.id;
  const auto signature =
      ContentSignature("htmlcss").text(element.html_content).text(element.css_content).f32_list(channels).finish();
  if (!lookup_cached_texture(w.renderer, key, signature)) {
    const SourceImage raster = w.renderer.sources.render_htmlcss(element.html_content, element.css_content);
    // A raster counts as drawn when a single byte differs from zero. Missing pixels and a wholly
    // transparent result both fall through to the background colour.
    const bool drawn = raster.pixels &&
                       std::any_of(raster.pixels->begin(), raster.pixels->end(), [](std::uint8_t b) { return b != 0; });
    std::expected<void, std::string> stored;
    if (drawn) {
      stored = store_raster(w, key, signature, straight_alpha(raster));
    } else {
      // The placement below is the same for both textures, so this pixel fills the whole square:
      // in a 1920 x 1080 frame the factor is min(3.75, 2.109), which gives a side of 1080 before
      // the element's transform.
      const auto px = one_pixel_color(bg.r, bg.g, bg.b, bg.a);
      stored = store_texture(w.renderer, key, signature, px, 1, 1);
    }
    if (!stored) return std::unexpected(std::move(stored).error());
  }
  CompositorLayer layer;
  layer.texture_key = key;
  // The 512 x 512 raster fitted as a texture of that size: a square of side
  // 512 x min(W / 512, H / 512), then the element's transform.
  layer.placement = rr::fit_layer_transform(w.width, w.height, 512, 512, evaluator.transform(time.clip));
  finish_layer(w, layer, element.id, evaluator, time);
  return layer;
}

std::expected<void, std::string> append_effect_layer(WalkContext& w, const rr::plan_layer::Effect& entry,
                                                     const pm::TimelineElement* found) {
  static const pm::ParamMap kNoParams;
  static const std::vector<pm::ElementMask> kNoMasks;
  // Stays null when there is no element and also when the element found is of another kind. Both
  // cases go on with no parameters, no masks and full opacity.
  const auto* element = found ? found->get_if<pm::EffectElement>() : nullptr;
  const pm::ParamMap& params = element ? element->params : kNoParams;
  const std::vector<pm::ElementMask>& masks = element ? element->masks : kNoMasks;

  auto passes = rr::effect_uniforms(entry.effect_type, params, w.width, w.height);
  if (passes.empty()) return {};
  // Measured from the plan entry's start, which exists even when no element was found.
  const Ticks clip = rr::local_time(w.in.time, entry.start_time);
  // Without an element the opacity is the default, 1.
  const float opacity = element ? w.in.plan.evaluator(*found).opacity(clip) : 1.0f;
  // Written as a negation so that a NaN opacity is dropped along with zero and negative ones.
  // Leaving here also spares the mask upload.
  if (!(opacity > 0.0f)) return {};
  compositor::AdjustmentLayer layer;
  // An effect has no placement of its own, so its masks are laid out over the whole frame.
  auto mask = element_mask(w, "effect:" + entry.element_id, masks, params, full_frame_placement(w.width, w.height));
  if (!mask) return std::unexpected(std::move(mask).error());
  layer.mask = std::move(*mask);
  // All the passes of this effect go in as one group, so the layer's effects hold a single entry.
  layer.effects.push_back(std::move(passes));
  layer.opacity = opacity;
  w.layers.emplace_back(std::move(layer));
  return {};
}

// Goes through the candidates in the order track_elements gives them and returns the first that
// yields a layer. Textures are uploaded through the same cache as ordinary layers, under the
// source element's own key, so a source that is also shown by itself can share its texture.
std::optional<render_passes::LayerMatte> build_matte_source_layer(WalkContext& w,
                                                                  const std::optional<pm::TrackMatteConfig>& matte,
                                                                  std::string_view own_id) {
  if (!matte || (!matte->source_element_id && !matte->source_track_id)) return std::nullopt;
  if (w.in.plan.scene == nullptr) return std::nullopt;
  const auto tracks = rr::scene_track_refs(*w.in.plan.scene);
  for (const pm::TimelineElement* candidate : rr::track_elements(*matte, tracks)) {
    // Leaving out the element itself keeps it from being its own matte when it sits on the source
    // track.
    if (candidate->id() == own_id || !visible_at(*candidate, w.in.time)) continue;
    // Timed from the candidate's own start and duration, so its animation and video position
    // follow its own clip, not that of the element it mattes.
    const LayerTime time = layer_time(w.in.time, candidate->start_time(), candidate->duration());
    // Made anew for each candidate, so an error from one cannot carry over to the next.
    Built built = std::optional<CompositorLayer>();
    switch (candidate->type) {
      case pm::ElementType::Video:
      case pm::ElementType::Image:
        built = visual_layer(w, *candidate->get_if<pm::VisualElement>(), w.in.plan.evaluator(*candidate),
                             candidate->type == pm::ElementType::Image, time, false);
        break;
      case pm::ElementType::Text:
        built = text_layer(w, *candidate->get_if<pm::TextElement>(), w.in.plan.evaluator(*candidate), time);
        break;
      case pm::ElementType::Sticker: {
        const auto& s = *candidate->get_if<pm::StickerElement>();
        built = sticker_layer(w, s, w.in.plan.evaluator(*candidate), s.intrinsic_width, s.intrinsic_height, time);
        break;
      }
      case pm::ElementType::Graphic:
        built =
            graphic_layer(w, *candidate->get_if<pm::GraphicElement>(), w.in.plan.evaluator(*candidate), time, false);
        break;
      // Kinds without a case, such as HTML/CSS and effects, cannot be a matte source; this
      // continues the loop over candidates, not the switch.
      default: continue;
    }
    // A candidate that cannot be drawn is passed over without a message.
    if (built && *built) {
      // The layer is held by a shared pointer to const, so it must be complete here. The cast
      // takes the mode's number over unchanged, so the two enums have to keep matching values.
      return render_passes::LayerMatte{std::make_shared<const CompositorLayer>(std::move(**built)),
                                       static_cast<render_passes::MatteMode>(matte->mode)};
    }
  }
  return std::nullopt;
}

std::expected<std::optional<render_passes::LayerDifferenceKey>, std::string> difference_reference_frame(
    WalkContext& w, std::string_view path, std::uint64_t file_signature, std::string_view element_id,
    const std::optional<pm::DifferenceKey>& key, Ticks trim_start) {
  if (!key) return std::nullopt;
  double seconds = 0;
  // A usable reference time, in seconds, wins. If it is absent, NaN, infinite or negative, the
  // trim start is used, converted from ticks: 1500000 gives 1.5. With neither, the plate is the
  // frame at 0.
  if (key->reference_time && std::isfinite(*key->reference_time) && *key->reference_time >= 0) {
    seconds = *key->reference_time + 0.0;  // -0 becomes 0
  } else if (trim_start > 0) {
    seconds = static_cast<double>(trim_start) / 1'000'000.0;
  }
  const Ticks reference_ticks = rr::ticks_from_f64(seconds * 1'000'000.0);
  // The suffix keeps the plate apart from the element's moving frame under the plain media key;
  // with one shared key the two would displace each other while both are needed for the same
  // layer.
  const std::string texture_key = fmt::format("media:{}:diff-reference", element_id);
  const auto signature = ContentSignature("diff-reference").u64(file_signature).i64(reference_ticks).finish();
  // The signature does not depend on the frame time, so the plate is decoded once and then hit
  // while the video plays. A miss decodes at once and is never put on the pending list.
  if (!lookup_cached_texture(w.renderer, texture_key, signature)) {
    auto frame = w.renderer.sources.decode_video_frame(path, seconds);
    if (!frame) {
      return std::unexpected(fmt::format("failed to decode difference-key reference {}: {}", path, frame.error()));
    }
    const std::span<const std::uint8_t> bytes = frame->pixels ? *frame->pixels : std::span<const std::uint8_t>();
    auto stored = store_texture(w.renderer, texture_key, signature, bytes, frame->width, frame->height);
    if (!stored) return std::unexpected(std::move(stored).error());
  }
  const auto clamp01 = [](double v) { return v > 0.0 ? static_cast<float>(std::min(v, 1.0)) : 0.0f; };  // NaN: 0
  // Both values end up between 0 and 1: a threshold of 1.7 becomes 1, a negative one 0, and a
  // missing smoothness counts as 0.1. They are not part of the signature, so tuning them does not
  // decode the plate again.
  return render_passes::LayerDifferenceKey{texture_key, clamp01(key->threshold),
                                           clamp01(key->smoothness.value_or(0.1))};
}

}  // namespace zelvane::frame_render::detail
