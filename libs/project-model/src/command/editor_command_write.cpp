#include "zelvane/project_model/editor_command_write.h"

#include <type_traits>

#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/number_text.h"

namespace zelvane::project_model {

JsonObjectText::JsonObjectText(std::string& out) : out_(out) { out_.push_back('{'); }

std::string& JsonObjectText::key(std::string_view key) {
  if (has_member_) out_.push_back(',');
  has_member_ = true;
  append_json_string(out_, key);
  out_.push_back(':');
  return out_;
}

void JsonObjectText::close() { out_.push_back('}'); }

namespace {

// Member writers: each appends one "key":value member to the open object.
void text(JsonObjectText& o, std::string_view key, std::string_view value) {
  append_json_string(o.key(key), value);
}
void ticks(JsonObjectText& o, std::string_view key, std::int64_t value) { append_integer(o.key(key), value); }
void count(JsonObjectText& o, std::string_view key, std::uint64_t value) { append_integer(o.key(key), value); }
void number(JsonObjectText& o, std::string_view key, double value) { append_json_float(o.key(key), value); }
void flag(JsonObjectText& o, std::string_view key, bool value) { o.key(key) += value ? "true" : "false"; }
void object(JsonObjectText& o, std::string_view key, const ParamMap& value) {
  std::string& out = o.key(key);
  out.push_back('{');
  bool first = true;
  for (const auto& [k, v] : value) {
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, k);
    out.push_back(':');
    append_json_text(out, *v);
  }
  out.push_back('}');
}

template <typename T, typename F>
void optional(JsonObjectText& o, std::string_view key, const std::optional<T>& value, F write) {
  if (value) write(o, key, *value);
}

template <typename T, typename F>
void list(JsonObjectText& o, std::string_view key, const std::vector<T>& items, F write_item) {
  std::string& out = o.key(key);
  out.push_back('[');
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.push_back(',');
    first = false;
    write_item(out, item);
  }
  out.push_back(']');
}

void write_element_ref(std::string& out, const ElementRef& ref) {
  JsonObjectText o(out);
  text(o, "trackId", ref.track_id);
  text(o, "elementId", ref.element_id);
  o.close();
}

void write_speed_ramp_point(std::string& out, const SpeedRampPoint& p) {
  JsonObjectText o(out);
  number(o, "time", p.time);
  number(o, "speed", p.speed);
  if (p.ease) {
    std::string& s = o.key("ease");
    s.push_back('[');
    for (std::size_t i = 0; i < p.ease->size(); ++i) {
      if (i) s.push_back(',');
      append_json_float(s, (*p.ease)[i]);
    }
    s.push_back(']');
  }
  o.close();
}

void track_type(JsonObjectText& o, std::string_view key, TrackType t) { text(o, key, to_word(t)); }

void write_placement(std::string& out, const InsertPlacement& placement) {
  JsonObjectText o(out);
  std::visit(
      [&o](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, InsertPlacement::Explicit>) {
          text(o, "mode", "explicit");
          text(o, "track_id", p.track_id);
        } else if constexpr (std::is_same_v<P, InsertPlacement::Auto>) {
          text(o, "mode", "auto");
          optional(o, "track_type", p.track_type, track_type);
          optional(o, "insert_index", p.insert_index, count);
        } else if constexpr (std::is_same_v<P, InsertPlacement::FirstAvailable>) {
          text(o, "mode", "firstAvailable");
          optional(o, "track_type", p.track_type, track_type);
        } else {
          text(o, "mode", "preferIndex");
          count(o, "track_index", p.track_index);
          text(o, "hover_direction", p.hover_direction);
          if (p.vertical_drag_direction) {
            text(o, "vertical_drag_direction", *p.vertical_drag_direction);
          } else {
            o.key("vertical_drag_direction") += "null";
          }
          flag(o, "create_new_track_only", p.create_new_track_only);
          optional(o, "track_type", p.track_type, track_type);
        }
      },
      placement.mode);
  o.close();
}

