#include "zelvane/compositor/texture_store.h"

namespace zelvane::compositor {

void TextureStore::insert_texture(std::string key, CompositorTexture texture) {
  auto& e = entries_[std::move(key)];
  e.texture = std::move(texture);
  e.last_used = frame_;
}

const CompositorTexture* TextureStore::find(std::string_view key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  it->second.last_used = frame_;
  return &it->second.texture;
}

bool TextureStore::remove_texture(std::string_view key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

std::size_t TextureStore::evict_unused(std::uint64_t frames) {
  return std::erase_if(entries_, [&](const auto& kv) { return frame_ - kv.second.last_used >= frames; });
}

CompositorTexture TexturePool::acquire(gpu::GpuContext& context, std::uint32_t width,
                                       std::uint32_t height, std::string_view label) {
  CompositorTexture target;
  auto it = free_.find({width, height});
  if (it != free_.end() && !it->second.empty()) {
    target = std::move(it->second.back());
    it->second.pop_back();
  } else {
    target = context.create_texture(width, height, std::string(label));
  }
  in_use_.push_back({width, height, target});
  return target;
}

void TexturePool::recycle() {
  for (auto& e : in_use_) free_[{e.width, e.height}].push_back(std::move(e.texture));
  in_use_.clear();
}

std::size_t TexturePool::free_count(std::uint32_t width, std::uint32_t height) const {
  auto it = free_.find({width, height});
  return it == free_.end() ? 0 : it->second.size();
}

}  // namespace zelvane::compositor
