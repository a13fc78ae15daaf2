/*
 * Hashes a frame plan into one 64-bit number from its size, background, optional base signature
 * and layers in drawing order. Digest feeds each value into a single SipHash, with tags and counts
 * marking which optional parts are there and how long lists are. Textures enter by key and by the
 * content signature recorded for the renderer, not by their pixels. If a signature is missing, a
 * process-wide counter value is mixed in last, so hashing the same plan again gives a new result.
 */
#include "zelvane/frame_render/plan_hash.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <variant>

#include "zelvane/frame_render/texture_cache.h"

namespace zelvane::frame_render {
namespace {

using compositor::AdjustmentLayer;
using render_passes::CompositorLayer;
using render_passes::LayerMask;
using render_passes::UniformMap;

std::atomic<std::uint64_t> unhashable_counter{1};

struct Digest {
  const FrameRenderer& renderer;
  base::SipHasher13 h;
  // Once set it stays set, so one texture without a signature, even deep inside a matte, affects
  // the whole hash.
  bool unhashable = false;

  void tag(std::uint8_t t) { h.write_u8(t); }
  // Hashes the bits, not the value, so 0.0 and -0.0 differ.
  void f32(float v) { h.write_u32_le(std::bit_cast<std::uint32_t>(v)); }
  void count(std::size_t n) { h.write_u64_le(n); }
  void text(std::string_view s) {
    h.write(s);
    // 0xFF never occurs in UTF-8, so it ends the text: "ab" then "c" cannot read as "a" then "bc".
    h.write_u8(0xFF);
  }
  void signature_of(std::string_view key) {
    const auto sig = texture_signature(renderer, key);
    if (!sig) unhashable = true;
    h.write_u64_le(sig.value_or(0));
  }

  void uniforms(const UniformMap& map) {
    std::vector<const UniformMap::value_type*> sorted;
    sorted.reserve(map.size());
    for (const auto& entry : map) sorted.push_back(&entry);
    // The map's own order may vary with its history. Names are unique, so sorting by them gives
    // one fixed order.
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    count(sorted.size());
    for (const auto* entry : sorted) {
      text(entry->first);
      if (const float* one = std::get_if<float>(&entry->second)) {
        // The tag keeps 0.5 (tag 0, bits) apart from the list {0.5} (tag 1, count 1, bits).
        tag(0);
        f32(*one);
      } else {
        const auto& list = std::get<std::vector<float>>(entry->second);
        tag(1);
        count(list.size());
        for (float v : list) f32(v);
      }
    }
  }

  template <class Chain>
  void pass_lists(const std::vector<Chain>& lists) {
    // Both levels are counted: chains [a],[b] write 2,1,a,1,b while [a,b] writes 1,2,a,b.
    count(lists.size());
    for (const Chain& chain : lists) {
      count(chain.size());
      for (const auto& pass : chain) {
        text(pass.shader);
        uniforms(pass.uniforms);
      }
    }
  }

  void mask(const std::optional<LayerMask>& m) {
    if (!m) {
      tag(0);
      return;
    }
    tag(1);
    text(m->texture_key);
    signature_of(m->texture_key);
    f32(m->feather);
    tag(m->inverted ? 1 : 0);
  }

  void layer(const CompositorLayer& l) {
    text(l.texture_key);
    signature_of(l.texture_key);
    const auto& p = l.placement;
    for (float v : {p.center.x, p.center.y, p.size.x, p.size.y, p.rotation_degrees}) f32(v);
    tag(p.flip_x ? 1 : 0);
    tag(p.flip_y ? 1 : 0);
    f32(p.skew_x_degrees);
    f32(p.skew_y_degrees);
    if (p.corner_pin) {
      tag(1);
      for (const auto& corner : *p.corner_pin) {
        f32(corner.x);
        f32(corner.y);
      }
    } else {
      tag(0);
    }
    f32(l.opacity);
    tag(l.blend_mode);
    pass_lists(l.effects);
    pass_lists(l.transitions);
    mask(l.mask);
    // A matte without a source hashes the same as no matte. The source is a whole layer, so it
    // recurses, nested mattes included.
    if (l.matte && l.matte->source) {
      tag(1);
      tag(static_cast<std::uint8_t>(l.matte->mode));
      layer(*l.matte->source);
    } else {
      tag(0);
    }
    if (l.difference_key) {
      tag(1);
      text(l.difference_key->reference_key);
      signature_of(l.difference_key->reference_key);
      f32(l.difference_key->threshold);
      f32(l.difference_key->smoothness);
    } else {
      tag(0);
    }
  }
};

}  // namespace

std::uint64_t plan_hash(const WalkResult& frame, const FrameRenderer& renderer) {
  Digest d{renderer, base::SipHasher13(), false};
  d.h.write_u32_le(frame.width);
  d.h.write_u32_le(frame.height);
  for (float c : frame.background) d.f32(c);
  if (frame.base) {
    d.tag(2);
    d.h.write_u64_le(frame.base->signature);
  }
  d.count(frame.layers.size());
  for (const auto& entry : frame.layers) {
    if (const auto* l = std::get_if<CompositorLayer>(&entry)) {
      d.tag(0);
      d.layer(*l);
    } else {
      const auto& adj = std::get<AdjustmentLayer>(entry);
      d.tag(1);
      d.pass_lists(adj.effects);
      d.f32(adj.opacity);
      d.mask(adj.mask);
    }
  }
  // Relaxed order is enough, since the values only need to differ from each other.
  if (d.unhashable) d.h.write_u64_le(unhashable_counter.fetch_add(1, std::memory_order_relaxed));
  return d.h.finish();
}

}  // namespace zelvane::frame_render
