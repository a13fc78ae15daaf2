// The frame cache, the buffer pool and the number texts of frame decoding,
// without ffmpeg.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "zelvane/media_decode/frame_decoding.h"

namespace zelvane::media_decode {
namespace {

// The -1e-7 and -1e20 cases are where common formatting would switch to an exponent; both must be
// written out in full. The sign of a NaN is dropped, that of an infinity is kept.
TEST(SeekTimeText, ShortestWithoutExponentOrPointZero) {
  struct Case {
    double t;
    const char* text;
  };
  const Case cases[] = {
      {std::nan(""), "NaN"},
      {-std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {-1.0, "-1"},
      {-0.5, "-0.5"},
      {-0.1, "-0.1"},
      {-1e-7, "-0.0000001"},
      {-1e20, "-100000000000000000000"},
      {-123.456, "-123.456"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(seek_time_text(c.t), c.text);
  }
}

TEST(FrameIndexAt, NearestFrameHalvesAwayFromZero) {
  struct Case {
    double t;
    double fps;
    std::int64_t index;
  };
  // The index is t times fps, rounded: 1.0 at 29.97 gives 29.97 and so frame 30. A rate of zero or
  // below counts as 30, so 0.05 s is again 1.5 and gives 2. A product too large for 64 bits stops
  // at the largest index.
  const Case cases[] = {
      {0.0, 30.0, 0},    {-0.0, 30.0, 0},
      {0.05, 30.0, 2},  // 1.5 goes up
      {0.05, 0.0, 2},   // no rate: 30
      {0.05, -5.0, 2},   {1.0, 29.97002997002997, 30},
      {10.0, 25.0, 250}, {1e300, 30.0, std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.t) + " at " + std::to_string(c.fps));
    EXPECT_EQ(frame_index_at(c.t, c.fps), c.index);
  }
}

TEST(DecoderSeekText, SixDecimals) {
  // Index divided by rate: 45 * 1001 / 30000 = 1.5015. Below, a negative index gives the start of
  // the file, and rate 0 counts as 30, so frame 90 stands at 3 s.
  EXPECT_EQ(decoder_seek_text(45, 30000.0 / 1001.0), "1.501500");
  EXPECT_EQ(decoder_seek_text(0, 30.0), "0.000000");
  EXPECT_EQ(decoder_seek_text(-5, 30.0), "0.000000");
  EXPECT_EQ(decoder_seek_text(90, 0.0), "3.000000");
  EXPECT_EQ(decoder_seek_text(1, 3.0), "0.333333");
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string that the pointer refers to.
  const std::string saved = old ? old : "C";
  // German writes a decimal comma, which must not get into the seek text. Where that locale is not
  // installed, the check is passed over.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
    EXPECT_EQ(decoder_seek_text(45, 30.0), "1.500000");
    std::setlocale(LC_NUMERIC, saved.c_str());
  }
}

// A frame of `bytes` pixel bytes, made as the decoder makes them.
std::shared_ptr<const DecodedFrame> frame_of(std::size_t bytes, std::uint8_t fill = 0) {
  // One pixel wide at four bytes a pixel: 16 bytes make a 1 by 4 frame. The buffer is allocated
  // here and not taken from the pool, so storing frames never lowers the pool's count.
  return std::make_shared<const DecodedFrame>(
      DecodedFrame{1, static_cast<std::uint32_t>(bytes / 4), std::make_shared<PixelBuffer>(bytes, fill)});
}

FrameKey key_of(std::int64_t index, const char* path = "/media/a.mp4") {
  return FrameKey{MediaFileKey(path, 100, 2000), index};
}

class FrameCacheTest : public ::testing::Test {
 protected:
  // The cache and the pool outlive a single test, so each test starts from and leaves an empty
  // state.
  void SetUp() override { reset_frame_cache(); }
  void TearDown() override { reset_frame_cache(); }
};

TEST_F(FrameCacheTest, The33rdFrameEvictsTheLeastRecentlyStored) {
  for (int i = 0; i < 33; ++i) cache_decoded_frame(key_of(i), frame_of(16));
  EXPECT_EQ(frame_cache_stats().frames, 32u);
  EXPECT_EQ(frame_cache_stats().bytes, 32u * 16u);
  EXPECT_FALSE(frame_cache_contains(key_of(0)));
  EXPECT_TRUE(frame_cache_contains(key_of(1)));
  EXPECT_TRUE(frame_cache_contains(key_of(32)));
  // The evicted frame's buffer went to the pool.
  EXPECT_EQ(frame_buffer_pool_size(), 1u);
}

TEST_F(FrameCacheTest, StoringAKeyAgainReplacesItsFrame) {
  cache_decoded_frame(key_of(1), frame_of(16, 1));
  cache_decoded_frame(key_of(2), frame_of(16, 2));
  cache_decoded_frame(key_of(1), frame_of(32, 3));
  EXPECT_EQ(frame_cache_stats().frames, 2u);
  // 16 for key 2 and 32 for the new frame of key 1; the 16 bytes of the replaced frame no longer
  // count.
  EXPECT_EQ(frame_cache_stats().bytes, 48u);
  // Key 1 now sits at the most recent end: 31 more frames evict key 2 first.
  for (int i = 10; i < 41; ++i) cache_decoded_frame(key_of(i), frame_of(16));
  EXPECT_FALSE(frame_cache_contains(key_of(2)));
  EXPECT_TRUE(frame_cache_contains(key_of(1)));
}

TEST_F(FrameCacheTest, ByteLimitKeepsTheLastEightUhdFrames) {
  constexpr std::size_t kUhd = 3840u * 2160u * 4u;
  // Nine frames are far below the limit of 32, so only the byte limit can evict here.
  for (int i = 0; i < 9; ++i) cache_decoded_frame(key_of(i), frame_of(kUhd));
  EXPECT_EQ(frame_cache_stats().frames, 8u);
  EXPECT_EQ(frame_cache_stats().bytes, 8u * kUhd);
  EXPECT_FALSE(frame_cache_contains(key_of(0)));
  for (int i = 1; i < 9; ++i) EXPECT_TRUE(frame_cache_contains(key_of(i)));
}

TEST_F(FrameCacheTest, AFrameAboveTheByteLimitIsNotStored) {
  cache_decoded_frame(key_of(0), frame_of(16));
  // The frame claims to be 1 by 1, so the cache has to go by the size of the buffer, not by the
  // dimensions.
  cache_decoded_frame(key_of(1), std::make_shared<const DecodedFrame>(
                                     DecodedFrame{1, 1, std::make_shared<PixelBuffer>(kFrameCacheMaxBytes + 1)}));
  EXPECT_FALSE(frame_cache_contains(key_of(1)));
  // The small frame is still there: an oversized one is turned away without evicting others to
  // make room.
  EXPECT_EQ(frame_cache_stats().frames, 1u);
}

TEST_F(FrameCacheTest, KeysOfAnotherFileVersionDoNotCollide) {
  cache_decoded_frame(key_of(5), frame_of(16));
  // The path is normalised, so this spelling names the same file; a difference in either number or
  // in the path makes another key.
  EXPECT_TRUE(frame_cache_contains(FrameKey{MediaFileKey("/media//./a.mp4", 100, 2000), 5}));
  EXPECT_FALSE(frame_cache_contains(FrameKey{MediaFileKey("/media/a.mp4", 101, 2000), 5}));
  EXPECT_FALSE(frame_cache_contains(FrameKey{MediaFileKey("/media/a.mp4", 100, 2001), 5}));
  EXPECT_FALSE(frame_cache_contains(key_of(5, "/media/b.mp4")));
}

TEST_F(FrameCacheTest, BuffersStillHeldElsewhereAreNotRecycled) {
  auto record = frame_of(16);
  const DecodedFrame copy = *record;  // a caller's copy shares the pixels
  // Moved in, so that once the cache drops the record, `copy` alone holds the pixels. Recycling
  // them would let a later frame overwrite what the caller still reads.
  cache_decoded_frame(key_of(0), std::move(record));
  for (int i = 1; i <= 32; ++i) cache_decoded_frame(key_of(i), frame_of(64));
  EXPECT_FALSE(frame_cache_contains(key_of(0)));
  EXPECT_EQ(frame_buffer_pool_size(), 0u);
  EXPECT_EQ(copy.byte_size(), 16u);
}

TEST_F(FrameCacheTest, ThePoolHoldsAtMostEightBuffers) {
  // 44 frames stored means 12 evicted, each with a buffer nobody else holds; the pool keeps 8 of
  // them and the other 4 are freed.
  for (int i = 0; i < 32 + 12; ++i) cache_decoded_frame(key_of(i), frame_of(16));
  EXPECT_EQ(frame_buffer_pool_size(), kFrameBufferPoolMaxBuffers);
}

}  // namespace
}  // namespace zelvane::media_decode
