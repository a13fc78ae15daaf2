#pragma once
// A track: one lane of a scene's timeline, of five kinds, holding its
// elements in document order (never sorted). Held as a tagged struct: the
// flags that a kind does not declare (`hidden` on an audio track, `muted` on
// text, graphic and effect tracks) stay false, are not read and are never
// written.

#include <string>
#include <vector>

#include "zelvane/project_model/enums.h"
#include "zelvane/project_model/timeline_element.h"

namespace zelvane::project_model {

struct Track {
  TrackType type = TrackType::Video;
  std::string id;
  std::string name;
  std::vector<TimelineElement> elements;
  bool muted = false;   // video and audio tracks only
  bool hidden = false;  // video, text, graphic and effect tracks only
  friend bool operator==(const Track&, const Track&) = default;
};

[[nodiscard]] constexpr bool track_has_muted(TrackType t) { return t == TrackType::Video || t == TrackType::Audio; }
[[nodiscard]] constexpr bool track_has_hidden(TrackType t) { return t != TrackType::Audio; }

}  // namespace zelvane::project_model
