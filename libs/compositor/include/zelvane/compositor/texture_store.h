#pragma once
// The compositor's two texture collections.
// - TextureStore: the source pictures of a frame under string keys, uploaded
//   by the frame renderer before it asks for a frame. Entries stay until they
//   are replaced, removed or evicted: a renderer that keys textures per frame
//   calls evict_unused(n) once a frame so that memory stays bounded.
// - TexturePool: the render targets of the passes, handed out by exact size
//   and returned all at once by recycle() at the start of the next frame;
//   idle targets of one size are reused last in, first out.
// Neither has a lock; the owner of the Compositor serialises every call.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zelvane/gpu/gpu_context.h"

namespace zelvane::compositor {

using CompositorTexture = gpu::GpuTexture;

class TextureStore {
 public:
  // Replaces any texture held under the key (its old handle is dropped).
  void insert_texture(std::string key, CompositorTexture texture);
  // The texture under the key, or null; a hit marks the entry as used in the
  // current frame.
  [[nodiscard]] const CompositorTexture* find(std::string_view key);
  bool remove_texture(std::string_view key);
  // Removes every entry that no lookup has used during the last `frames`
  // frames (begin_frame() counts them); returns how many went.
  std::size_t evict_unused(std::uint64_t frames);
  void begin_frame() { ++frame_; }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    CompositorTexture texture;
    std::uint64_t last_used = 0;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
  std::uint64_t frame_ = 0;
};

class TexturePool {
 public:
  // A target of exactly width x height: the last idle one of that size, else
  // a new texture labelled `label`. Contents are undefined.
  [[nodiscard]] CompositorTexture acquire(gpu::GpuContext& context, std::uint32_t width,
                                          std::uint32_t height, std::string_view label);
  // Every target handed out since the previous recycle becomes idle.
  void recycle();
  // Drops every idle target (for example after the frame size changed, when
  // the old size's targets would otherwise stay until the pool dies).
  void release_idle() { free_.clear(); }
  [[nodiscard]] std::size_t in_use_count() const { return in_use_.size(); }
  [[nodiscard]] std::size_t free_count(std::uint32_t width, std::uint32_t height) const;

 private:
  struct InUse {
    std::uint32_t width, height;
    CompositorTexture texture;
  };
  std::vector<InUse> in_use_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<CompositorTexture>> free_;
};

}  // namespace zelvane::compositor
