/*
 * Edits a scene's bookmark list in place. Each edit first snaps its times to the frame grid of the
 * given rate, so a bookmark is found by plain equality with the snapped time, not by a tolerance.
 * Adding and moving work on a copy, sort it by time and then store it. A time that matches nothing
 * is no error: the edits still return an empty outcome.
 */
#include "zelvane/editor_commands/bookmarks.h"

#include <algorithm>

#include "zelvane/timeline_engine/ticks.h"

namespace zelvane::editor_commands {

namespace te = zelvane::timeline_engine;
using project_model::Ticks;

namespace {

void sort_by_time(std::vector<Bookmark>& list) {
  std::stable_sort(list.begin(), list.end(), [](const Bookmark& a, const Bookmark& b) { return a.time < b.time; });
}

}  // namespace

std::uint64_t frame_length_ticks(std::uint32_t numerator, std::uint32_t denominator) {
  if (numerator == 0) return 0;
  const std::uint64_t n = numerator;
  // Adding half the divisor rounds to the nearest tick: 30000/1001 gives 33367, not the truncated
  // 33366.
  return (std::uint64_t{denominator} * 1'000'000 + n / 2) / n;
}

Ticks snap_to_frame(Ticks time, std::uint32_t numerator, std::uint32_t denominator) {
  if (numerator == 0 || denominator == 0) return time;
  const std::uint64_t f64 = frame_length_ticks(numerator, denominator);
  // A frame shorter than a tick (over ~2 million fps) cannot be snapped to.
  if (f64 == 0) return time;
  const auto f = static_cast<Ticks>(f64);  // at most 4.3e15
  Ticks q = time / f;
  Ticks r = time % f;
  // Division truncates toward zero, so a negative time needs a step down to the frame below: -10
  // with f = 40 becomes q = -1, r = 30.
  if (r < 0) {
    r += f;
    q -= 1;
  }
  const Ticks lower = te::saturating_mul(f, q);
  // The nearer frame wins and an exact half goes up: r = 20 of f = 40 gives the upper one.
  return 2 * r < f ? lower : te::saturating_add(lower, f);
}

CommandResult add_bookmark(Scene& scene, const project_model::AddBookmarkParams& p, std::uint32_t num,
                           std::uint32_t den) {
  const Ticks s = snap_to_frame(p.time, num, den);
  if (std::any_of(scene.bookmarks.begin(), scene.bookmarks.end(), [&](const Bookmark& b) { return b.time == s; })) {
    return CommandOutcome{};
  }
  auto list = scene.bookmarks;
  Bookmark b;
  b.time = s;
  list.push_back(std::move(b));
  sort_by_time(list);
  scene.bookmarks = std::move(list);
  return CommandOutcome{};
}

CommandResult remove_bookmark(Scene& scene, const project_model::RemoveBookmarkParams& p, std::uint32_t num,
                              std::uint32_t den) {
  const Ticks s = snap_to_frame(p.time, num, den);
  std::erase_if(scene.bookmarks, [&](const Bookmark& b) { return b.time == s; });
  return CommandOutcome{};
}

CommandResult rename_bookmark(Scene& scene, const project_model::RenameBookmarkParams& p, std::uint32_t num,
                              std::uint32_t den) {
  const Ticks s = snap_to_frame(p.time, num, den);
  // Only the first bookmark at this time gets the note, whereas removal drops every match.
  for (auto& b : scene.bookmarks) {
    if (b.time == s) {
      b.note = p.note;
      break;
    }
  }
  return CommandOutcome{};
}

CommandResult move_bookmark(Scene& scene, const project_model::MoveBookmarkParams& p, std::uint32_t num,
                            std::uint32_t den) {
  const Ticks from = snap_to_frame(p.from_time, num, den);
  const Ticks to = snap_to_frame(p.to_time, num, den);
  auto list = scene.bookmarks;
  for (auto& b : list) {
    if (b.time == from) {
      b.time = to;
      break;
    }
  }
  sort_by_time(list);
  if (list != scene.bookmarks) scene.bookmarks = std::move(list);
  return CommandOutcome{};
}

}  // namespace zelvane::editor_commands