void write_element(std::string& out, const CreateTimelineElement& e) {
  JsonObjectText o(out);
  text(o, "type", to_word(e.type));
  ticks(o, "startTime", e.start_time);
  optional(o, "duration", e.duration, ticks);
  optional(o, "mediaId", e.media_id, text);
  optional(o, "effectType", e.effect_type, text);
  o.close();
}

void elements(JsonObjectText& o, const std::vector<ElementRef>& refs) {
  list(o, "elements", refs, write_element_ref);
}

// ---- payload records: each writes its fields into the open payload object ----

void fields(JsonObjectText& o, const InsertElementParams& p) {
  write_element(o.key("element"), p.element);
  write_placement(o.key("placement"), p.placement);
}
void fields(JsonObjectText& o, const AddTextParams& p) {
  optional(o, "trackId", p.track_id, text);
  ticks(o, "startTime", p.start_time);
  ticks(o, "duration", p.duration);
  text(o, "content", p.content);
  if (!p.style.empty()) object(o, "style", p.style);
}
void fields(JsonObjectText& o, const SplitElementsParams& p) {
  elements(o, p.elements);
  ticks(o, "splitTime", p.split_time);
  text(o, "retainSide", to_word(p.retain_side));
}
// deleteElements, duplicateElements and groupElements share one layout.
template <typename P>
  requires std::is_same_v<P, DeleteElementsParams> || std::is_same_v<P, DuplicateElementsParams> ||
           std::is_same_v<P, GroupElementsParams>
void fields(JsonObjectText& o, const P& p) {
  elements(o, p.elements);
}
void fields(JsonObjectText& o, const MoveElementsParams& p) {
  list(o, "moves", p.moves, [](std::string& out, const PlannedElementMove& m) {
    JsonObjectText r(out);
    text(r, "sourceTrackId", m.source_track_id);
    text(r, "targetTrackId", m.target_track_id);
    text(r, "elementId", m.element_id);
    ticks(r, "newStartTime", m.new_start_time);
    r.close();
  });
  list(o, "createTracks", p.create_tracks, [](std::string& out, const PlannedTrackCreation& c) {
    JsonObjectText r(out);
    text(r, "id", c.id);
    track_type(r, "type", c.type);
    count(r, "index", c.index);
    r.close();
  });
}
void fields(JsonObjectText& o, const TrimElementParams& p) {
  text(o, "trackId", p.track_id);
  text(o, "elementId", p.element_id);
  ticks(o, "trimStart", p.trim_start);
  ticks(o, "trimEnd", p.trim_end);
  optional(o, "startTime", p.start_time, ticks);
  optional(o, "duration", p.duration, ticks);
}
void fields(JsonObjectText& o, const FadeElementParams& p) {
  text(o, "trackId", p.track_id);
  text(o, "elementId", p.element_id);
  ticks(o, "duration", p.duration);
  text(o, "direction", to_word(p.direction));
}
void fields(JsonObjectText& o, const ChangeSpeedParams& p) {
  text(o, "trackId", p.track_id);
  text(o, "elementId", p.element_id);
  number(o, "speed", p.speed);
}
// reverseClip and detachAudio share one layout.
template <typename P>
  requires std::is_same_v<P, ReverseClipParams> || std::is_same_v<P, DetachAudioParams>
