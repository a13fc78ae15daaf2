#pragma once
// Every fixed pattern of the workflow repair, in one table: each is compiled
// (and JIT-compiled) once per process on first use.

#include <cstddef>
#include <optional>
#include <string_view>

#include "zelvane/agent_triage/pattern.h"

namespace zelvane::agent_repair {

// X(name, source)
#define ZELVANE_REPAIR_PATTERNS(X)                                                                                                                                               \
  X(advisory_opening, R"rx((?i)^(what|which|how|why|when|should i)\b)rx")                                                                                                        \
  X(vague_topic,                                                                                                                                                                 \
    R"rx((?i)^(?:i\s+)?(?:want\s+to\s+)?(?:make|create|generate|build)\s+(?:a\s+)?(?:stock\s+)?(?:video|footage)?\.?$)rx")                                                       \
  X(want_to_make_a, R"rx((?i)^i\s+want\s+to\s+make\s+a\b)rx")                                                                                                                    \
  X(word_run, R"rx(\S+)rx")                                                                                                                                                      \
  X(then_or_and, R"rx((?i)\b(then| and )\b)rx")                                                                                                                                  \
  X(delete_half, R"rx((?i)delete\s+(?:the\s+)?(?:second\s+)?half)rx")                                                                                                            \
  X(contrast_up, R"rx((?i)\bcontrast up\b)rx")                                                                                                                                   \
  X(two_x, R"rx((?i)\b2x\b)rx")                                                                                                                                                  \
  X(seek_to, R"rx((?i)\bseek to\b)rx")                                                                                                                                           \
  X(trim_range, R"rx((?i)from\s+(\d{1,2}:\d{2}(?::\d{2})?)\s+to\s+(\d{1,2}:\d{2}(?::\d{2})?))rx")                                                                                \
  X(freeze_for, R"rx((?i)for\s+(\d+(?:\.\d+)?)\s*seconds?)rx")                                                                                                                   \
  X(chapter_title, R"rx((?i)chapter\s+(\w+))rx")                                                                                                                                 \
  X(stock_count, R"rx((?i)\b(\d+)\s+(?:stock|pexels|pixabay|photos?|videos?|clips?))rx")                                                                                         \
  X(fetch_count, R"rx((?i)\bfetch\s+(\d+))rx")                                                                                                                                   \
  /* "\b(create|make|generate|build)\s+(?:a\s+)?(?:\w+\s+)*video\b" in a form that stays linear on long        */                                                                \
  /* text: the words between verb and "video" are any run of word and space characters that begins and         */                                                                \
  /* ends with a space; when a verb finds no "video" in its run, no later verb of that run can, so the         */                                                                \
  /* search skips to the run's end.                                                                            */                                                                \
  X(make_video, R"rx((?i)\b(create|make|generate|build)\s(?:(?:[\w\s]*?\s)?video\b|[\w\s]*+(*SKIP)(*FAIL)))rx")                                                                  \
  X(colon_rest, R"rx(:\s*(.+)$)rx")                                                                                                                                              \
  X(for_rest, R"rx((?i)for\s+(.+)$)rx")                                                                                                                                          \
  /* "(?i)(\d+)\s*(?:minute|min|second|sec)": only a whole digit run can be followed by its unit, so a         */                                                                \
  /* run that is not skips to its end instead of retrying from each of its digits.                             */                                                                \
  X(duration_unit, R"rx((?i)(\d+)(?:\s*(?:minute|min|second|sec)|(*SKIP)(*FAIL)))rx")                                                                                            \
  X(then_test, R"rx((?i)\bthen\b)rx")                                                                                                                                            \
  /* "\s+then\s+|\s*,\s*then\s+|\s+and then\s+": a match inside a white-space run implies one at the           */                                                                \
  /* run's start (or where the search resumes), which is further left; starting only there keeps runs linear.  */                                                                \
  X(then_separator, R"rx((?i)(?:(?<!\s)|\G)(?:\s+then\s+|\s*,\s*then\s+|\s+and then\s+))rx")                                                                                     \
  /* "\s+and\s+", started only where a white-space run starts (as above).                                      */                                                                \
  X(and_separator, R"rx((?i)(?:(?<!\s)|\G)\s+and\s+)rx")                                                                                                                         \
  X(comma_test,                                                                                                                                                                  \
    R"rx((?i),\s*(?:trim|split|fade|add|auto|export|fetch|insert|delete|duplicate|reverse|apply|seek|remove|generate))rx")                                                       \
  X(highlight_count, R"rx(\b(\d+)\s+(?:clips?|hooks|highlights|moments|reels))rx")                                                                                               \
  X(fenced_script, R"rx(```(?:markdown|text)?\s*([\s\S]+?)```)rx")                                                                                                               \
  X(quoted_script, R"rx((?i)script\s*:\s*"([^"]+)")rx")                                                                                                                          \
  X(labelled_script, R"rx((?is)script\s*:\s*(.+?)(?:\s+then\s+|\s*$))rx")                                                                                                        \
  X(fade_in, R"rx((?i)fade[\s-]?in)rx")                                                                                                                                          \
  X(listicle_top, R"rx(\btop\s+\d+\b)rx")                                                                                                                                        \
  X(timecode, R"rx(\b(\d{1,2}:\d{2}(?::\d{2})?)\b)rx")                                                                                                                           \
  X(non_word_run, R"rx(\W+)rx")                                                                                                                                                  \
  X(quoted_text, R"rx(["']([^"']{8,})["'])rx")                                                                                                                                   \
  X(topic_1,                                                                                                                                                                     \
    R"rx((?i)i\s+want\s+to\s+make\s+(?:a\s+)?(?:stock\s+)?video\s+(?:about|on|for)\s+(?:the\s+topic\s+)?([^.?\n]+))rx")                                                          \
  X(topic_2,                                                                                                                                                                     \
    R"rx((?i)(?:can you\s+)?(?:create|make|generate|build)\s+(?:me\s+)?(?:a\s+)?(?:stock\s+)?video\s+(?:on|about|for)\s*:?\s*(?:the\s+topic\s+)?([^.?\n]+))rx")                  \
  X(topic_3, R"rx((?i)make\s+me\s+(?:a\s+)?video\s+(?:on|about|for)\s+(?:the\s+topic\s+)?([^.?\n]+))rx")                                                                         \
  X(topic_4, R"rx((?i)(?:about|for|on|explaining|covering|regarding|topic:)\s*:?\s*([^.?\n]+))rx")                                                                               \
  X(topic_5, R"rx((?i)(?:b-roll search keywords|auto-derived from topic):\s*([^.?\n]+))rx")                                                                                      \
  X(brief_1,                                                                                                                                                                     \
    R"rx((?i)(?:create|make|generate|build)\s+(?:me\s+)?(?:a\s+)?(?:stock\s+)?video\s+(?:on|about|for)\s*:?\s*([^.?\n]+))rx")                                                    \
  X(brief_2, R"rx((?i)make\s+me\s+(?:a\s+)?video\s+(?:on|about|for)\s+([^.?\n]+))rx")                                                                                            \
  X(brief_3, R"rx((?i)(?:stock\s+(?:footage|media|clips?|video))\s+(?:of|about)\s+([^.?\n]+))rx")                                                                                \
  X(brief_4, R"rx((?i)(?:about|for|on|regarding)\s*:?\s*([^.?\n]+))rx")                                                                                                          \
  X(stock_query_1,                                                                                                                                                               \
    R"rx((?i)(?:search|find|fetch|get|download)\s+(?:\d+\s+)?(?:pexels|pixabay|unsplash\s+)?(?:videos?|photos?|clips?|media|footage|b-roll)\s+(?:of|about|for)\s+([^.?\n]+))rx") \
  X(stock_query_2, R"rx((?i)(?:stock\s+(?:footage|media|clips?|video|photos?))\s+(?:of|about)\s+([^.?\n]+))rx")                                                                  \
  X(stock_query_3, R"rx((?i)(?:b-roll)\s+(?:of|about)\s+([^.?\n]+))rx")                                                                                                          \
  X(quoted_saying, R"rx((?i)saying\s+"([^"]+)")rx")                                                                                                                              \
  /* "(?i)saying\s+(\S+(?:\s+\S+)*?)(?:\s+at|\s+from|$)": the first "saying" scans every later end, so         */                                                                \
  /* when it fails every later one fails too; (*COMMIT) stops there instead of trying each.                    */                                                                \
  X(saying, R"rx((?i)saying\s+(*COMMIT)(\S+(?:\s+\S+)*?)(?:\s+at|\s+from|$))rx")                                                                                                 \
  /* "remove all(?: the)? (.+?) (?:where|when|that|from)" and the two below: when the lazy scan of one         */                                                                \
  /* keyword fails, every later one of the line fails too, so the search skips to the line end.                */                                                                \
  X(vision_1, R"rx((?i)remove all(?:(?: the)? (.+?) (?:where|when|that|from)|(?: the)? [^\n]*+(*SKIP)(*FAIL)))rx")                                                               \
  /* "cut out(?: all)? (.+?) (?:from|in|where)"                                                                */                                                                \
  X(vision_2, R"rx((?i)cut out(?:(?: all)? (.+?) (?:from|in|where)|(?: all)? [^\n]*+(*SKIP)(*FAIL)))rx")                                                                         \
  X(vision_3, R"rx((?i)delete(?: all)? segments?(?: with| where| containing)? (.+))rx")                                                                                          \
  /* "where (?:a )?(.+?) (?:was|appears|is present)"                                                           */                                                                \
  X(vision_4, R"rx((?i)where(?: (?:a )?(.+?) (?:was|appears|is present)| [^\n]*+(*SKIP)(*FAIL)))rx")                                                                             \
  X(vision_5, R"rx((?i)(?:person|people|man|woman) who looks like (.+))rx")                                                                                                      \
  X(clip_reference, R"rx((?i)\b(clip-[\w-]+)\b)rx")

enum class Rx : std::size_t {
#define ZELVANE_REPAIR_PATTERN_NAME(name, source) name,
  ZELVANE_REPAIR_PATTERNS(ZELVANE_REPAIR_PATTERN_NAME)
#undef ZELVANE_REPAIR_PATTERN_NAME
};

[[nodiscard]] const agent_triage::PatternTable& repair_pattern_table();

[[nodiscard]] inline const agent_triage::Pattern& rx(Rx which) {
  return repair_pattern_table()[static_cast<std::size_t>(which)];
}

// The first match of a "KEYWORD\s…(.+)$" pattern (colon_rest, for_rest),
// searched only from where a match can start: its group runs to the end of
// the text without a line break, so every line break after the keyword lies in
// the white space right after it. Searching from there keeps long texts with
// many keywords linear; the match is the same.
[[nodiscard]] std::optional<agent_triage::Captures> search_rest_of_text(Rx which, std::string_view text,
                                                                        std::size_t keyword_bytes);

}  // namespace zelvane::agent_repair
