/*
 * Renders frames on one or two lane threads while keeping their walks in index order. start queues
 * a frame for its lane, the lane walks it when walk_turn_ reaches its index, and drawing may then
 * overlap with the other lane; take collects the result from done_. A further thread runs the
 * prepare-ahead callback beside the walks. One mutex guards the shared state, and render_frames
 * drives it all, delivering frames in order.
 */
#include "zelvane/export_jobs/render_lanes.h"

#include <future>
#include <memory>
#include <utility>

namespace zelvane::export_jobs {

RenderLanes::RenderLanes(std::uint64_t total, LaneRenderer& first, MakeRenderer make_second, PrepareAhead prepare_ahead)
    : total_(total), first_(first), prepare_ahead_(std::move(prepare_ahead)) {
  first_.detach();
  threads_.emplace_back([this] { lane(0, first_); });
  // Shared with the second lane's thread: the promise must outlive its
  // set_value, which may still be returning when the answer is read here.
  auto second = std::make_shared<std::promise<bool>>();
  auto made = second->get_future();
  threads_.emplace_back([this, second, make = std::move(make_second)] {
    std::unique_ptr<LaneRenderer> renderer = make ? make() : nullptr;
    second->set_value(renderer != nullptr);
    if (renderer) lane(1, *renderer);
  });
  // Waits for the second lane's answer, because start picks a lane by i % lanes_ and the count
  // must be settled before the first frame.
  lanes_ = made.get() ? 2 : 1;
  threads_.emplace_back([this] { prepare_loop(); });
}

RenderLanes::~RenderLanes() {
  {
    // Set under the lock, so a thread between its test and its sleep cannot miss it. The joins
    // must precede attach, as lane 0 uses first_ until it ends.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  ahead_changed_.notify_all();
  for (auto& t : threads_) t.join();
  first_.attach();
}

void RenderLanes::start(std::uint64_t i, FrameBuffer buffer) {
  {
    std::lock_guard lock(mutex_);
    jobs_[i % lanes_].push_back({i, std::move(buffer)});
  }
  changed_.notify_all();
}

RenderLanes::Drawn RenderLanes::take(std::uint64_t i) {
  std::unique_lock lock(mutex_);
  // Each index can be taken once; a second take, or one for a frame never started, would wait
  // forever.
  changed_.wait(lock, [&] { return done_.contains(i); });
  auto node = done_.extract(i);
  return std::move(node.mapped());
}

void RenderLanes::lane(std::size_t n, LaneRenderer& renderer) {
  renderer.attach();
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !jobs_[n].empty(); });
      if (stop_) break;
      job = std::move(jobs_[n].front());
      jobs_[n].pop_front();
      changed_.wait(lock, [&] { return stop_ || walk_turn_ == job.index; });
      if (stop_) break;
      // What lies past this frame is prepared beside its walk.
      if (job.index + 1 < total_) {
        // Holds one index only: if the prepare thread is still busy, a newer frame replaces the
        // one waiting.
        ahead_ = job.index;
        ahead_changed_.notify_one();
      }
    }
    renderer.walk(job.index);
    {
      std::lock_guard lock(mutex_);
      walk_turn_ = job.index + 1;
    }
    changed_.notify_all();
    auto size = renderer.draw(job.buffer);
    {
      std::lock_guard lock(mutex_);
      done_.emplace(job.index, Drawn{std::move(job.buffer), std::move(size)});
    }
    changed_.notify_all();
  }
  renderer.detach();
}

void RenderLanes::prepare_loop() {
  for (;;) {
    std::uint64_t index = 0;
    {
      std::unique_lock lock(mutex_);
      ahead_changed_.wait(lock, [&] { return stop_ || ahead_.has_value(); });
      if (stop_) return;
      index = *ahead_;
      ahead_.reset();
    }
    if (prepare_ahead_) prepare_ahead_(index);
  }
}

std::expected<void, export_pipeline::ExportError> render_frames(RenderLanes& lanes, std::uint64_t total,
                                                                const FrameFeed& feed) {
  // The next index to hand out. With two lanes, frames 0 and 1 start at i = 0 and frame 2 at i =
  // 1.
  std::uint64_t started = 0;
  for (std::uint64_t i = 0; i < total; ++i) {
    if (feed.cancelled && feed.cancelled()) return std::unexpected(export_pipeline::ExportError::cancelled());
    // A frame in hand per lane, within the buffers the feed has free.
    for (; started < total && started < i + lanes.lanes() && (started == i || feed.buffer_free()); ++started) {
      lanes.start(started, feed.take_buffer());
    }
    if (auto delivered = feed.deliver(i, lanes.take(i)); !delivered) return delivered;
  }
  return {};
}

}  // namespace zelvane::export_jobs