void fields(JsonObjectText& o, const P& p) {
  text(o, "trackId", p.track_id);
  text(o, "elementId", p.element_id);
}
void fields(JsonObjectText& o, const SlipClipParams& p) {
  text(o, "trackId", p.track_id);
  text(o, "elementId", p.element_id);
  ticks(o, "offsetTicks", p.offset_ticks);
}
void fields(JsonObjectText& o, const RollEditParams& p) {
  text(o, "trackId", p.track_id);
  text(o, "elementId", p.element_id);
  optional(o, "secondElementId", p.second_element_id, text);
  ticks(o, "offsetTicks", p.offset_ticks);
}
void fields(JsonObjectText& o, const SetSpeedCurveParams& p) {
  text(o, "trackId", p.track_id);
  text(o, "elementId", p.element_id);
  optional(o, "rate", p.rate, number);
  optional(o, "speedCurve", p.speed_curve, text);
  if (p.speed_ramp) (void)speed_ramp_points_to_json(*p.speed_ramp, "speedRamp", o);
  optional(o, "maintainPitch", p.maintain_pitch, flag);
}
void fields(JsonObjectText& o, const UpdateElementsParams& p) {
  list(o, "updates", p.updates, [](std::string& out, const ElementUpdatePatch& u) {
    JsonObjectText r(out);
    text(r, "trackId", u.track_id);
    text(r, "elementId", u.element_id);
    optional(r, "startTime", u.start_time, ticks);
    optional(r, "duration", u.duration, ticks);
    r.close();
  });
}
// addBookmark and removeBookmark share one layout.
template <typename P>
  requires std::is_same_v<P, AddBookmarkParams> || std::is_same_v<P, RemoveBookmarkParams>
void fields(JsonObjectText& o, const P& p) {
  ticks(o, "time", p.time);
}
void fields(JsonObjectText& o, const RenameBookmarkParams& p) {
  ticks(o, "time", p.time);
  text(o, "note", p.note);
}
void fields(JsonObjectText& o, const MoveBookmarkParams& p) {
  ticks(o, "fromTime", p.from_time);
  ticks(o, "toTime", p.to_time);
}
void fields(JsonObjectText& o, const ApplyEffectParams& p) {
  text(o, "trackId", p.track_id);
  text(o, "elementId", p.element_id);
  text(o, "effectType", p.effect_type);
  if (!p.params.empty()) object(o, "params", p.params);
}
void fields(JsonObjectText& o, const RemoveEffectParams& p) {
  text(o, "trackId", p.track_id);
  text(o, "elementId", p.element_id);
  text(o, "effectId", p.effect_id);
}
void fields(JsonObjectText& o, const AddKeyframeParams& p) {
  text(o, "trackId", p.track_id);
  text(o, "elementId", p.element_id);
  text(o, "propertyPath", p.property_path);
  ticks(o, "time", p.time);
  number(o, "value", p.value);
  optional(o, "keyframeId", p.keyframe_id, text);
}
void fields(JsonObjectText& o, const RemoveKeyframeParams& p) {
  text(o, "trackId", p.track_id);
  text(o, "elementId", p.element_id);
  text(o, "propertyPath", p.property_path);
  text(o, "keyframeId", p.keyframe_id);
}
void fields(JsonObjectText& o, const SetElementMutedParams& p) {
  text(o, "trackId", p.track_id);
  text(o, "elementId", p.element_id);
  flag(o, "muted", p.muted);
}
void fields(JsonObjectText& o, const SetElementLoopParams& p) {
  text(o, "trackId", p.track_id);
  text(o, "elementId", p.element_id);
  flag(o, "enabled", p.enabled);
}
void fields(JsonObjectText& o, const FreezeFrameParams& p) {
  text(o, "trackId", p.track_id);
  text(o, "elementId", p.element_id);
  number(o, "sourceTimeSeconds", p.source_time_seconds);
  number(o, "holdDurationSeconds", p.hold_duration_seconds);
}
// closeGap and soloTrack share one layout.
template <typename P>
  requires std::is_same_v<P, CloseGapParams> || std::is_same_v<P, SoloTrackParams>
