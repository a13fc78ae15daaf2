#pragma once
// The default label of a chapter marker.

#include <string>

namespace zelvane::agent_dispatch {

// A new text "Chapter". No other effect; cannot fail.
[[nodiscard]] std::string default_chapter_label();

}  // namespace zelvane::agent_dispatch
