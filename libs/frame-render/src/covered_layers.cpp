// The end of a frame's walk: what an opaque layer covers is neither decoded
// nor drawn, the effects the host draws are drawn into the layers' pictures,
// a picture two layers show is uploaded once, and an opaque frame-sized
// bottom picture goes straight into the frame target.

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "element_layers.h"
#include "zelvane/compositor/host_effects.h"
#include "zelvane/frame_render/frame_background.h"
#include "zelvane/frame_render/texture_cache.h"

namespace zelvane::frame_render::detail {
namespace {

using render_passes::CompositorLayer;

// A layer that shows its texture unchanged over the whole frame.
bool covers_frame(const CompositorLayer& l, std::uint32_t width, std::uint32_t height) {
  const render_passes::LayerPlacement& p = l.placement;
  if (!compositor::draws_straight(l) || l.blend_mode != 0 || !l.transitions.empty() || !(l.opacity >= 1.0f)) {
    return false;
  }
  if (!compositor::placed_upright(p)) return false;
  const float hw = std::fabs(p.size.x) * 0.5f, hh = std::fabs(p.size.y) * 0.5f;
  return p.center.x - hw <= 0.0f && p.center.x + hw >= static_cast<float>(width) && p.center.y - hh <= 0.0f &&
         p.center.y + hh >= static_cast<float>(height);
}

// Placed exactly on the frame: each output pixel samples its own texel.
bool placed_as_is(const CompositorLayer& l, std::uint32_t width, std::uint32_t height) {
  const render_passes::LayerPlacement& p = l.placement;
  return !p.flip_x && !p.flip_y && p.center.x * 2.0f == static_cast<float>(width) &&
         p.center.y * 2.0f == static_cast<float>(height) && p.size.x == static_cast<float>(width) &&
         p.size.y == static_cast<float>(height);
}

const CompositorLayer* as_layer(const compositor::FrameLayer& item) { return std::get_if<CompositorLayer>(&item); }

// What an effected picture is made of: its source's content, the layer's
// placement and opacity, the effects, the frame's size and the picture's kind.
std::uint64_t effected_signature(std::uint64_t source, const CompositorLayer& l, const compositor::HostEffects& fx,
                                 std::uint32_t width, std::uint32_t height, bool planes) {
  const render_passes::LayerPlacement& p = l.placement;
  std::vector<float> placed{p.center.x,
                            p.center.y,
                            p.size.x,
                            p.size.y,
                            p.rotation_degrees,
                            p.skew_x_degrees,
                            p.skew_y_degrees,
                            p.flip_x ? 1.0f : 0.0f,
                            p.flip_y ? 1.0f : 0.0f,
                            l.opacity};
  if (p.corner_pin) {
    for (const render_passes::Vec2& corner : *p.corner_pin) placed.insert(placed.end(), {corner.x, corner.y});
  }
  std::vector<float> effects;
  if (fx.flat) effects.assign(fx.flat->begin(), fx.flat->end());
  for (const compositor::HostBlur& b : fx.blurs)
    effects.insert(effects.end(), {b.sigma, b.step, b.vertical ? 1.0f : 0.0f});
  return ContentSignature("host effects")
      .u64(source)
      .u32(width)
      .u32(height)
      .u32(planes ? 1 : 0)
      .u32(fx.flat ? 1 : 0)
      .f32_list(placed)
      .f32_list(effects)
      .finish();
}

bool all_opaque(const std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4) {
    if (rgba[i] != 255) return false;
  }
  return true;
}

// A layer whose effects the host draws, on a video frame the planes may show
// with them: drawn once the frame's road is chosen.
struct PlanesEffect {
  std::size_t index = 0;  // in the frame's layers
  compositor::HostEffects effects;
  gpu::PixelRect canvas;
  std::string key;
  PendingFrame source;
};

struct Settling {
  WalkContext& w;
  std::unordered_map<std::string, SourceImage> decoded;  // by texture key
  bool planar = false;                                   // the frame's videos are decoded as planes