void fields(JsonObjectText& o, const P& p) {
  text(o, "trackId", p.track_id);
}
void fields(JsonObjectText& o, const LockTrackParams& p) {
  text(o, "trackId", p.track_id);
  flag(o, "locked", p.locked);
}
void fields(JsonObjectText& o, const UngroupElementsParams& p) {
  text(o, "elementId", p.element_id);
  optional(o, "trackId", p.track_id, text);
}
void fields(JsonObjectText& o, const AlignElementsParams& p) {
  elements(o, p.elements);
  text(o, "alignment", p.alignment);
}
void fields(JsonObjectText& o, const AddSceneParams& p) {
  text(o, "name", p.name);
  optional(o, "afterSceneId", p.after_scene_id, text);
}
// deleteScene and setActiveScene share one layout.
template <typename P>
  requires std::is_same_v<P, DeleteSceneParams> || std::is_same_v<P, SetActiveSceneParams>
void fields(JsonObjectText& o, const P& p) {
  text(o, "sceneId", p.scene_id);
}
void fields(JsonObjectText& o, const RenameSceneParams& p) {
  text(o, "sceneId", p.scene_id);
  text(o, "name", p.name);
}
void fields(JsonObjectText& o, const UpdateProjectSettingsParams& p) {
  if (p.fps) {
    JsonObjectText r(o.key("fps"));
    count(r, "numerator", p.fps->numerator);
    count(r, "denominator", p.fps->denominator);
    r.close();
  }
  if (p.canvas_size) {
    JsonObjectText r(o.key("canvasSize"));
    count(r, "width", p.canvas_size->width);
    count(r, "height", p.canvas_size->height);
    r.close();
  }
  if (p.canvas_size_mode) text(o, "canvasSizeMode", to_word(*p.canvas_size_mode));
  if (p.background) {
    JsonObjectText r(o.key("background"));
    std::visit(
        [&r](const auto& b) {
          if constexpr (std::is_same_v<std::decay_t<decltype(b)>, Background::Color>) {
            text(r, "type", "color");
            text(r, "color", b.color);
          } else {
            text(r, "type", "blur");
            number(r, "blurIntensity", b.blur_intensity);
          }
        },
        p.background->value);
    r.close();
  }
}
void commands_list(JsonObjectText& o, const std::vector<EditorCommand>& commands) {
  list(o, "commands", commands, [](std::string& out, const EditorCommand& c) { write_editor_command(c, out); });
}
void fields(JsonObjectText& o, const BatchParams& p) { commands_list(o, p.commands); }

// Writes "type" and "payload" into the open envelope.
void envelope_members(const EditorCommand& command, JsonObjectText& envelope) {
  text(envelope, "type", command.tag());
  JsonObjectText payload(envelope.key("payload"));
  std::visit([&payload](const auto& p) { fields(payload, p); }, command.payload);
  payload.close();
}

}  // namespace

std::expected<void, std::string> batch_params_to_json(const std::vector<EditorCommand>& commands,
                                                      JsonObjectText& envelope) {
  JsonObjectText payload(envelope.key("payload"));
  commands_list(payload, commands);
  payload.close();
  return {};
}

std::expected<void, std::string> element_refs_field_to_json(const std::vector<ElementRef>& refs,
                                                            JsonObjectText& object) {
  elements(object, refs);
  return {};
}

std::expected<void, std::string> speed_ramp_points_to_json(const std::vector<SpeedRampPoint>& points,
                                                           std::string_view key, JsonObjectText& object) {
  list(object, key, points, write_speed_ramp_point);
  return {};
}

std::expected<void, std::string> track_type_field_to_json(TrackType type, JsonObjectText& object) {
  track_type(object, "track_type", type);
  return {};
}

std::expected<void, std::string> editor_command_to_json(const EditorCommand& command, std::string& out,
                                                        std::string_view tag_key, std::string_view tag_word) {
  JsonObjectText envelope(out);
  text(envelope, tag_key, tag_word);
  envelope_members(command, envelope);
  envelope.close();
  return {};
}

void write_editor_command(const EditorCommand& command, std::string& out) {
  JsonObjectText envelope(out);
  envelope_members(command, envelope);
  envelope.close();
}

std::string editor_command_to_json_text(const EditorCommand& command) {
  std::string out;
  write_editor_command(command, out);
  return out;
}

}  // namespace zelvane::project_model
