// The render lanes on renderers that draw nothing: the frame index is the
// frame's only pixel, so order, back-pressure and cancellation show without a
// GPU.
#include "zelvane/export_jobs/render_lanes.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zelvane::export_jobs {
namespace {

using export_pipeline::ExportError;

// What the lanes did, shared by the renderers of one run.
struct Log {
  // Guards the vectors below, which the caller and the lane threads both append to. The tests read
  // them without it, but only after render() has returned and its lanes are destroyed.
  std::mutex mutex;
  std::vector<std::uint64_t> walks;
  std::vector<std::uint64_t> asked_ahead;
  // In the order the draws began, which with two lanes need not be the frame order; hence each
  // index is stored with its lane.
  std::vector<std::pair<std::uint64_t, int>> drawn_by;  // (index, lane)
  std::vector<std::string> first_events;                // the first renderer's hand-overs
};

// Keeps the index of its last walk and draws it as the pixel, so a delivered buffer tells which
// frame it holds. Draws and walks go to the shared log.
class NullRenderer final : public LaneRenderer {
 public:
  NullRenderer(Log& log, int lane, std::thread::id caller, std::optional<std::uint64_t> failing = std::nullopt)
      : log_(log), lane_(lane), caller_(caller), failing_(failing) {}
  void attach() override { note("attach"); }
  void detach() override { note("detach"); }
  void walk(std::uint64_t index) override {
    // draw() is given no index, so it relies on the walk made before it on the same renderer.
    walked_ = index;
    std::lock_guard lock(log_.mutex);
    log_.walks.push_back(index);
  }
  std::expected<FrameSize, std::string> draw(FrameBuffer& buffer) override {
    {
      std::lock_guard lock(log_.mutex);
      log_.drawn_by.emplace_back(walked_, lane_);
    }
    // An empty `failing_` equals no index, so without it no frame fails. The draw is logged before
    // this point, so a failed frame is in drawn_by too.
    if (failing_ == walked_) return std::unexpected("frame " + std::to_string(walked_) + " failed");
    // The cast keeps the index modulo 256; the totals used here stay at 12 or below, so each
    // frame's pixel is distinct.
    buffer.assign(1, static_cast<std::uint8_t>(walked_));
    return FrameSize{1, 1};
  }

 private:
  void note(const char* what) {
    // Only lane 0 is recorded: events of a second renderer could fall between these in varying
    // order.
    if (lane_ != 0) return;
    std::lock_guard lock(log_.mutex);
    log_.first_events.push_back(std::string(what) + (std::this_thread::get_id() == caller_ ? "@caller" : "@lane"));
  }
  // Not owned: the log must outlive the renderer, as must the lanes' other use of it.
  Log& log_;
  int lane_;
  std::thread::id caller_;
  std::optional<std::uint64_t> failing_;
  std::uint64_t walked_ = 0;
};

// `taken - delivered.size()` is the number of buffers in hand; most_in_hand keeps its peak.
struct LaneRun {
  std::vector<std::uint64_t> delivered;
  std::size_t taken = 0;
  std::size_t most_in_hand = 0;
  std::expected<void, ExportError> result;
};

// Renders `total` frames on one or two lanes; the feed counts the frames in
// hand when each buffer is taken.
LaneRun render(Log& log, std::uint64_t total, bool two_lanes, bool buffers_free,
               std::optional<std::uint64_t> cancel_after = std::nullopt,
               std::optional<std::uint64_t> failing = std::nullopt) {
  const auto caller = std::this_thread::get_id();
  // Declared before the lanes' block, so the lanes that use this renderer are destroyed first and
  // can still hand it back.
  NullRenderer first(log, 0, caller, failing);
  LaneRun run;
  {
    RenderLanes lanes(
        total, first,
        [&]() -> std::unique_ptr<LaneRenderer> {
          // Null means no further renderer is to be had, and the lanes go on with the first alone.
          if (!two_lanes) return nullptr;
          return std::make_unique<NullRenderer>(log, 1, caller, failing);
        },
        [&](std::uint64_t index) {
          std::lock_guard lock(log.mutex);
          log.asked_ahead.push_back(index);
        });
    EXPECT_EQ(lanes.lanes(), two_lanes ? 2u : 1u);
    FrameFeed feed;
    // Turns true once enough frames are delivered: with 3, after frames 0, 1 and 2. Without a
    // limit it stays false.
    feed.cancelled = [&] { return cancel_after && run.delivered.size() >= *cancel_after; };
    feed.buffer_free = [&] { return buffers_free; };
    feed.take_buffer = [&] {
      ++run.taken;
      // The buffer being taken already counts. Taking one for frame 1 before frame 0 is delivered
      // gives 2 - 0 = 2.
      run.most_in_hand = std::max(run.most_in_hand, run.taken - run.delivered.size());
      return FrameBuffer{};
    };
    feed.deliver = [&](std::uint64_t index, RenderLanes::Drawn drawn) -> std::expected<void, ExportError> {
      // A failed draw arrives here as an error in `size`; returning it ends the run before the
      // index is recorded as delivered.
      if (!drawn.size) return std::unexpected(ExportError::compositor(drawn.size.error()));
      EXPECT_EQ(drawn.buffer, FrameBuffer{static_cast<std::uint8_t>(index)});
      run.delivered.push_back(index);
      return {};
    };
    run.result = render_frames(lanes, total, feed);
  }
  return run;
}

std::vector<std::uint64_t> iota(std::uint64_t n) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = 0; i < n; ++i) out.push_back(i);
  return out;
}