  // Whether the file's frames can be decoded as planes, and whether the
  // renderer may draw its frames with them.
  bool planes_file(std::string_view path) const {
    return w.renderer.sources.decode_video_planes && w.renderer.sources.planar_video &&
           w.renderer.sources.planar_video(path);
  }
  bool planar_file(std::string_view path) const { return w.renderer.planar_frames && planes_file(path); }

  const PendingFrame* pending(std::string_view key) const {
    for (const PendingFrame& p : w.pending) {
      if (p.key == key) return &p;
    }
    return nullptr;
  }

  std::expected<const SourceImage*, std::string> decode(const PendingFrame& p) {
    if (auto it = decoded.find(p.key); it != decoded.end()) return &it->second;
    auto frame = planar ? w.renderer.sources.decode_video_planes(p.path, p.seconds)
                        : w.renderer.sources.decode_video_frame(p.path, p.seconds);
    if (!frame) return std::unexpected(fmt::format("failed to decode video frame {}: {}", p.path, frame.error()));
    return &decoded.emplace(p.key, std::move(*frame)).first->second;
  }

  // Whether the layer's picture is opaque: a pending frame is decoded to know.
  std::expected<bool, std::string> opaque(const CompositorLayer& l) {
    if (const PendingFrame* p = pending(l.texture_key)) {
      if (auto it = decoded.find(p->key); it != decoded.end()) return it->second.opaque;
      // A file without alpha that planes could show: opaque either way.
      if (planar_file(p->path)) return true;
      auto image = decode(*p);
      if (!image) return std::unexpected(std::move(image).error());
      return (*image)->opaque;
    }
    const auto signature = texture_signature(w.renderer, l.texture_key);
    if (!signature) return false;
    const auto cached = lookup_cached_texture(w.renderer, l.texture_key, *signature);
    return cached && cached->opaque;
  }

  // Drops every layer under the topmost opaque full-frame one.
  std::expected<void, std::string> drop_covered() {
    for (std::size_t i = w.layers.size(); i-- > 0;) {
      const CompositorLayer* l = as_layer(w.layers[i]);
      if (l == nullptr || !covers_frame(*l, w.width, w.height)) continue;
      auto is_opaque = opaque(*l);
      if (!is_opaque) return std::unexpected(std::move(is_opaque).error());
      if (!*is_opaque) continue;
      w.layers.erase(w.layers.begin(), w.layers.begin() + static_cast<std::ptrdiff_t>(i));
      return {};
    }
    return {};
  }

  // Whether the frame goes in planes with its videos decoded as planes: an
  // export that asks for it, layers the planes can draw over an opaque
  // clear colour, and every video still to decode a file planes can show.
  bool goes_planar(const std::vector<compositor::FrameLayer>& layers) const {
    if (!w.renderer.planar_frames || w.width % 2 != 0 || w.height % 2 != 0 || !(w.background[3] >= 1.0f)) {
      return false;
    }
    compositor::CompositorFrame frame;
    frame.layers = layers;
    frame.width = w.width;
    frame.height = w.height;
    frame.background = w.background;
    if (!compositor::composites_in_planes(frame)) return false;
    for (const PendingFrame& p : w.pending) {
      if (referenced(p.key, 0) && !planar_file(p.path)) return false;
    }
    return true;
  }

  bool referenced(std::string_view key, std::size_t from) const {
    for (std::size_t i = from; i < w.layers.size(); ++i) {
      if (const CompositorLayer* l = as_layer(w.layers[i]); l != nullptr && l->texture_key == key) return true;
    }
    return false;
  }

  // The frame's RGBA picture of a pending video frame.
  std::expected<SourceImage, std::string> rgba_frame(const PendingFrame& p) {
    if (auto it = decoded.find(p.key); it != decoded.end() && !it->second.planar) return it->second;
    auto frame = w.renderer.sources.decode_video_frame(p.path, p.seconds);
    if (!frame) return std::unexpected(fmt::format("failed to decode video frame {}: {}", p.path, frame.error()));
    return std::move(*frame);
  }

