#pragma once
// The frame buffer pool's taking side, for the decoder's reads.

#include <cstddef>
#include <optional>

#include "zelvane/media_decode/frame_decoding.h"

namespace zelvane::media_decode {

// The most recently pooled buffer of exactly `length` bytes, or none (also
// when the pool's lock is poisoned).
[[nodiscard]] std::optional<PixelBuffer> take_pooled_buffer(std::size_t length);

// The frame cache's lookup: a copy of the cached frame, moved to the most
// recently used end; none on a miss or a poisoned lock.
[[nodiscard]] std::optional<DecodedFrame> cached_frame(const FrameKey& key);

}  // namespace zelvane::media_decode
