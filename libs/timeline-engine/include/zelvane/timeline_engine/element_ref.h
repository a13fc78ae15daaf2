#pragma once

#include <string>

namespace zelvane::timeline_engine {

// {trackId, elementId}: how payloads and selections name an element.
struct ElementRef {
  std::string track_id;
  std::string element_id;
  friend bool operator==(const ElementRef&, const ElementRef&) = default;
};

}  // namespace zelvane::timeline_engine
