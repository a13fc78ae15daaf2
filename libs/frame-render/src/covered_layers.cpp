// The end of a frame's walk: what an opaque layer covers is neither decoded
// nor drawn, a picture two layers show is uploaded once, and an opaque
// frame-sized bottom picture goes straight into the frame target.

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "element_layers.h"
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

struct Settling {
  WalkContext& w;
  std::unordered_map<std::string, SourceImage> decoded;  // by texture key
  bool planar = false;                                   // the frame's videos are decoded as planes

  // Whether the renderer may decode this file as planes.
  bool planar_file(std::string_view path) const {
    return w.renderer.planar_frames && w.renderer.sources.decode_video_planes && w.renderer.sources.planar_video &&
           w.renderer.sources.planar_video(path);
  }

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
  bool goes_planar() const {
    if (!w.renderer.planar_frames || w.width % 2 != 0 || w.height % 2 != 0 || !(w.background[3] >= 1.0f)) {
      return false;
    }
    compositor::CompositorFrame frame;
    frame.layers = w.layers;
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
        compositor::HostPicture picture{px.pixels, px.width, px.height, true, true};
        if (!px.planar || !compositor::host_picture_sized(picture)) return false;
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
  s.planar = s.goes_planar();
  if (auto based = s.take_base(); !based) return based;
  auto host = s.take_host();
  if (!host) return std::unexpected(std::move(host).error());
  if (*host) return {};
  return s.upload_pending();
}

}  // namespace zelvane::frame_render::detail
