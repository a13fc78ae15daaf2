// classify_mode over 1,000 typical chat messages, beside the floor of the
// standard library's regex engine running the same six tests (ASCII classes,
// patterns compiled once) with a plain lower-casing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "zelvane/agent_triage/triage.h"

namespace {

std::vector<std::string> typical_messages() {
  const std::array<const char*, 20> base{
      "hi",
      "Hello there, can you cut this",
      "thanks!!",
      "What can you do?",
      "how do I trim a clip?",
      "trim the first 5 seconds then export in 1080p",
      "make me a video about rivers",
      "build a video about the history of jazz for my channel",
      "is this good?",
      "what do you mean by trim?",
      "Add captions in English and remove the silence at the start",
      "Clip the best 5 hooks from this video",
      "could you make the colours a bit warmer in the second half of the timeline please",
      "I really like how this turned out, the pacing feels right and the music fits well with the footage overall",
      "fade in transition between clip-2 and clip-3",
      "Autocut this clip and remove silence and dead air",
      "what's the best codec for youtube?",
      "please execute the plan",
      "good morning",
      "Generate a thumbnail from the most engaging frame of clip-4",
  };
  std::vector<std::string> messages;
  messages.reserve(1000);
  for (int i = 0; i < 1000; ++i) messages.emplace_back(base[static_cast<std::size_t>(i) % base.size()]);
  return messages;
}

void BM_ClassifyMode1000Messages(benchmark::State& state) {
  const auto messages = typical_messages();
  for (const auto& m : messages) benchmark::DoNotOptimize(zelvane::agent_triage::classify_mode(m, false));  // first use
  for (auto _ : state) {
    for (const auto& m : messages) benchmark::DoNotOptimize(zelvane::agent_triage::classify_mode(m, false));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(messages.size()));
}
BENCHMARK(BM_ClassifyMode1000Messages)->Unit(benchmark::kMicrosecond);

void BM_Floor_StdRegex1000Messages(benchmark::State& state) {
  const auto messages = typical_messages();
  const auto icase = std::regex::ECMAScript | std::regex::icase | std::regex::optimize;
  const std::regex help(R"(\b(what can you do|how do i|how to|help me|capabilities|what do you support)\b)", icase);
  const std::regex greeting(R"(^(hi|hello|hey|yo|sup|howdy|good\s+(morning|afternoon|evening)|what'?s\s+up)[\s!.,?]*$)",
                            icase);
  const std::regex compound(R"(^(?:hi|hello|hey)[,.]?\s+(?:good\s+(?:morning|afternoon|evening)|there)\b)", icase);
  const std::regex thanks(R"(^(thanks|thank you|thx|ty)[\s!.,?]*$)", icase);
  const std::regex clarify(R"(\b(what do you mean|what are you saying|explain that|confused|what\??)\b)", icase);
  const std::regex create(R"(\b(create|make|generate|build)\s+(?:me\s+)?(?:a\s+)?(?:stock\s+)?video\b)", icase);
  for (auto _ : state) {
    for (const auto& m : messages) {
      std::string lower = m;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      bool hit = std::regex_search(lower, help) || std::regex_search(m, compound) || std::regex_search(m, greeting) ||
                 std::regex_search(m, thanks) || std::regex_search(lower, clarify) || std::regex_search(lower, create);
      benchmark::DoNotOptimize(hit);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(messages.size()));
}
BENCHMARK(BM_Floor_StdRegex1000Messages)->Unit(benchmark::kMicrosecond);

}  // namespace
