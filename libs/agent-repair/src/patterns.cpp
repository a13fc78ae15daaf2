#include "patterns.h"

#include <string_view>

#include "zelvane/agent_repair/planners.h"

namespace zelvane::agent_repair {
namespace {

constexpr std::string_view kSources[] = {
#define ZELVANE_REPAIR_PATTERN_SOURCE(name, source) source,
    ZELVANE_REPAIR_PATTERNS(ZELVANE_REPAIR_PATTERN_SOURCE)
#undef ZELVANE_REPAIR_PATTERN_SOURCE
};

}  // namespace

const agent_triage::PatternTable& repair_pattern_table() {
  static const agent_triage::PatternTable table(kSources);
  return table;
}

const agent_triage::PatternTable& repair_patterns() { return repair_pattern_table(); }

}  // namespace zelvane::agent_repair
