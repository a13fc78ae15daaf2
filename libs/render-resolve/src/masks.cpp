/*
 * Turns the first active mask of an element into an RGBA coverage image of the output's size.
 * resolve_element_masks chooses the mask, draws its shape as a one-byte-per-pixel raster at the
 * layer's size, and samples that raster into output pixels through the layer's placement. Both
 * images sit in process-wide caches keyed by hashes of their inputs, so a layer that only moves
 * does not have its shape redrawn. Inversion is not drawn into the pixels, and feather only for a
 * split; otherwise they are handed on beside the image.
 */
#include "zelvane/render_resolve/masks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "zelvane/base/angles.h"
#include "zelvane/base/saturating_cast.h"
#include "zelvane/base/siphash.h"
#include "zelvane/render_resolve/element_params.h"

namespace zelvane::render_resolve {

using base::saturating_cast;

namespace {

constexpr float kDegToRad = base::kDegreesToRadians;

// A layer scaled far beyond the frame would ask for a raster of many gigabytes.
// Larger rasters are drawn at a reduced resolution with the same aspect; the
// placed image samples them by nearest neighbour, so edges move by less than a
// raster pixel.
constexpr std::uint64_t kMaxRasterPixels = kMaskCacheBytes;

bool is_kind(std::string_view t) { return t == "rectangle" || t == "ellipse" || t == "split" || t == "freeform"; }

// Only a boolean false in "enabled" switches a mask off; a missing or non-boolean value leaves it
// on. "closed" works the other way round: a freeform is active only when it is a boolean true.
bool mask_active(const ElementMask& m) {
  if (!is_kind(m.type)) return false;
  const JsonValue* enabled = find_param(m.params, "enabled");
  if (enabled != nullptr && enabled->is_boolean() && !enabled->get<bool>()) return false;
  if (m.type == "freeform") {
    const JsonValue* closed = find_param(m.params, "closed");
    if (closed == nullptr || !closed->is_boolean() || !closed->get<bool>()) return false;
  }
  return true;
}

std::optional<ParamMap> read_param_object(const JsonValue& v) {
  if (!v.is_object()) return std::nullopt;
  ParamMap out;
  for (auto it = v.begin(); it != v.end(); ++it) out.emplace(it.key(), project_model::JsonBox(it.value()));
  return out;
}

// Accepts an object with string id and type and optional params, or the array forms [id, type] and
// [id, type, params]. A part of the wrong type fails the entry, and choose_mask then gives up on
// the whole list.
std::optional<ElementMask> read_mask_entry(const JsonValue& v) {
  ElementMask m;
  if (v.is_object()) {
    auto id = v.find("id");
    auto type = v.find("type");
    if (id == v.end() || type == v.end() || !id->is_string() || !type->is_string()) return std::nullopt;
    m.id = id->get<std::string>();
    m.type = type->get<std::string>();
    if (auto p = v.find("params"); p != v.end()) {
      auto params = read_param_object(*p);
      if (!params) return std::nullopt;
      m.params = std::move(*params);
    }
    return m;
  }
  if (v.is_array() && (v.size() == 2 || v.size() == 3)) {
    if (!v[0].is_string() || !v[1].is_string()) return std::nullopt;
    m.id = v[0].get<std::string>();
    m.type = v[1].get<std::string>();
    if (v.size() == 3) {
      auto params = read_param_object(v[2]);
      if (!params) return std::nullopt;
      m.params = std::move(*params);
    }
    return m;
  }
  return std::nullopt;
}

// The typed masks come first; the "masks" parameter is consulted only when none of them is active.
// The result is a copy because the entries read from the parameter die with this call.
std::optional<ElementMask> choose_mask(std::span<const ElementMask> masks, const ParamMap& params) {
  if (const ElementMask* m = first_active_mask(masks)) return *m;
  const JsonValue* list = find_param(params, "masks");
  if (list == nullptr || !list->is_array()) return std::nullopt;
  std::vector<ElementMask> read;
  read.reserve(list->size());
  for (const auto& entry : *list) {
    auto m = read_mask_entry(entry);
    if (!m) return std::nullopt;
    read.push_back(std::move(*m));
  }
  if (const ElementMask* m = first_active_mask(read)) return *m;
  return std::nullopt;
}

// Writes a type tag before each value and a length before each string, array and object, so
// neighbouring values cannot run together: ["ab","c"] and ["a","bc"] feed different bytes. The
// integer 1 and the float 1.0 hash differently. Types without a case of their own, such as null,
// contribute only the tag.
void hash_json(base::SipHasher13& h, const JsonValue& v) {
  h.write_u8(static_cast<std::uint8_t>(v.type()));
  switch (v.type()) {
    case JsonValue::value_t::boolean: h.write_u8(v.get<bool>() ? 1 : 0); break;
    case JsonValue::value_t::number_unsigned: h.write_u64_le(v.get<std::uint64_t>()); break;
    case JsonValue::value_t::number_integer: h.write_u64_le(static_cast<std::uint64_t>(v.get<std::int64_t>())); break;
    case JsonValue::value_t::number_float: h.write_u64_le(std::bit_cast<std::uint64_t>(v.get<double>())); break;
    case JsonValue::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      h.write_u64_le(s.size());
      h.write(s);
      break;
    }
    case JsonValue::value_t::array:
      h.write_u64_le(v.size());
      for (const auto& item : v) hash_json(h, item);
      break;
    case JsonValue::value_t::object:
      h.write_u64_le(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) {  // keys in byte order
        h.write_u64_le(it.key().size());
        h.write(it.key());
        hash_json(h, it.value());
      }
      break;
    default: break;
  }
}

// At least 1 and at most 32 bits wide, so raster_size can divide by the area and multiply two
// extents in 64 bits without overflow.
std::uint32_t layer_extent(float v) {
  return std::max<std::uint32_t>(saturating_cast<std::uint32_t>(std::round(v), 1u), 1);
}

std::pair<std::uint32_t, std::uint32_t> raster_size(const render_passes::LayerPlacement& p) {
  std::uint64_t w = layer_extent(p.size.x), h = layer_extent(p.size.y);
  if (w * h > kMaxRasterPixels) {
    // Shrinking both sides by the square root of the ratio brings the area down to the budget
    // while keeping the aspect. A raster of four times the budget gets s = 0.5, so each side is
    // halved.
    const double s = std::sqrt(double(kMaxRasterPixels) / (double(w) * double(h)));
    w = std::max<std::uint64_t>(1, saturating_cast<std::uint64_t>(double(w) * s));
    h = std::max<std::uint64_t>(1, saturating_cast<std::uint64_t>(double(h) * s));
    // A side held at 1 leaves the other far over: cut it to the budget at once
    // (one step at a time took up to 470 million steps); the loop then only
    // mends rounding.
    if (w * h > kMaxRasterPixels) {
      std::uint64_t& longer = w > h ? w : h;
      const std::uint64_t shorter = w > h ? h : w;
      longer = std::max(shorter, kMaxRasterPixels / shorter);
    }
    while (w * h > kMaxRasterPixels) (w > h ? w : h) -= 1;
  }
  return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

struct Pt {
  float x, y;
};

// Draws a closed path of cubic Bezier segments, one per node, with the last node joined back to
// the first. Node positions are offsets from (cx, cy) in fractions of the raster's sides, and the
// in and out handles are offsets from their own anchor. Fewer than three nodes, or a node without
// numeric x and y, reject the whole path.
std::optional<std::vector<std::uint8_t>> draw_freeform(const ParamMap& params, std::uint32_t W, std::uint32_t H,
                                                       float cx, float cy) {
  const JsonValue* path = find_param(params, "path");
  // "points" is used only when "path" is not found; a "path" of the wrong type or length fails
  // instead of falling back.
  if (path == nullptr) path = find_param(params, "points");
  if (path == nullptr || !path->is_array() || path->size() < 3) return std::nullopt;
  const float rot = param_f32(params, "rotation", 0) * kDegToRad;
  const float c = std::cos(rot), s = std::sin(rot);
  const float q = std::max(param_f32(params, "scale", 1), 0.01f);
  const float fw = static_cast<float>(W), fh = static_cast<float>(H);
  auto map = [&](float x, float y) {
    // Fractions become pixels before the rotation, so the shape turns rigidly even when W and H
    // differ.
    const float a = q * x * fw, b = q * y * fh;
    return Pt{cx + (c * a - s * b), cy + (s * a + c * b)};
  };
  struct Node {
    Pt anchor, in, out;
  };
  std::vector<Node> nodes;
  nodes.reserve(path->size());
  for (const auto& item : *path) {
    if (!item.is_object()) return std::nullopt;
    auto x = item.find("x");
    auto y = item.find("y");
    if (x == item.end() || y == item.end()) return std::nullopt;
    auto xv = json_number(&*x), yv = json_number(&*y);
    if (!xv || !yv) return std::nullopt;
    // A missing or non-numeric handle counts as 0 and so sits on its anchor. Where both handles of
    // a segment do, the segment is a straight line.
    auto num = [&](const char* k) {
      auto it = item.find(k);
      return it == item.end() ? 0.0f : static_cast<float>(json_number(&*it).value_or(0.0));
    };
    const float px = static_cast<float>(*xv), py = static_cast<float>(*yv);
    nodes.push_back({map(px, py), map(px + num("inX"), py + num("inY")), map(px + num("outX"), py + num("outY"))});
  }
  std::vector<Pt> poly;
  poly.reserve(nodes.size() * 17);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& a = nodes[i];
    const Node& b = nodes[(i + 1) % nodes.size()];
    const Pt p0 = a.anchor, p1 = a.out, p2 = b.in, p3 = b.anchor;
    // Both ends are included, which gives 17 points per segment and puts each joint in the polygon
    // twice. The zero-length edge between the twins has equal y at both ends, so it adds no
    // crossing.
    for (int k = 0; k <= 16; ++k) {
      const float t = static_cast<float>(k) / 16.0f, m = 1.0f - t;
      const float w0 = m * m * m, w1 = 3 * m * m * t, w2 = 3 * m * t * t, w3 = t * t * t;
      poly.push_back({w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y});
    }
  }
  // Even-odd fill at pixel centres, one row at a time: a pixel is inside when an
  // odd number of edge crossings of its row lie to its right.
  std::vector<std::uint8_t> raster(std::size_t(W) * H, 0);
  std::vector<float> xs;
  for (std::uint32_t j = 0; j < H; ++j) {
    const float py = static_cast<float>(j) + 0.5f;
    xs.clear();
    for (std::size_t k = 0; k < poly.size(); ++k) {
      // For k = 0 the previous point is the last one, which closes the polygon.
      const Pt& prev = poly[k == 0 ? poly.size() - 1 : k - 1];
      const Pt& cur = poly[k];
      // The strict comparison on both ends counts a vertex lying exactly on the row for one side
      // only, so a path passing through it crosses once. Horizontal edges fail the test, which
      // also keeps the division below from having a zero divisor.
      if ((py < prev.y) != (py < cur.y)) {
        xs.push_back(cur.x + (py - cur.y) * (prev.x - cur.x) / (prev.y - cur.y));
      }
    }
    if (xs.empty()) continue;
    // Sorted crossings let at_or_left move only forwards as px grows, so the row is filled in one
    // pass.
    std::sort(xs.begin(), xs.end());
    std::size_t at_or_left = 0;  // crossings with x <= px
    std::uint8_t* row = raster.data() + std::size_t(j) * W;
    for (std::uint32_t i = 0; i < W; ++i) {
      const float px = static_cast<float>(i) + 0.5f;
      while (at_or_left < xs.size() && !(px < xs[at_or_left])) ++at_or_left;
      // With crossings at 2 and 5, the pixel centre 1.5 has two to its right and is outside, 2.5
      // has one and is inside, and 5.5 has none and is outside.
      if ((xs.size() - at_or_left) % 2 == 1) row[i] = 255;
    }
  }
  return raster;
}

// The signature covers only the mask's type and parameters, so the raster's size has to be part of
// the key.
struct ShapeKey {
  std::uint64_t sig;
  std::uint32_t w, h;
  friend bool operator==(const ShapeKey&, const ShapeKey&) = default;
};
struct ShapeKeyHash {
  std::size_t operator()(const ShapeKey& k) const noexcept {
    // The multiplication binds tighter than the xor: the packed size is spread over the 64 bits
    // first and then mixed into the signature.
    return std::hash<std::uint64_t>()(k.sig ^ (std::uint64_t(k.w) << 32 | k.h) * 0x9e3779b97f4a7c15ULL);
  }
};
// w and h are the size of the shape raster, tw and th that of the output image.
struct PlacedKey {
  std::uint64_t sig, placement;
  std::uint32_t w, h, tw, th;
  friend bool operator==(const PlacedKey&, const PlacedKey&) = default;
};
struct PlacedKeyHash {
  std::size_t operator()(const PlacedKey& k) const noexcept {
    base::SipHasher13 h;
    h.write_u64_le(k.sig);
    h.write_u64_le(k.placement);
    h.write_u32_le(k.w);
    h.write_u32_le(k.h);
    h.write_u32_le(k.tw);
    h.write_u32_le(k.th);
    return h.finish();
  }
};

// Created on the first call and kept for the life of the process. The entry and byte limits apply
// to this cache and to the placed one separately.
LruByteCache<ShapeKey, ShapeKeyHash>& shape_cache() {
  static LruByteCache<ShapeKey, ShapeKeyHash> cache(kMaskCacheEntries, kMaskCacheBytes);
  return cache;
}
LruByteCache<PlacedKey, PlacedKeyHash>& placed_cache() {
  static LruByteCache<PlacedKey, PlacedKeyHash> cache(kMaskCacheEntries, kMaskCacheBytes);
  return cache;
}

// For example, 12.3456 becomes 12346.
std::int32_t thousandths(float v) { return saturating_cast<std::int32_t>(std::round(v * 1000.0f)); }

// Placements that round to the same thousandths share a placed image. A value
// with no thousandths of its own (NaN, or past the i32 range, where every
// value would saturate to one) is keyed by its exact bits as well, after the
// rest: without them a rotation of 1e60 would be served the image of 1e59,
// and a NaN size that of size 0.
std::uint64_t placement_hash(const render_passes::LayerPlacement& p) {
  base::SipHasher13 h;
  // Together with the two flips, these are the placement fields that place_raster reads. If it
  // came to use another one, that field would have to be hashed here too, or a cached image for a
  // different placement would be returned.
  const float values[] = {p.center.x, p.center.y, p.size.x, p.size.y, p.rotation_degrees};
  std::uint8_t special = 0;
  for (std::size_t i = 0; i < std::size(values); ++i) {
    h.write_u32_le(static_cast<std::uint32_t>(thousandths(values[i])));
    const float r = std::round(values[i] * 1000.0f);
    // The negated comparison also catches NaN, for which a plain one is false. Bit i stands for
    // values[i], so a NaN width, at index 2, sets special to 4.
    if (!(std::fabs(r) < 2147483648.0f)) special |= std::uint8_t(1u << i);
  }
  h.write_u8(p.flip_x ? 1 : 0);
  h.write_u8(p.flip_y ? 1 : 0);
  if (special != 0) {
    // The bit set goes first so that the same exact bits in two different fields do not hash
    // alike.
    h.write_u8(special);
    for (std::size_t i = 0; i < std::size(values); ++i) {
      if ((special >> i) & 1u) h.write_u32_le(std::bit_cast<std::uint32_t>(values[i]));
    }
  }
  return h.finish();
}

// Works backwards from the output: each pixel centre is moved, turned and scaled back into the
// layer's own 0..1 coordinates, and the raster pixel found there is copied. Covered pixels are
// white with the coverage in alpha; everything else, including all that lies outside the layer,
// stays zero.
std::vector<std::uint8_t> place_raster(const std::vector<std::uint8_t>& raster, std::uint32_t W, std::uint32_t H,
                                       const render_passes::LayerPlacement& p, std::uint32_t tw, std::uint32_t th) {
  std::vector<std::uint8_t> out(std::size_t(tw) * th * 4, 0);
  const float rot = p.rotation_degrees * kDegToRad;
  const float c = std::cos(rot), s = std::sin(rot);
  // A side below one pixel is treated as one pixel, which keeps the divisions below away from
  // zero.
  const float sx = std::max(p.size.x, 1.0f), sy = std::max(p.size.y, 1.0f);
  const float fw = static_cast<float>(W), fh = static_cast<float>(H);
  for (std::uint32_t y = 0; y < th; ++y) {
    const float dy = static_cast<float>(y) + 0.5f - p.center.y;
    std::uint8_t* row = out.data() + std::size_t(y) * tw * 4;
    for (std::uint32_t x = 0; x < tw; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - p.center.x;
      float u = 0.5f + (c * dx + s * dy) / sx;
      float v = 0.5f + (c * dy - s * dx) / sy;
      if (p.flip_x) u = 1.0f - u;
      if (p.flip_y) v = 1.0f - v;
      // Written as a negated range test so that a NaN coordinate skips the pixel instead of
      // reaching the index computation.
      if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) continue;
      // u = 1 is still inside and would give column W, one past the end, so it is pulled back to W
      // - 1. The same holds for v and the rows.
      const auto col = std::min(saturating_cast<std::uint32_t>(std::floor(u * fw)), W - 1);
      const auto line = std::min(saturating_cast<std::uint32_t>(std::floor(v * fh)), H - 1);
      const std::uint8_t m = raster[std::size_t(line) * W + col];
      if (m != 0) {
        row[x * 4 + 0] = 255;
        row[x * 4 + 1] = 255;
        row[x * 4 + 2] = 255;
        row[x * 4 + 3] = m;
      }
    }
  }
  return out;
}

}  // namespace

