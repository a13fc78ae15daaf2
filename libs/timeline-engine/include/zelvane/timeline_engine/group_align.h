#pragma once
// Group alignment and grouping of listed elements of one scene.
//
// Alignment lines elements up on the canvas (one "transform.positionX" or
// "transform.positionY" value for all: the smallest, the largest or the
// arithmetic mean) or on the timeline (the earliest start time). A group is
// the set of elements sharing the JSON string param "editor.groupId"; there is
// no group record. Alignment ignores groups: exactly the listed elements
// change. Every function reads the input tracks and returns new ones or a
// message; the input is never modified, so a failure changes nothing.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/project_model/editor_command.h"
#include "zelvane/timeline_engine/ids.h"
#include "zelvane/timeline_engine/scene_lanes.h"

namespace zelvane::timeline_engine {

inline constexpr std::string_view kPositionXKey = "transform.positionX";
inline constexpr std::string_view kPositionYKey = "transform.positionY";
inline constexpr std::string_view kGroupIdKey = "editor.groupId";

// A JSON number param as a finite double; 0 for a missing key, another kind,
// or a non-finite value.
[[nodiscard]] double read_param_number(const project_model::ParamMap& params, std::string_view key);

// Words (after trimming Unicode white space, ASCII lower-casing and "_" -> "-"):
// top, bottom, middle|vcenter|vertical-center (y); left, right,
// center|hcenter|horizontal-center (x); start|timeline-start (startTime).
// Messages, checked in this order: "no elements to align";
// "element not found: " + element id; "unsupported alignment: " + the text as received.
[[nodiscard]] std::expected<SceneTracks, std::string> align_elements(const SceneTracks& tracks,
                                                                     const std::vector<project_model::ElementRef>& refs,
                                                                     std::string_view alignment);

[[nodiscard]] std::optional<std::string> read_group_id(const TimelineElement& element);
// Sets "editor.groupId" to the id, or removes the entry when there is none.
void write_group_id(TimelineElement& element, const std::optional<std::string>& group_id);

struct GroupResult {
  SceneTracks tracks;
  std::string group_id;
  std::vector<project_model::ElementRef> refs;  // as given
};

struct UngroupResult {
  SceneTracks tracks;
  std::vector<project_model::ElementRef> members;  // main, overlay, audio, graphic, effect; element order
};

// Gives the listed elements one new group id drawn from `ids` (an element
// leaves its old group). Messages: "no elements to group";
// "element not found: " + element id + " on " + track id.
[[nodiscard]] std::expected<GroupResult, std::string> group_elements(const SceneTracks& tracks,
                                                                     const std::vector<project_model::ElementRef>& refs,
                                                                     IdSource& ids);

// Removes the group id of the element's group from every member of the scene.
// Without a track id the element is looked for on every track. An element with
// no group id is returned alone and nothing changes.
// Message: "element not found: " + element id.
[[nodiscard]] std::expected<UngroupResult, std::string> ungroup_elements(const SceneTracks& tracks,
                                                                         std::string_view element_id,
                                                                         const std::optional<std::string>& track_id);

}  // namespace zelvane::timeline_engine
