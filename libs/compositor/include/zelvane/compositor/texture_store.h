#pragma once
// The compositor's two texture collections.
// - TextureStore: the source pictures of a frame under string keys, uploaded
//   by the frame renderer before it asks for a frame. Entries stay until they
//   are replaced, removed or evicted: a renderer that keys textures per frame
//   calls evict_unused(n) once a frame so that memory stays bounded.
//   Each entry carries a content signature: the caller's (the frame
//   renderer's signature of the pixels) or, without one, a fresh number, so
//   that every upload counts as new content.
// - Derived textures: what the compositor computes from an entry's content
//   and keeps across frames (a mask's feathered coverage), under the entry's
//   key, a variant (the feather) and the signature of the inputs it was
//   computed from. One recorded in a frame counts only once that frame's
//   passes were submitted (commit_derived); the next begin_frame drops one
//   that never was, so a failed frame leaves nothing stale behind.
// - TexturePool: the render targets of the passes, handed out by exact size
//   and returned all at once by recycle() at the start of the next frame;
//   idle targets of one size are reused last in, first out.
// Neither has a lock; the owner of the Compositor serialises every call.
#include <cstdint>
#include <map>
#include <optional>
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
  // `signature` names the content; without one the content counts as new.
  void insert_texture(std::string key, CompositorTexture texture,
                      std::optional<std::uint64_t> signature = std::nullopt);
  // The texture under the key, or null; a hit marks the entry as used in the
  // current frame.
  [[nodiscard]] const CompositorTexture* find(std::string_view key);
  // A digest of the entry's content signature (a caller's and a fresh one
  // never meet), or none when the key holds nothing.
  [[nodiscard]] std::optional<std::uint64_t> content_signature(std::string_view key) const;
  // Removes the entry and what was derived from it.
  bool remove_texture(std::string_view key);
  // Removes every entry that no lookup has used during the last `frames`
  // frames (begin_frame() counts them), with what was derived from it;
  // returns how many entries went.
  std::size_t evict_unused(std::uint64_t frames);
  // Counts a frame and drops the derived textures never committed.
  void begin_frame();
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

  // The committed derived texture of (key, variant) computed from `inputs`, or null.
  [[nodiscard]] const CompositorTexture* find_derived(std::string_view key, std::uint64_t variant,
                                                      std::uint64_t inputs);
  // The texture held for (key, variant) whatever it was computed from, for
  // writing anew (null when none); the entry stops counting until inserted again.
  [[nodiscard]] CompositorTexture* reuse_derived(std::string_view key, std::uint64_t variant);
  // Records `texture` as (key, variant) computed from `inputs`, pending until
  // commit_derived().
  void insert_derived(std::string_view key, std::uint64_t variant, std::uint64_t inputs, CompositorTexture texture);
  // Every pending derived texture counts: its passes were submitted.
  void commit_derived();
  [[nodiscard]] std::size_t derived_count() const;

 private:
  struct Derived {
    std::uint64_t variant = 0;
    std::uint64_t inputs = 0;
    bool committed = false;
    CompositorTexture texture;
  };
  struct Entry {
    CompositorTexture texture;
    std::uint64_t last_used = 0;
    std::uint64_t signature = 0;
    bool caller_signed = false;
    std::vector<Derived> derived;  // a few at most: one per feather in use
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
  std::uint64_t frame_ = 0;
  std::uint64_t next_fresh_ = 0;
};

class TexturePool {
 public:
  // A target of exactly width x height: the last idle one of that size, else
  // a new texture labelled `label`. Contents are undefined.
  [[nodiscard]] CompositorTexture acquire(gpu::GpuContext& context, std::uint32_t width, std::uint32_t height,
                                          std::string_view label);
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