// The pointer refers into the caller's span and is valid only as long as those masks are.
const ElementMask* first_active_mask(std::span<const ElementMask> masks) noexcept {
  for (const auto& m : masks) {
    if (mask_active(m)) return &m;
  }
  return nullptr;
}

// Hashes what determines the shape apart from its size, which is returned unchanged beside the
// hash. "inverted" is left out, and so is "feather" except for a split, because drawing does not
// use them; changing them therefore still finds the cached raster. A parameter that starts to
// affect drawing must not be skipped here.
std::tuple<std::uint64_t, std::uint32_t, std::uint32_t> mask_shape_signature(std::string_view type,
                                                                             const ParamMap& params,
                                                                             std::uint32_t width,
                                                                             std::uint32_t height) {
  std::vector<const ParamMap::value_type*> entries;
  entries.reserve(params.size());
  for (const auto& e : params) {
    if (e.first == "inverted") continue;
    if (e.first == "feather" && type != "split") continue;
    entries.push_back(&e);
  }
  // Sorting by name makes the hash independent of the map's iteration order.
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  base::SipHasher13 inner;
  for (const auto* e : entries) {
    inner.write(e->first);
    // The byte 0xff does not occur in UTF-8 text, so it marks clearly where the name ends and the
    // value begins.
    inner.write_u8(0xff);
    hash_json(inner, e->second.get());
  }
  base::SipHasher13 outer;
  outer.write(type);
  outer.write_u8(0xff);
  outer.write_u64_le(inner.finish());
  return {outer.finish(), width, height};
}

