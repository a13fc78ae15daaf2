/*
 * Retimes clips: trim, slip, roll, speed change, reverse and freeze. The edits look up their
 * target before changing anything; slip and roll also work out the new trims, starts and lengths
 * from the old values first, so no step reads a half-edited clip. Trims count source ticks while
 * starts and durations count timeline ticks, and the playback rate converts between them. Speed,
 * reverse and freeze write fields on elements with a visual body and rely on name tokens alone for
 * other kinds.
 */
#include "zelvane/editor_commands/clip_timing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "zelvane/editor_commands/name_tokens.h"
#include "zelvane/timeline_engine/ticks.h"

namespace zelvane::editor_commands {

namespace te = zelvane::timeline_engine;
using project_model::AudioElement;

namespace {

bool is_video_or_audio(const TimelineElement& e) {
  return e.type == ElementType::Video || e.type == ElementType::Audio;
}

// floor(ticks / rate) as ticks; negative or NaN counts as 0.
Ticks room_in_source(Ticks ticks, double rate) {
  // Rounding down keeps the consumed source within the trim: 1000 ticks at rate 3 give 333, which
  // use 999.
  const double q = std::floor(static_cast<double>(ticks) / rate);
  if (!(q > 0)) return 0;
  return te::round_to_ticks(q);
}

std::uint64_t distance(Ticks a, Ticks b) {
  // A signed difference could overflow for far-apart times; unsigned subtraction of the smaller
  // from the larger gives the exact gap.
  return a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

}  // namespace

double element_playback_rate(const TimelineElement& e) {
  const auto* retime = element_retime(e);
  double r = (retime != nullptr && retime->has_value()) ? (*retime)->rate : 1.0;
  if (!std::isfinite(r) || r <= 0.0) return 1.0;
  return std::clamp(r, kMinSpeed, kMaxSpeed);
}

std::string not_trimmable_message(const TimelineElement& e) {
  return "roll_edit: " + e.id() + " is not a trimmable clip";
}

// Clamping would pass NaN through and turn infinity into the maximum, so non-finite speeds are
// caught first.
double sanitize_speed(double speed) { return std::isfinite(speed) ? std::clamp(speed, kMinSpeed, kMaxSpeed) : 1.0; }

void trim_element(TimelineElement& e, Ticks trim_start, Ticks trim_end, std::optional<Ticks> start_time,
                  std::optional<Ticks> duration) {
  set_element_trims(e, trim_start, trim_end);
  if (start_time) e.start_time() = *start_time;
  if (duration) e.duration() = *duration;
}

CommandResult execute_trim_element(SceneTracks& lanes, const project_model::TrimElementParams& p) {
  if (!find_target_element(lanes, p.track_id, p.element_id)) {
    return std::unexpected(element_not_found(p.element_id, p.track_id));
  }
  edit_target(lanes, p.track_id, p.element_id,
              [&](TimelineElement& e) { trim_element(e, p.trim_start, p.trim_end, p.start_time, p.duration); });
  return select_element(p.track_id, p.element_id);
}

CommandResult execute_slip_clip(SceneTracks& lanes, const project_model::SlipClipParams& p) {
  const TimelineElement* target = find_target_element(lanes, p.track_id, p.element_id);
  if (!target) return std::unexpected(element_not_found(p.element_id, p.track_id));
  const auto [trim_start, trim_end] = element_trims(*target);
  // The shift stops where a trim reaches 0, and the max calls keep the bounds in order if a trim
  // is negative. Trims 300 and 500 with offset 800 shift by 500 and become 800 and 0, the same
  // total.
  const Ticks shift = std::clamp(p.offset_ticks, -std::max<Ticks>(trim_start, 0), std::max<Ticks>(trim_end, 0));
  const Ticks new_start = te::saturating_add(trim_start, shift);
  const Ticks new_end = te::saturating_sub(trim_end, shift);
  const Ticks duration = target->duration();
  edit_target(lanes, p.track_id, p.element_id, [&](TimelineElement& e) {
    set_element_trims(e, new_start, new_end);
    e.duration() = duration;
  });
  return select_element(p.track_id, p.element_id);
}

// All checks and new values come before the first write, so a refused roll leaves both clips as
// they were. One clip grows by what the other loses, so the pair's outer ends stay put.
CommandResult execute_roll_edit(SceneTracks& lanes, const project_model::RollEditParams& p) {
  if (p.offset_ticks == 0) return std::unexpected(std::string("roll_edit: offsetTicks must be non-zero"));
  const Track* track = find_scene_track(lanes, p.track_id);
  if (!track) return std::unexpected(track_not_found(p.track_id));
  std::size_t left_index = track->elements.size();
  for (std::size_t i = 0; i < track->elements.size(); ++i) {
    if (track->elements[i].id() == p.element_id) {
      left_index = i;
      break;
    }
  }
  if (left_index == track->elements.size()) {
    return std::unexpected(element_not_found(p.element_id, p.track_id));
  }
  // A copy, as is right_clip below: the second edit still needs the old values once the first has
  // changed the lanes.
  const TimelineElement left = track->elements[left_index];
  const Ticks cut = te::saturating_add(left.start_time(), left.duration());
  const TimelineElement* right = nullptr;
  std::uint64_t best = 0;
  for (std::size_t i = 0; i < track->elements.size(); ++i) {
    if (i == left_index) continue;
    const std::uint64_t d = distance(track->elements[i].start_time(), cut);
    // Starts up to 1,000 ticks to either side of the cut count as adjacent. The nearest wins, and
    // the strict comparison keeps the first of equals: distances 400 and 100 pick the second.
    if (d <= 1'000 && (right == nullptr || d < best)) {
      right = &track->elements[i];
      best = d;
    }
  }
  if (!right) {
    return std::unexpected("roll_edit: no clip adjacent to the right of " + p.element_id + " (cut at " +
                           std::to_string(cut) + " ticks)");
  }
  const TimelineElement right_clip = *right;
  if (p.second_element_id && *p.second_element_id != right_clip.id()) {
    return std::unexpected("roll_edit: adjacent clip is " + right_clip.id() + ", not the requested " +
                           *p.second_element_id);
  }
  if (!is_trimmable(left)) return std::unexpected(not_trimmable_message(left));
  if (!is_trimmable(right_clip)) return std::unexpected(not_trimmable_message(right_clip));

  const double rate_left = element_playback_rate(left);
  const double rate_right = element_playback_rate(right_clip);
  const auto [left_trim_start, left_trim_end] = element_trims(left);
  const auto [right_trim_start, right_trim_end] = element_trims(right_clip);
  Ticks amount = 0;
  if (p.offset_ticks > 0) {
    // Rolling right eats into the right clip, down to kMinRollDuration, and reveals the left
    // clip's trimmed tail. With left_trim_end 600,000 at rate 2 the tail gives at most 300,000
    // timeline ticks, so an offset of 900,000 is cut to that or less.
    Ticks room = std::max<Ticks>(te::saturating_sub(right_clip.duration(), kMinRollDuration), 0);
    if (is_video_or_audio(left)) room = std::min(room, room_in_source(left_trim_end, rate_left));
    amount = std::min(p.offset_ticks, room);
  } else {
    // The mirror case: the left clip shrinks and the right one needs hidden source before its
    // start.
    Ticks room = std::max<Ticks>(te::saturating_sub(left.duration(), kMinRollDuration), 0);
    if (is_video_or_audio(right_clip)) {
      room = std::min(room, room_in_source(right_trim_start, rate_right));
    }
    amount = std::max(p.offset_ticks, -room);
  }
  if (amount == 0) {
    return std::unexpected(std::string("roll_edit: no room to roll the cut (media or minimum-duration limit)"));
  }

  const double k = static_cast<double>(amount);
  // The rate turns timeline ticks into source ticks: 300,000 at rate 2 takes 600,000 off the tail,
  // and a negative amount gives it back. The floor of 0 matters for clips that skipped the source
  // limit above.
  const Ticks new_left_end = std::max<Ticks>(te::saturating_sub(left_trim_end, te::round_to_ticks(rate_left * k)), 0);
  const Ticks new_left_duration = te::saturating_add(left.duration(), amount);
  const Ticks new_right_start_trim =
      std::max<Ticks>(te::saturating_add(right_trim_start, te::round_to_ticks(rate_right * k)), 0);
  const Ticks new_right_start = te::saturating_add(right_clip.start_time(), amount);
  const Ticks new_right_duration = te::saturating_sub(right_clip.duration(), amount);

  edit_target(lanes, p.track_id, left.id(), [&](TimelineElement& e) {
    set_element_trims(e, left_trim_start, new_left_end);
    e.duration() = new_left_duration;
  });
  edit_target(lanes, p.track_id, right_clip.id(), [&](TimelineElement& e) {
    set_element_trims(e, new_right_start_trim, right_trim_end);
    e.start_time() = new_right_start;
    e.duration() = new_right_duration;
  });
  return select_elements({ElementRef{p.track_id, left.id()}, ElementRef{p.track_id, right_clip.id()}});
}

// Keeps the source span and solves for the new length. A 6,000,000-tick clip going from rate 1 to
// 2 lasts 3,000,000; going back to 1 it recovers the span as 3,000,000 * 2 and lasts 6,000,000
// again. Elements without a visual body get just the token and keep their duration.
void change_speed(TimelineElement& e, double speed) {
  const double new_speed = sanitize_speed(speed);
  if (auto* v = visual_body(e)) {
    std::optional<double> old_rate;
    // A stored rate outranks the name token. Without a retime the token is the only record of the
    // last speed, so it has to be written below on each change.
    if (v->retime) {
      old_rate = v->retime->rate;
    } else {
      old_rate = read_speed_token(v->name);
    }
    const double effective =
        (!old_rate || !std::isfinite(*old_rate)) ? 1.0 : std::clamp(*old_rate, kMinSpeed, kMaxSpeed);
    const Ticks span = te::round_to_ticks(static_cast<double>(v->duration) * effective);
    v->duration = te::round_to_ticks(static_cast<double>(span) / new_speed);
    v->name = with_speed_token(v->name, new_speed);
    if (v->retime) v->retime->rate = new_speed;
    return;
  }
  element_name(e) = with_speed_token(e.name(), new_speed);
}

CommandResult execute_change_speed(SceneTracks& lanes, const project_model::ChangeSpeedParams& p) {
  if (!find_target_element(lanes, p.track_id, p.element_id)) {
    return std::unexpected(element_not_found(p.element_id, p.track_id));
  }
  const double speed = sanitize_speed(p.speed);
  edit_target(lanes, p.track_id, p.element_id, [&](TimelineElement& e) { change_speed(e, speed); });
  return select_element(p.track_id, p.element_id);
}

void reverse_element(TimelineElement& e) {
  if (auto* v = visual_body(e)) {
    v->is_reversed = !v->is_reversed;
    // The flipped field decides and the name follows. A clip whose field was false but whose name
    // already had the token keeps its name as it is.
    if (has_name_flag(v->name, kReversedKey) != v->is_reversed) {
      v->name = toggle_name_flag(v->name, kReversedKey);
    }
    return;
  }
  element_name(e) = toggle_name_flag(e.name(), kReversedKey);
}

CommandResult execute_reverse_clip(SceneTracks& lanes, const project_model::ReverseClipParams& p) {
  if (!find_target_element(lanes, p.track_id, p.element_id)) {
    return std::unexpected(element_not_found(p.element_id, p.track_id));
  }
  edit_target(lanes, p.track_id, p.element_id, [](TimelineElement& e) { reverse_element(e); });
  return select_element(p.track_id, p.element_id);
}

void freeze_frame(TimelineElement& e, double source_time_seconds) {
  if (auto* v = visual_body(e)) {
    v->freeze_at_ticks = te::seconds_to_ticks(source_time_seconds);
    v->name = strip_name_tokens(v->name, kVisualFlagKeys);
    return;
  }
  // An earlier freeze value is replaced, not added to: 2.5 seconds leaves one "[freeze=2.500]" at
  // the end.
  element_name(e) = with_value_token(e.name(), kFreezeKey, source_time_seconds);
}

CommandResult execute_freeze_frame(SceneTracks& lanes, const project_model::FreezeFrameParams& p) {
  if (!find_target_element(lanes, p.track_id, p.element_id)) {
    return std::unexpected(element_not_found(p.element_id, p.track_id));
  }
  edit_target(lanes, p.track_id, p.element_id, [&](TimelineElement& e) { freeze_frame(e, p.source_time_seconds); });
  return select_element(p.track_id, p.element_id);
}

}  // namespace zelvane::editor_commands