TEST(RenderLanes, FramesAreWalkedAndDeliveredInOrderOnEitherLaneCount) {
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two ? "two lanes" : "one lane");
    Log log;
    const LaneRun run = render(log, 12, two, true);
    ASSERT_TRUE(run.result.has_value());
    EXPECT_EQ(run.delivered, iota(12));
    EXPECT_EQ(log.walks, iota(12));
    ASSERT_EQ(log.drawn_by.size(), 12u);
    // Frames go to the lanes in turn, so with two lanes frame 5 belongs to lane 1.
    for (const auto& [index, lane] : log.drawn_by) EXPECT_EQ(lane, two ? static_cast<int>(index % 2) : 0) << index;
    // Only what lies past a frame that is not the last is prepared, newest first.
    for (std::size_t i = 0; i < log.asked_ahead.size(); ++i) {
      // With 12 frames the last index is 11, which must not be asked for; the check below also
      // rules out asking for an index twice. An empty list passes.
      EXPECT_LT(log.asked_ahead[i], 11u);
      if (i > 0) {
        EXPECT_GT(log.asked_ahead[i], log.asked_ahead[i - 1]);
      }
    }
    // The first renderer leaves the caller's thread for its lane and comes back.
    EXPECT_EQ(log.first_events,
              (std::vector<std::string>{"detach@caller", "attach@lane", "detach@lane", "attach@caller"}));
  }
}

TEST(RenderLanes, AFrameAheadTakesABufferOnlyWhileOneIsFree) {
  struct Row {
    bool two_lanes;
    bool buffers_free;
    std::size_t most_in_hand;
  };
  // With two lanes but no free buffer, the frame that is due still gets one, so the run finishes
  // with a single frame in hand.
  for (const Row row : {Row{true, false, 1}, Row{true, true, 2}, Row{false, true, 1}}) {
    SCOPED_TRACE(testing::Message() << "two lanes " << row.two_lanes << ", buffers free " << row.buffers_free);
    Log log;
    const LaneRun run = render(log, 9, row.two_lanes, row.buffers_free);
    ASSERT_TRUE(run.result.has_value());
    EXPECT_EQ(run.delivered, iota(9));
    // One buffer per frame, whether it was drawn ahead or not.
    EXPECT_EQ(run.taken, 9u);
    EXPECT_EQ(run.most_in_hand, row.most_in_hand);
  }
}

TEST(RenderLanes, ACancelOrAFailedFrameStopsTheDeliveriesAtItsFrame) {
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two ? "two lanes" : "one lane");
    Log cancelled_log;
    const LaneRun cancelled = render(cancelled_log, 10, two, true, 3);
    ASSERT_FALSE(cancelled.result.has_value());
    EXPECT_EQ(cancelled.result.error().kind, ExportError::Kind::Cancelled);
    EXPECT_EQ(cancelled.delivered, iota(3));
    // Frame 2 was awaited with one frame ahead per further lane; that one is dropped with the lanes.
    EXPECT_EQ(cancelled.taken, 2u + (two ? 2u : 1u));

    Log failed_log;
    // Frames 0 to 3 are delivered before the failure shows. With two lanes a later frame may
    // already have been drawn, so only the deliveries are compared.
    const LaneRun failed = render(failed_log, 10, two, true, std::nullopt, 4);
    ASSERT_FALSE(failed.result.has_value());
    EXPECT_EQ(failed.result.error().kind, ExportError::Kind::Compositor);
    EXPECT_NE(failed.result.error().message().find("frame 4 failed"), std::string::npos);
    EXPECT_EQ(failed.delivered, iota(4));
  }
}

// Zero frames is a success, with no buffer taken and no walk made, although both lanes are set up.
TEST(RenderLanes, NoFrameLeavesTheLanesIdle) {
  Log log;
  const LaneRun run = render(log, 0, true, true);
  ASSERT_TRUE(run.result.has_value());
  EXPECT_TRUE(run.delivered.empty());
  EXPECT_EQ(run.taken, 0u);
  EXPECT_TRUE(log.walks.empty());
}

}  // namespace
}  // namespace zelvane::export_jobs
