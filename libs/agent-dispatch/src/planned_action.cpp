#include "zelvane/agent_dispatch/planned_action.h"

#include <algorithm>

#include "zelvane/project_model/editor_command_write.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/number_text.h"

namespace zelvane::agent_dispatch {

PlannedAction::PlannedAction() = default;
PlannedAction::PlannedAction(const PlannedAction& other) = default;
PlannedAction::PlannedAction(PlannedAction&& other) noexcept = default;
PlannedAction& PlannedAction::operator=(const PlannedAction& other) = default;
PlannedAction& PlannedAction::operator=(PlannedAction&& other) noexcept = default;
PlannedAction::~PlannedAction() = default;
bool PlannedAction::operator==(const PlannedAction& other) const = default;

namespace {

using project_model::append_integer;
using project_model::append_json_float;
using project_model::append_json_string;
using project_model::append_json_text;
using project_model::JsonObjectText;

using Written = std::expected<void, std::string>;

// Member writers: each appends one "key":value member to the open object.
void text(JsonObjectText& o, std::string_view key, std::string_view value) { append_json_string(o.key(key), value); }
void ticks(JsonObjectText& o, std::string_view key, Ticks value) { append_integer(o.key(key), value); }
void number(JsonObjectText& o, std::string_view key, double value) { append_json_float(o.key(key), value); }
void flag(JsonObjectText& o, std::string_view key, bool value) { o.key(key) += value ? "true" : "false"; }

void text_or_null(JsonObjectText& o, std::string_view key, const std::optional<std::string>& value) {
  if (value) {
    text(o, key, *value);
  } else {
    o.key(key) += "null";
  }
}
void text_if_present(JsonObjectText& o, std::string_view key, const std::optional<std::string>& value) {
  if (value) text(o, key, *value);
}
void ticks_if_present(JsonObjectText& o, std::string_view key, const std::optional<Ticks>& value) {
  if (value) ticks(o, key, *value);
}
void number_if_present(JsonObjectText& o, std::string_view key, const std::optional<double>& value) {
  if (value) number(o, key, *value);
}

// Members in ascending byte order of their keys, so that equal maps give equal text.
void param_map(JsonObjectText& o, std::string_view key, const ParamMap& map) {
  std::string& out = o.key(key);
  std::vector<const ParamMap::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  out.push_back('{');
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out.push_back(',');
    append_json_string(out, entries[i]->first);
    out.push_back(':');
    append_json_text(out, entries[i]->second.get());
  }
  out.push_back('}');
}
void param_map_if_any(JsonObjectText& o, std::string_view key, const ParamMap& map) {
  if (!map.empty()) param_map(o, key, map);
}

void fade_direction_field_to_json(JsonObjectText& o, FadeDirection direction) {
  text(o, "direction", direction == FadeDirection::In ? "in" : "out");
}
void step_direction_field_to_json(JsonObjectText& o, StepDirection direction) {
  text(o, "direction", direction == StepDirection::Next ? "next" : "prev");
}
void trim_side_field_to_json(JsonObjectText& o, TrimSide side) {
  text(o, "side", side == TrimSide::Start ? "start" : "end");
}

// ---- The members of each kind, in table order ----
using namespace planned;

template <class K>
  requires std::is_same_v<K, HistoryUndo> || std::is_same_v<K, HistoryRedo> || std::is_same_v<K, PlaybackToggle> ||
           std::is_same_v<K, PlaybackStop>
Written fields(JsonObjectText&, const K&) {
  return {};
}
Written fields(JsonObjectText& o, const SeekPlayback& a) {
  ticks(o, "time_ticks", a.time_ticks);
  return {};
}
Written fields(JsonObjectText& o, const TrimClip& a) {
  text(o, "element_id", a.element_id);
  ticks(o, "in_point_ticks", a.in_point_ticks);
  ticks(o, "out_point_ticks", a.out_point_ticks);
  return {};
}
template <class K>
  requires std::is_same_v<K, DuplicateElement> || std::is_same_v<K, ReverseClip>
Written fields(JsonObjectText& o, const K& a) {
  text(o, "element_id", a.element_id);
  return {};
}
template <class K>
  requires std::is_same_v<K, DeleteElement> || std::is_same_v<K, LoopClip> || std::is_same_v<K, DetachAudio>
Written fields(JsonObjectText& o, const K& a) {
  text(o, "element_id", a.element_id);
  text_or_null(o, "track_id", a.track_id);
  return {};
}
Written fields(JsonObjectText& o, const SplitClip& a) {
  text(o, "element_id", a.element_id);
  text_or_null(o, "track_id", a.track_id);
  ticks(o, "split_time_ticks", a.split_time_ticks);
  return {};
}
Written fields(JsonObjectText& o, const ChangeSpeed& a) {
  text(o, "element_id", a.element_id);
  if (a.speed) {
    number(o, "speed", *a.speed);
  } else {
    o.key("speed") += "null";
  }
  return {};
}
Written fields(JsonObjectText& o, const FadeClip& a) {
  text(o, "element_id", a.element_id);
  text_or_null(o, "track_id", a.track_id);
  ticks(o, "duration_ticks", a.duration_ticks);
  fade_direction_field_to_json(o, a.direction);
  return {};
}
Written fields(JsonObjectText& o, const SetVolume& a) {
  text(o, "element_id", a.element_id);
  number(o, "volume", a.volume);
  return {};
}
Written fields(JsonObjectText& o, const MoveElement& a) {
  text(o, "element_id", a.element_id);
  text_or_null(o, "source_track_id", a.source_track_id);
  if (a.new_start_time_ticks) {
    ticks(o, "new_start_time_ticks", *a.new_start_time_ticks);
  } else {
    o.key("new_start_time_ticks") += "null";
  }
  text_or_null(o, "target_track_id", a.target_track_id);
  return {};
}
Written fields(JsonObjectText& o, const StepFrame& a) {
  step_direction_field_to_json(o, a.direction);
  number(o, "frame_rate", a.frame_rate);
  return {};
}
Written fields(JsonObjectText& o, const AddMarker& a) {
  ticks(o, "time_ticks", a.time_ticks);
  text(o, "label", a.label);
  text_if_present(o, "color", a.color);
  text_if_present(o, "note", a.note);
  ticks_if_present(o, "duration_ticks", a.duration_ticks);
  return {};
}
Written fields(JsonObjectText& o, const SelectElement& a) {
  text(o, "element_id", a.element_id);
  text(o, "track_id", a.track_id);
  return {};
}
Written fields(JsonObjectText& o, const AdjustColor& a) {
  text(o, "element_id", a.element_id);
  text(o, "adjustment", a.adjustment);
  number(o, "value", a.value);
  if (!a.color_adjustments.empty()) {
    std::string& out = o.key("color_adjustments");
    out.push_back('[');
    for (std::size_t i = 0; i < a.color_adjustments.size(); ++i) {
      if (i) out.push_back(',');
      JsonObjectText entry(out);
      text(entry, "channel", a.color_adjustments[i].channel);
      number(entry, "value", a.color_adjustments[i].value);
      entry.close();
    }
    out.push_back(']');
  }
  return {};
}
Written fields(JsonObjectText& o, const ApplyColorGrade& a) {
  text(o, "element_id", a.element_id);
  text(o, "grade_type", a.grade_type);
  param_map_if_any(o, "params", a.params);
  return {};
}
Written fields(JsonObjectText& o, const AutoColorGrade& a) {
  text(o, "element_id", a.element_id);
  text(o, "mode", a.mode);
  text_if_present(o, "reference_element_id", a.reference_element_id);
  return {};
}
Written fields(JsonObjectText& o, const ApplyAudioEffect& a) {
  text(o, "element_id", a.element_id);
  text(o, "effect", a.effect);
  number(o, "intensity", a.intensity);
  return {};
}
Written fields(JsonObjectText& o, const ApplyTransition& a) {
  text(o, "element_id", a.element_id);
  text(o, "transition_type", a.transition_type);
  number(o, "duration_seconds", a.duration_seconds);
  text(o, "action_type", a.action_type);
  return {};
}
Written fields(JsonObjectText& o, const ApplyEffect& a) {
  text(o, "element_id", a.element_id);
  text_if_present(o, "track_id", a.track_id);
  text(o, "effect_type", a.effect_type);
  flag(o, "is_filter", a.is_filter);
  text_if_present(o, "filter", a.filter);
  return {};
}
Written fields(JsonObjectText& o, const ExportVideo& a) {
  text_if_present(o, "resolution", a.resolution);
  text_if_present(o, "codec", a.codec);
  text_if_present(o, "quality", a.quality);
  text_if_present(o, "format", a.format);
  text_if_present(o, "platform", a.platform);
  return {};
}
Written fields(JsonObjectText& o, const ExportGif& a) {
  text_if_present(o, "element_id", a.element_id);
  ticks_if_present(o, "start_time_ticks", a.start_time_ticks);
  ticks_if_present(o, "end_time_ticks", a.end_time_ticks);
  if (a.width) append_integer(o.key("width"), static_cast<std::uint64_t>(*a.width));
  number_if_present(o, "fps", a.fps);
  return {};
}
Written fields(JsonObjectText& o, const ExtractStillFrame& a) {
  text(o, "element_id", a.element_id);
  ticks(o, "time_ticks", a.time_ticks);
  return {};
}
Written fields(JsonObjectText& o, const SetCompositing& a) {
  text(o, "action_type", a.action_type);
  text_if_present(o, "element_id", a.element_id);
  param_map_if_any(o, "params", a.params);
  return {};
}
Written fields(JsonObjectText& o, const SetMasterVolume& a) {
  number(o, "volume", a.volume);
  return {};
}
template <class K>
  requires std::is_same_v<K, CloseGap> || std::is_same_v<K, SoloTrack>
Written fields(JsonObjectText& o, const K& a) {
  text(o, "track_id", a.track_id);
  return {};
}
template <class K>
  requires std::is_same_v<K, SlipClip> || std::is_same_v<K, RollEdit>
Written fields(JsonObjectText& o, const K& a) {
  text(o, "element_id", a.element_id);
  text(o, "track_id", a.track_id);
  ticks(o, "offset_ticks", a.offset_ticks);
  return {};
}
Written fields(JsonObjectText& o, const SetSpeedCurve& a) {
  text(o, "element_id", a.element_id);
  text(o, "track_id", a.track_id);
  number_if_present(o, "rate", a.rate);
  text_if_present(o, "speed_curve", a.speed_curve);
  if (a.speed_ramp) {
    project_model::speed_ramp_points_to_json(*a.speed_ramp, "speed_ramp", o);
  }
  if (a.maintain_pitch) flag(o, "maintain_pitch", *a.maintain_pitch);
  return {};
}
Written fields(JsonObjectText& o, const ExtendToPlayhead& a) {
  text(o, "element_id", a.element_id);
  text(o, "track_id", a.track_id);
  ticks(o, "target_ticks", a.target_ticks);
  return {};
}
Written fields(JsonObjectText& o, const RippleTrim& a) {
  text(o, "element_id", a.element_id);
  text(o, "track_id", a.track_id);
  trim_side_field_to_json(o, a.side);
  ticks(o, "at_ticks", a.at_ticks);
  return {};
}
Written fields(JsonObjectText& o, const SetTimelineDuration& a) {
  ticks(o, "duration_ticks", a.duration_ticks);
  return {};
}
Written fields(JsonObjectText& o, const TimelinePref& a) {
  text(o, "action_type", a.action_type);
  text_or_null(o, "element_id", a.element_id);
  param_map(o, "params", a.params);
  return {};
}
Written fields(JsonObjectText& o, const ApplyKeyframe& a) {
  text(o, "element_id", a.element_id);
  text_if_present(o, "track_id", a.track_id);
  text(o, "property_path", a.property_path);
  ticks(o, "time_ticks", a.time_ticks);
  number_if_present(o, "value", a.value);
  return {};
}
Written fields(JsonObjectText& o, const VideoRepair& a) {
  text(o, "action_type", a.action_type);
  text(o, "element_id", a.element_id);
  text_if_present(o, "track_id", a.track_id);
  text(o, "effect_name", a.effect_name);
  param_map_if_any(o, "params", a.params);
  return {};
}
Written fields(JsonObjectText& o, const ProcessVideo& a) {
  text(o, "action_type", a.action_type);
  text(o, "element_id", a.element_id);
  text_if_present(o, "track_id", a.track_id);
  text(o, "filter_kind", a.filter_kind);
  param_map_if_any(o, "params", a.params);
  return {};
}
Written fields(JsonObjectText& o, const FreezeFrame& a) {
  text(o, "element_id", a.element_id);
  text_or_null(o, "track_id", a.track_id);
  ticks(o, "time_ticks", a.time_ticks);
  ticks(o, "duration_ticks", a.duration_ticks);
  return {};
}
Written fields(JsonObjectText& o, const MuteClip& a) {
  text(o, "element_id", a.element_id);
  text_or_null(o, "track_id", a.track_id);
  flag(o, "muted", a.muted);
  return {};
}
Written fields(JsonObjectText& o, const LockTrack& a) {
  text(o, "track_id", a.track_id);
  flag(o, "locked", a.locked);
  return {};
}
template <class K>
  requires std::is_same_v<K, TimelineAsync> || std::is_same_v<K, StockMediaJob>
Written fields(JsonObjectText& o, const K& a) {
  text(o, "action_type", a.action_type);
  param_map(o, "params", a.params);
  return {};
}
template <class K>
  requires std::is_same_v<K, GenerativeJob> || std::is_same_v<K, LocalAudioJob>
Written fields(JsonObjectText& o, const K& a) {
  text(o, "job_type", a.job_type);
  param_map(o, "params", a.params);
  return {};
}
Written fields(JsonObjectText& o, const AsyncStub& a) {
  text(o, "action_type", a.action_type);
  param_map(o, "params", a.params);
  param_map(o, "quorvalMeta", a.quorval_meta);
  return {};
}

}  // namespace

Written serialize_planned_action(const PlannedAction& action, std::string& out) {
  if (const auto* carried = std::get_if<planned::EditorCommand>(&action.kind)) {
    project_model::editor_command_to_json(carried->command, out, "kind", "editorCommand");
    return {};
  }
  JsonObjectText object(out);
  text(object, "kind", action.kind_word());
  Written written = std::visit(
      [&](const auto& kind) -> Written {
        if constexpr (std::is_same_v<std::decay_t<decltype(kind)>, planned::EditorCommand>) {
          return {};  // written above
        } else {
          return fields(object, kind);
        }
      },
      action.kind);
  if (!written) return written;
  object.close();
  return {};
}

std::string planned_action_to_json_text(const PlannedAction& action) {
  std::string out;
  (void)serialize_planned_action(action, out);
  return out;
}

}  // namespace zelvane::agent_dispatch
