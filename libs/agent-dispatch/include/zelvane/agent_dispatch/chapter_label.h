#pragma once
// The default label of a chapter marker, shared by the dispatcher's chapter
// actions and the intent repair's chapter steps.

#include <string>

namespace zelvane::agent_dispatch {

// "Chapter"
[[nodiscard]] std::string default_chapter_label();

}  // namespace zelvane::agent_dispatch