  // The effected picture as a frame the walk decoded: shown as the video
  // frames are (the base, the host's, or uploaded).
  void pend(const PendingFrame& source, std::string key, std::uint64_t signature, SourceImage image) {
    w.pending.push_back(PendingFrame{key, signature, source.path, source.seconds, image.width, image.height});
    decoded.insert_or_assign(std::move(key), std::move(image));
  }

  // A layer on a video frame with its effects drawn in RGBA.
  std::expected<void, std::string> effect_video(CompositorLayer& l, const PendingFrame& p,
                                                const compositor::HostEffects& fx, gpu::PixelRect canvas,
                                                const std::string& key) {
    const std::uint64_t signature = effected_signature(p.signature, l, fx, w.width, w.height, false);
    if (!lookup_cached_texture(w.renderer, key, signature)) {
      auto frame = rgba_frame(p);
      if (!frame) return std::unexpected(std::move(frame).error());
      if (!frame->pixels || frame->planar) return {};
      auto rgba =
          compositor::effected_rgba(*frame->pixels, frame->width, frame->height, l, fx, canvas, w.width, w.height);
      if (rgba.empty()) return {};
      const bool opaque = all_opaque(rgba);
      pend(p, key, signature,
           SourceImage{std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba)), canvas.width, canvas.height,
                       opaque, false});
    }
    l = compositor::effected_layer(l, key, canvas, 1.0f);
    return {};
  }

  // A layer on a stored texture with its effects drawn, kept under `key`
  // while the texture and the layer stay the same.
  std::expected<void, std::string> effect_texture(CompositorLayer& l, const compositor::HostEffects& fx,
                                                  gpu::PixelRect canvas, const std::string& key) {
    const gpu::GpuTexture* texture = w.renderer.compositor.store.find(l.texture_key);
    const auto source = w.renderer.compositor.store.content_signature(l.texture_key);
    if (texture == nullptr || !source || texture->format() != gpu::TextureFormat::Rgba8Unorm) return {};
    const std::uint64_t signature = effected_signature(*source, l, fx, w.width, w.height, false);
    if (!lookup_cached_texture(w.renderer, key, signature)) {
      std::vector<std::uint8_t> pixels;
      if (!read_back_texture(w.renderer.gpu, *texture, pixels)) return {};
      auto rgba =
          compositor::effected_rgba(pixels, texture->width(), texture->height(), l, fx, canvas, w.width, w.height);
      if (rgba.empty()) return {};
      auto stored = store_texture(w.renderer, key, signature, rgba, canvas.width, canvas.height, all_opaque(rgba));
      if (!stored) return stored;
      // The host draws it from these pixels, without reading them back.
      if (w.renderer.planar_frames && w.renderer.host_planes) {
        keep_host_copy(w.renderer, key, rgba, canvas.width, canvas.height);
      }
    }
    l = compositor::effected_layer(l, key, canvas, 1.0f);
    return {};
  }

  // The layers whose effects the host draws become plain layers of their
  // effected pictures; those on video frames that planes may show with the
  // effects are left in `planes` for the frame's choice of road.
  std::expected<bool, std::string> effects_on_host(std::vector<PlanesEffect>& planes) {
    if (!w.renderer.host_effects) return false;
    bool any = false;
    std::unordered_map<std::string, int> uses;  // of each source, for the effected pictures' keys
    for (std::size_t i = 0; i < w.layers.size(); ++i) {
      auto* l = std::get_if<CompositorLayer>(&w.layers[i]);
      if (l == nullptr || l->effects.empty() || l->difference_key) continue;
      const auto fx = compositor::host_effects(l->effects);
      if (!fx) continue;
      const auto canvas = compositor::effect_canvas(*l, *fx, w.width, w.height);
      if (!canvas) continue;
      std::string key = fmt::format("{}:effected:{}", l->texture_key, uses[l->texture_key]++);
      any = true;
      if (const PendingFrame* p = pending(l->texture_key)) {
        if (planes_file(p->path) && compositor::effects_in_planes(*l, *fx, p->width, p->height, w.width, w.height)) {
          planes.push_back(PlanesEffect{i, *fx, *canvas, std::move(key), *p});
          continue;
        }
        const PendingFrame source = *p;
        if (auto done = effect_video(*l, source, *fx, *canvas, key); !done) return std::unexpected(done.error());
        continue;
      }
      if (auto done = effect_texture(*l, *fx, *canvas, key); !done) return std::unexpected(done.error());
    }
    return any;
  }

  // Chooses the frame's road, the layers left in `effects` drawn as if they
  // had no effects; then blurs their frames' planes, kept as planes when the
  // frame is planar, else turned into RGBA (a third of the work of blurring
  // the RGBA frame).
  std::expected<void, std::string> choose_road(std::vector<PlanesEffect>& effects) {
    std::vector<compositor::FrameLayer> plain;
    if (!effects.empty()) {
      plain = w.layers;
      for (const PlanesEffect& e : effects) std::get<CompositorLayer>(plain[e.index]).effects.clear();
    }
    planar = goes_planar(effects.empty() ? w.layers : plain);
    for (PlanesEffect& e : effects) {
      auto& l = std::get<CompositorLayer>(w.layers[e.index]);
      const std::uint64_t signature = effected_signature(e.source.signature, l, e.effects, w.width, w.height, true);
      if (!planar && lookup_cached_texture(w.renderer, e.key, signature)) {
        l = compositor::effected_layer(l, e.key, e.canvas, l.opacity);
        continue;
      }
      std::expected<SourceImage, std::string> frame;
      if (planar) {
        auto decoded_frame = decode(e.source);
        if (!decoded_frame) return std::unexpected(std::move(decoded_frame).error());
        frame = **decoded_frame;
      } else {
        frame = w.renderer.sources.decode_video_planes(e.source.path, e.source.seconds);
        if (!frame) {
          return std::unexpected(fmt::format("failed to decode video frame {}: {}", e.source.path, frame.error()));
        }
      }
      auto bytes = frame->pixels && frame->planar
                       ? compositor::effected_planes(*frame->pixels, frame->width, frame->height, l, e.effects, w.width,
                                                     w.height)
                       : std::vector<std::uint8_t>{};
      if (bytes.empty()) {
        if (planar) return std::unexpected(fmt::format("failed to blur video frame {}", e.source.path));
        if (auto done = effect_video(l, e.source, e.effects, e.canvas, e.key); !done) return done;
        continue;
      }
      if (!planar) bytes = compositor::rgba_from_planes(bytes, frame->width, frame->height);
      pend(e.source, e.key, signature,
           SourceImage{std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), frame->width, frame->height,
                       true, planar});
      l = compositor::effected_layer(l, e.key, e.canvas, l.opacity);
    }
    return {};
  }

  // The bottom layer as the frame's base picture, when it is a pending opaque
  // frame of the frame's size drawn as it is and no other layer shows it.
  std::expected<void, std::string> take_base() {
    if (w.layers.empty()) return {};
    const CompositorLayer* l = as_layer(w.layers.front());
    if (l == nullptr || !covers_frame(*l, w.width, w.height) || !placed_as_is(*l, w.width, w.height)) return {};
    const PendingFrame* p = pending(l->texture_key);
    if (p == nullptr || p->width != w.width || p->height != w.height || referenced(l->texture_key, 1)) return {};
    auto image = decode(*p);
    if (!image) return std::unexpected(std::move(image).error());
    const SourceImage& px = **image;
    if (!px.opaque || !px.pixels || px.width != w.width || px.height != w.height || px.planar != planar) return {};
    w.base = compositor::FrameBase{px.pixels, planar ? planar_signature(p->signature) : p->signature, planar};
    w.layers.erase(w.layers.begin());
    return {};
  }

  // The frame's pictures for the host to draw it (true): planes, upright
  // pictures only, and each at hand (a video frame decoded as planes, or the
  // host copy of a texture); else nothing (false).
  std::expected<bool, std::string> take_host() {
    if (!planar || !w.renderer.host_planes || (w.base && !w.base->planar)) return false;
    std::vector<compositor::HostPicture> pictures;
    pictures.reserve(w.layers.size());
    for (const compositor::FrameLayer& item : w.layers) {
      const CompositorLayer* l = as_layer(item);
      if (l == nullptr || !compositor::draws_on_host(*l)) return false;
      if (const PendingFrame* p = pending(l->texture_key)) {
        auto image = decode(*p);
        if (!image) return std::unexpected(std::move(image).error());
        const SourceImage& px = **image;
        // An effected picture drawn in RGBA is converted here.
        compositor::HostPicture picture = px.planar || !px.pixels
                                              ? compositor::HostPicture{px.pixels, px.width, px.height, true, true}
                                              : compositor::host_picture_from_rgba(*px.pixels, px.width, px.height);
        if (!compositor::host_picture_sized(picture)) return false;
        pictures.push_back(std::move(picture));
        continue;
      }
      auto copy = host_copy(w.renderer, l->texture_key);
      if (!copy) return false;
      pictures.push_back(std::move(*copy));
    }
    w.host = std::move(pictures);
    return true;
  }

  // Uploads the pending frames the layers still show; a frame already
  // uploaded this frame under another key is shared.
  std::expected<void, std::string> upload_pending() {
    std::unordered_map<std::uint64_t, const PendingFrame*> uploaded;
    for (const PendingFrame& p : w.pending) {
      if (!referenced(p.key, 0)) continue;
      const std::uint64_t signature = planar ? planar_signature(p.signature) : p.signature;
      // Planes are kept under a signature of their own, which the walk's
      // look-up (by the RGBA one) does not see.
      if (planar && lookup_cached_texture(w.renderer, p.key, signature)) continue;
      if (auto it = uploaded.find(signature); it != uploaded.end()) {
        const auto size = lookup_cached_texture(w.renderer, it->second->key, signature);
        if (size &&
            share_texture(w.renderer, it->second->key, p.key, signature, size->width, size->height, size->opaque)) {
          continue;
        }
      }
      auto image = decode(p);
      if (!image) return std::unexpected(std::move(image).error());
      const SourceImage& px = **image;
      const std::span<const std::uint8_t> bytes = px.pixels ? *px.pixels : std::span<const std::uint8_t>();
      auto stored = px.planar ? store_planes(w.renderer, p.key, signature, bytes, px.width, px.height)
                              : store_texture(w.renderer, p.key, signature, bytes, px.width, px.height, px.opaque);
      if (!stored) return stored;
      uploaded.emplace(signature, &p);
    }
    return {};
  }
};

}  // namespace

std::expected<void, std::string> settle_frame(WalkContext& w) {
  Settling s{w, {}};
  if (auto dropped = s.drop_covered(); !dropped) return dropped;
  std::vector<PlanesEffect> planes;
  auto effected = s.effects_on_host(planes);
  if (!effected) return std::unexpected(std::move(effected).error());
  if (auto chosen = s.choose_road(planes); !chosen) return chosen;
  // An effected picture may cover the frame.
  if (*effected) {
    if (auto dropped = s.drop_covered(); !dropped) return dropped;
  }
  if (auto based = s.take_base(); !based) return based;
  auto host = s.take_host();
  if (!host) return std::unexpected(std::move(host).error());
  if (*host) return {};
  return s.upload_pending();
}

}  // namespace zelvane::frame_render::detail
