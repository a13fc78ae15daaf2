#include "zelvane/agent_dispatch/chapter_label.h"

namespace zelvane::agent_dispatch {

std::string default_chapter_label() { return "Chapter"; }

}  // namespace zelvane::agent_dispatch
