#pragma once
// The plan hash: a 64-bit digest of everything that decides a composited
// frame (size, background, base picture, every layer with its placement, passes, mask,
// matte and difference reference, and the content signature of every texture
// it names), so that an unchanged frame is answered without compositing.
// SipHash-1-3 with zero keys; uniforms are hashed in byte order of their
// names, everything else in list order. A texture key without a recorded
// signature makes the frame unhashable: the hash then takes a fresh value
// from a process-wide counter, so the frame is always composited. Never fails;
// thread-safe (the counter is atomic).

#include <cstdint>

#include "zelvane/frame_render/frame_walk.h"

namespace zelvane::frame_render {

[[nodiscard]] std::uint64_t plan_hash(const WalkResult& frame, const FrameRenderer& renderer);

}  // namespace zelvane::frame_render