// Returns W * H coverage bytes, row by row, or nothing for an unknown type or an unusable freeform
// path.
std::optional<std::vector<std::uint8_t>> draw_mask_shape(std::string_view type, const ParamMap& params, std::uint32_t W,
                                                         std::uint32_t H) {
  const float fw = static_cast<float>(W), fh = static_cast<float>(H);
  // The centre is given as an offset from the middle in fractions of the raster: with W = 200, a
  // centerX of 0.25 puts it at 150.
  const float cx = fw * (0.5f + param_f32(params, "centerX", 0));
  const float cy = fh * (0.5f + param_f32(params, "centerY", 0));
  if (type == "freeform") return draw_freeform(params, W, H, cx, cy);

  std::vector<std::uint8_t> raster(std::size_t(W) * H, 0);
  const float rotation = param_f32(params, "rotation", 0);
  if (type == "split") {
    const double theta = static_cast<double>(rotation) * std::numbers::pi / 180.0;
    double cd = std::cos(theta), sd = std::sin(theta);
    // The cosine of 90 degrees comes out as a tiny non-zero number. Snapping it to zero keeps the
    // edge exactly horizontal or vertical; otherwise the leftover would decide the side of pixel
    // centres that lie right on the line.
    if (std::fabs(cd) < 1e-10) cd = 0.0;
    if (std::fabs(sd) < 1e-10) sd = 0.0;
    const float c = static_cast<float>(cd), s = static_cast<float>(sd);
    const float f = std::max(param_f32(params, "feather", 0), 0.0f);
    for (std::uint32_t j = 0; j < H; ++j) {
      const float dy = static_cast<float>(j) + 0.5f - cy;
      for (std::uint32_t i = 0; i < W; ++i) {
        const float dx = static_cast<float>(i) + 0.5f - cx;
        // Signed distance in pixels from the dividing line through the centre; the positive side
        // is covered. A feather spreads the change over f pixels centred on the line: with f = 10,
        // v = -5 gives 0, v = 0 gives 128 and v = 5 gives 255.
        const float v = c * dx + s * dy;
        std::uint8_t m;
        if (f == 0.0f) {
          m = v >= 0.0f ? 255 : 0;
        } else {
          // An infinite feather makes the ramp NaN everywhere; its limit is half coverage.
          m = saturating_cast<std::uint8_t>(std::round(255.0f * std::clamp((v + f / 2.0f) / f, 0.0f, 1.0f)),
                                            std::uint8_t{128});
        }
        raster[std::size_t(j) * W + i] = m;
      }
    }
    return raster;
  }
  if (type != "rectangle" && type != "ellipse") return std::nullopt;
  const float theta = rotation * kDegToRad;
  const float c = std::cos(theta), s = std::sin(theta);
  // a and b are half the shape's sides in pixels, so the default width of 0.6 on a raster 100 wide
  // gives a = 30. The minimum of 0.01 keeps them above zero for the ellipse's divisions.
  const float a = fw * std::max(param_f32(params, "width", 0.6f), 0.01f) / 2.0f;
  const float b = fh * std::max(param_f32(params, "height", 0.6f), 0.01f) / 2.0f;
  const bool ellipse = type == "ellipse";
  for (std::uint32_t j = 0; j < H; ++j) {
    const float dy = static_cast<float>(j) + 0.5f - cy;
    for (std::uint32_t i = 0; i < W; ++i) {
      const float dx = static_cast<float>(i) + 0.5f - cx;
      // Turns the pixel's offset back by the shape's rotation, so the tests below can work along
      // the shape's own axes.
      const float u = c * dx + s * dy, v = c * dy - s * dx;
      bool inside;
      if (ellipse) {
        const float nu = u / a, nv = v / b;
        inside = nu * nu + nv * nv <= 1.0f;
      } else {
        inside = std::fabs(u) <= a && std::fabs(v) <= b;
      }
      if (inside) raster[std::size_t(j) * W + i] = 255;
    }
  }
  return raster;
}

