#pragma once
// The frames of an export drawn on up to two renderers at once, each on a
// thread of its own, and handed back in frame order.
//
//   LaneRenderer   one lane's renderer: it walks a frame (its videos decoded
//                  and its layers gathered), then draws the walked frame into
//                  a buffer. Walks of all lanes take turns in frame order, one
//                  at a time, since decoders read forward; draws overlap.
//   RenderLanes    frame i goes to lane i % lanes. The first renderer is the
//                  caller's: detached from the caller's thread while the lanes
//                  live, attached to lane 0's thread, and attached back to the
//                  caller's when they end. The second is made on lane 1's own
//                  thread (none made: one lane). A third thread prepares what
//                  lies past each walk: before frame i is walked, when it is
//                  not the last, prepare_ahead(i) is asked; an index passed
//                  over while the preparer was busy is skipped (only the
//                  newest counts).
//   render_frames  the frame loop over the lanes: it keeps at most one frame
//                  in hand per lane, and starts a frame past the one it waits
//                  for only while the feed has a buffer free (the encoder's
//                  back-pressure). Frames reach `deliver` in order 0, 1, ...;
//                  the cancel check runs before each frame.
//
// Threads: start, take and render_frames on the caller's thread; a renderer's
// calls on its lane's thread; prepare_ahead on the preparer's. The destructor
// stops the three threads and joins them; frames started and not taken are
// dropped with their buffers.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zelvane/export_pipeline/export_config.h"

namespace zelvane::export_jobs {

using FrameBuffer = std::vector<std::uint8_t>;

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class LaneRenderer {
 public:
  virtual ~LaneRenderer() = default;
  // On the thread that is to draw with it next, and when it leaves that thread.
  virtual void attach() = 0;
  virtual void detach() = 0;
  // Walks frame `index` (called in frame order across the lanes, one at a time).
  virtual void walk(std::uint64_t index) = 0;
  // Draws the frame last walked into `buffer`: its size, or why the walk or
  // the draw failed.
  [[nodiscard]] virtual std::expected<FrameSize, std::string> draw(FrameBuffer& buffer) = 0;
};

class RenderLanes {
 public:
  struct Drawn {
    FrameBuffer buffer;
    std::expected<FrameSize, std::string> size;
  };
  using MakeRenderer = std::function<std::unique_ptr<LaneRenderer>()>;
  using PrepareAhead = std::function<void(std::uint64_t index)>;

  // `total` frames; `first` outlives the lanes; `make_second` may answer null.
  RenderLanes(std::uint64_t total, LaneRenderer& first, MakeRenderer make_second, PrepareAhead prepare_ahead);
  ~RenderLanes();
  RenderLanes(const RenderLanes&) = delete;
  RenderLanes& operator=(const RenderLanes&) = delete;

  [[nodiscard]] std::uint64_t lanes() const { return lanes_; }

  // Frame `i` to its lane, to be drawn into `buffer`.
  void start(std::uint64_t i, FrameBuffer buffer);
  // Waits for frame `i`, started earlier.
  [[nodiscard]] Drawn take(std::uint64_t i);

 private:
  struct Job {
    std::uint64_t index = 0;
    FrameBuffer buffer;
  };

  void lane(std::size_t n, LaneRenderer& renderer);
  void prepare_loop();

  const std::uint64_t total_;
  LaneRenderer& first_;
  PrepareAhead prepare_ahead_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable ahead_changed_;  // the preparer's
  std::deque<Job> jobs_[2];
  std::map<std::uint64_t, Drawn> done_;
  std::optional<std::uint64_t> ahead_;  // the newest index asked for
  std::uint64_t walk_turn_ = 0;
  bool stop_ = false;
  std::uint64_t lanes_ = 1;
  std::vector<std::thread> threads_;
};

// What render_frames draws with and where the frames go.
struct FrameFeed {
  std::function<bool()> cancelled;
  // Whether a frame past the one awaited may take a buffer now.
  std::function<bool()> buffer_free;
  std::function<FrameBuffer()> take_buffer;
  // Frame `index`, in order; an error ends the loop with it.
  std::function<std::expected<void, export_pipeline::ExportError>(std::uint64_t index, RenderLanes::Drawn drawn)>
      deliver;
};

// Every frame of the lanes through `deliver`; ExportError::cancelled() when
// the cancel check answered true before a frame (nothing more is delivered).
[[nodiscard]] std::expected<void, export_pipeline::ExportError> render_frames(RenderLanes& lanes, std::uint64_t total,
                                                                              const FrameFeed& feed);

}  // namespace zelvane::export_jobs
