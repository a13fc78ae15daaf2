/*
 * Expands the macro list into an array of pattern sources in the same order as the Rx values that
 * index it, builds one shared table from it on first use, and runs rest-of-text searches from an
 * offset near the last line break.
 */
#include "patterns.h"

#include <string_view>

#include "zelvane/agent_repair/planners.h"
#include "zelvane/agent_triage/chat_text.h"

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

std::optional<agent_triage::Captures> search_rest_of_text(Rx which, std::string_view text, std::size_t keyword_bytes) {
  std::size_t from = 0;
  const std::size_t last_break = text.rfind('\n');
  if (last_break != std::string_view::npos) {
    // The start of the white-space run that holds the last line break.
    const std::string_view before = text.substr(0, last_break + 1);
    const std::string_view kept = agent_triage::trim(before);
    const std::size_t run_start =
        kept.empty() ? 0 : static_cast<std::size_t>(kept.data() - before.data()) + kept.size();
    // Stepping back by the keyword length keeps a keyword that touches the run: in "a: b:\n c"
    // with one keyword byte the run starts at 5 and the search at 4, the second colon.
    from = run_start > keyword_bytes ? run_start - keyword_bytes : 0;
    while (from > 0 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) --from;
  }
  return rx(which).search(text, from);
}

}  // namespace zelvane::agent_repair
