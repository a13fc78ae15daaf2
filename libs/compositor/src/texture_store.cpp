/*
 * Keeps textures by key together with results derived from them, and pools render targets by size.
 * The frame counter dates each use for eviction. A derived result stays hidden from find_derived
 * until commit_derived, and the next begin_frame drops it if that call never came.
 */
#include "zelvane/compositor/texture_store.h"

#include <algorithm>

namespace zelvane::compositor {

void TextureStore::insert_texture(std::string key, CompositorTexture texture, std::optional<std::uint64_t> signature) {
  auto& e = entries_[std::move(key)];
  e.texture = std::move(texture);
  e.last_used = frame_;
  e.caller_signed = signature.has_value();
  // An unsigned texture gets a new number on each insert, so putting the same pixels in again
  // still changes its signature.
  e.signature = signature ? *signature : ++next_fresh_;
}

const CompositorTexture* TextureStore::find(std::string_view key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  it->second.last_used = frame_;
  return &it->second.texture;
}

std::optional<std::uint64_t> TextureStore::content_signature(std::string_view key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  // Fresh numbers are small: set the top bit on them, and mix a caller's
  // signature so that it cannot land there by chance of its value alone.
  const Entry& e = it->second;
  // Fresh number 5 becomes 0x8000000000000005, while a caller's signature always ends with the top
  // bit clear, so the two ranges cannot meet.
  if (!e.caller_signed) return e.signature | (std::uint64_t{1} << 63);
  return (e.signature * 0x9e3779b97f4a7c15ULL) & ~(std::uint64_t{1} << 63);
}

bool TextureStore::remove_texture(std::string_view key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

std::size_t TextureStore::evict_unused(std::uint64_t frames) {
  // At frame 10 an entry last used at 7 goes for frames = 3 and stays for 4; 0 empties the store.
  // Derived results go with their entry.
  return std::erase_if(entries_, [&](const auto& kv) { return frame_ - kv.second.last_used >= frames; });
}

void TextureStore::begin_frame() {
  ++frame_;
  for (auto& [key, e] : entries_) {
    std::erase_if(e.derived, [](const Derived& d) { return !d.committed; });
  }
}

const CompositorTexture* TextureStore::find_derived(std::string_view key, std::uint64_t variant, std::uint64_t inputs) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  for (const Derived& d : it->second.derived) {
    // insert_derived keeps one record per variant, so the first match decides.
    if (d.variant == variant) return d.committed && d.inputs == inputs ? &d.texture : nullptr;
  }
  return nullptr;
}

CompositorTexture* TextureStore::reuse_derived(std::string_view key, std::uint64_t variant) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  for (Derived& d : it->second.derived) {
    if (d.variant != variant) continue;
    // The caller may now overwrite the pixels, so the old inputs must stop matching.
    // insert_derived has to record the new ones before the next commit.
    d.committed = false;
    return &d.texture;
  }
  return nullptr;
}

void TextureStore::insert_derived(std::string_view key, std::uint64_t variant, std::uint64_t inputs,
                                  CompositorTexture texture) {
  auto it = entries_.find(key);
  // Without an entry for the key the texture is simply dropped.
  if (it == entries_.end()) return;
  auto& list = it->second.derived;
  auto d = std::find_if(list.begin(), list.end(), [&](const Derived& x) { return x.variant == variant; });
  if (d == list.end()) d = list.insert(list.end(), Derived{variant, 0, false, {}});
  d->inputs = inputs;
  d->committed = false;
  d->texture = std::move(texture);
}

void TextureStore::commit_derived() {
  for (auto& [key, e] : entries_) {
    for (Derived& d : e.derived) d.committed = true;
  }
}

std::size_t TextureStore::derived_count() const {
  std::size_t n = 0;
  for (const auto& [key, e] : entries_) n += e.derived.size();
  return n;
}

CompositorTexture TexturePool::acquire(gpu::GpuContext& context, std::uint32_t width, std::uint32_t height,
                                       std::string_view label) {
  CompositorTexture target;
  auto it = free_.find({width, height});
  if (it != free_.end() && !it->second.empty()) {
    target = std::move(it->second.back());
    it->second.pop_back();
  } else {
    target = context.create_texture(width, height, std::string(label));
  }
  // The pool keeps its own copy of the handle until recycle. A reused target is not cleared here
  // and its new label is ignored.
  in_use_.push_back({width, height, target});
  return target;
}

void TexturePool::recycle() {
  // Takes back every target at once, so those handed out earlier must no longer be needed: the
  // next acquire of that size may return one.
  for (auto& e : in_use_) free_[{e.width, e.height}].push_back(std::move(e.texture));
  in_use_.clear();
}

std::size_t TexturePool::free_count(std::uint32_t width, std::uint32_t height) const {
  auto it = free_.find({width, height});
  return it == free_.end() ? 0 : it->second.size();
}

}  // namespace zelvane::compositor