// Looks for the finished image first and for the shape raster second, and makes only what is
// absent. There is no result when no mask is active or the shape cannot be drawn; such a failure
// is not cached, so the next call tries again.
std::optional<ResolvedMask> resolve_element_masks(std::string_view texture_key, std::span<const ElementMask> masks,
                                                  const ParamMap& params,
                                                  const render_passes::LayerPlacement& placement,
                                                  std::uint32_t output_width, std::uint32_t output_height) {
  const std::optional<ElementMask> mask = choose_mask(masks, params);
  if (!mask) return std::nullopt;
  // A split already has its feather drawn into the raster, so it is reported as 0 and does not get
  // softened a second time.
  const float feather = mask->type == "split" ? 0.0f : param_f32(mask->params, "feather", 0);
  const JsonValue* inv = find_param(mask->params, "inverted");
  const bool inverted = inv != nullptr && inv->is_boolean() && inv->get<bool>();
  const auto [W, H] = raster_size(placement);
  const auto [shape_sig, sw, sh] = mask_shape_signature(mask->type, mask->params, W, H);
  const std::uint32_t tw = std::max<std::uint32_t>(output_width, 1), th = std::max<std::uint32_t>(output_height, 1);
  const std::uint64_t place_sig = placement_hash(placement);

  // The placement enters the key only as its hash, so moving the layer misses here but can still
  // hit the shape cache below, as long as the raster size stays the same.
  const PlacedKey placed_key{shape_sig, place_sig, W, H, tw, th};
  SharedBytes placed = placed_cache().find(placed_key);
  if (!placed) {
    const ShapeKey shape_key{shape_sig, sw, sh};
    SharedBytes raster = shape_cache().find(shape_key);
    if (!raster) {
      auto drawn = draw_mask_shape(mask->type, mask->params, W, H);
      if (!drawn) return std::nullopt;
      raster = std::make_shared<const std::vector<std::uint8_t>>(std::move(*drawn));
      shape_cache().insert(shape_key, raster);
    }
    placed = std::make_shared<const std::vector<std::uint8_t>>(place_raster(*raster, W, H, placement, tw, th));
    placed_cache().insert(placed_key, placed);
  }

  // Identifies the pixels by the same values as placed_key. Feather and inversion are separate
  // fields of the result and do not change it.
  base::SipHasher13 sig;
  sig.write_u64_le(shape_sig);
  sig.write_u32_le(W);
  sig.write_u32_le(H);
  sig.write_u32_le(tw);
  sig.write_u32_le(th);
  sig.write_u64_le(place_sig);

  ResolvedMask out;
  out.texture_key = std::string(texture_key) + ":mask";
  out.feather = feather;
  out.inverted = inverted;
  // The result shares ownership of the pixels, so they stay valid after the cache evicts or clears
  // its entry.
  out.pixels = std::move(placed);
  out.signature = sig.finish();
  out.width = tw;
  out.height = th;
  return out;
}

MaskCacheStats mask_cache_stats() {
  const auto s = shape_cache().stats();
  const auto p = placed_cache().stats();
  // Filled by position: the shape cache's numbers come first, then those of the placed cache.
  return {s.entries, s.bytes, p.entries, p.bytes};
}

// Both have to go: placed images are looked up first and would still be served if only the shapes
// were dropped.
void clear_mask_caches() {
  shape_cache().clear();
  placed_cache().clear();
}

}  // namespace zelvane::render_resolve
