// repair_workflow on typical payloads, a long pasted message and a long
// workflow, each beside the floor of reading and writing the same payload
// with the JSON library alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "zelvane/agent_repair/agent_repair.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace {

using zelvane::agent_repair::JsonValue;

// One request as the repair receives it. A JSON null context stands for a request without one.
struct Payload {
  std::string message;
  JsonValue context;
  JsonValue workflow;
};

// A mix of requests: edits with a matching step, questions, pasted scripts, empty workflows, and
// steps lacking an id or even a type, so one pass over the list goes down different roads of the
// repair.
std::vector<Payload> typical_payloads() {
  const auto parse = [](const char* text) { return JsonValue::parse(text); };
  return {
      {"trim the first 5 seconds then export in 1080p", parse(R"({"selectedElement":"clip-3"})"),
       parse(R"([{"type":"trim_clip","parameters":{"elementId":"clip-3"}}])")},
      {"make me a video about the rivers of Europe", parse("null"), parse("[]")},
      {"add a fade in transition between clip-1 and clip-2", parse("{}"),
       parse(R"([{"id":"s1","type":"fade_in","parameters":{"elementId":"clip-1","duration":1}}])")},
      {"Find stock clips of beaches, insert them and add background music", parse(R"({"style":"stock"})"),
       parse(R"([{"id":"f1","type":"fetch_media","parameters":{"query":"beaches"}}])")},
      {"What's the best codec for YouTube?", parse("null"), parse(R"([{"type":"export_video"}])")},
      {"here is my script: Welcome to the show, today we bake bread then narrate it", parse("null"), parse("[]")},
      {"give me 3 clips of the best moments", parse(R"({"assets":[{"id":"a1"}]})"), parse("[]")},
      {"Add captions in English and remove the silence", parse("null"),
       parse(R"([{"type":"auto_caption"},{"command":"-i in.mp4 -af silenceremove out.mp4"}])")},
  };
}

// Wraps the three parts in one object, so the floor benchmarks parse and write the same data that
// the repair works on.
std::string payload_text(const Payload& p) {
  JsonValue payload = {{"message", p.message}, {"context", p.context}, {"workflow", p.workflow}};
  return payload.dump();
}

// One iteration repairs the whole list, so the reported time is for all payloads together; the
// item rate is per request.
void BM_RepairWorkflowTypical(benchmark::State& state) {
  // Built before the timed loop, which keeps parsing the literals out of the measurement.
  const auto payloads = typical_payloads();
  for (auto _ : state) {
    for (const auto& p : payloads) {
      // The repair takes an absent context as a null pointer, so a JSON null is translated here.
      // DoNotOptimize keeps the compiler from discarding the unused answer.
      benchmark::DoNotOptimize(zelvane::agent_repair::repair_workflow_text(
          p.message, p.context.is_null() ? nullptr : &p.context, p.workflow));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(payloads.size()));
}
BENCHMARK(BM_RepairWorkflowTypical)->Unit(benchmark::kMicrosecond);

// The lower bound for the benchmark above: parse and dump alone, with the same item count, so the
// difference between the two is roughly the cost of the repair itself.
void BM_Floor_JsonTypical(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const auto& p : typical_payloads()) texts.push_back(payload_text(p));
  for (auto _ : state) {
    for (const auto& t : texts) benchmark::DoNotOptimize(JsonValue::parse(t).dump());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(BM_Floor_JsonTypical)->Unit(benchmark::kMicrosecond);

// A pasted message of N bytes. Adversarial: every clause between "then"s asks
// for a video, so the split plans four steps per clause (a quarter of a
// million for a mebibyte) and the heavier patterns all get to work.
std::string long_message(std::size_t bytes) {
  // The text is plain ASCII, so the cut to an exact size below cannot split a character. One copy
  // is 184 bytes: for 16384 bytes the loop appends 90 copies, 16560 bytes, and resize drops the
  // last 176.
  const std::string sentence =
      "I want to make a video about my holiday and then maybe cut the boring parts, here is my script: "
      "we walked along the river and saw many birds, saying hello to everyone from the bridge. ";
  std::string text;
  while (text.size() < bytes) text += sentence;
  text.resize(bytes);
  return text;
}

void BM_RepairWorkflowLongMessage(benchmark::State& state) {
  const std::string message = long_message(static_cast<std::size_t>(state.range(0)));
  // A single step without id or parameters keeps the workflow's share small, so the time follows
  // the message length.
  const JsonValue workflow = JsonValue::parse(R"([{"type":"trim_clip"}])");
  for (auto _ : state)
    benchmark::DoNotOptimize(zelvane::agent_repair::repair_workflow_text(message, nullptr, workflow));
  // Counts message bytes only, so a steady byte rate across the sizes means the cost grows
  // linearly.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// Runs at 16384, 65536, 262144 and 1048576 bytes; each size is four times the last, so a time that
// grows much more than fourfold points to worse than linear work.
BENCHMARK(BM_RepairWorkflowLongMessage)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Unit(benchmark::kMillisecond);

// A pasted script: prose with "then" and "and", of which the first clause
// plans nothing, as in ordinary text.
std::string pasted_script(std::size_t bytes) {
  const std::string sentence =
      "The morning was grey and the harbour was quiet, then the boats came in one by one "
      "and the gulls followed them, crying over the nets. ";
  // The opening words count towards the requested size, since the loop and the resize work on the
  // whole text.
  std::string text = "Here is my script: ";
  while (text.size() < bytes) text += sentence;
  text.resize(bytes);
  return text;
}

// Same sizes and units as the long message benchmark, so the two can be compared row by row to see
// what the kind of text costs.
void BM_RepairWorkflowPastedScript(benchmark::State& state) {
  const std::string message = pasted_script(static_cast<std::size_t>(state.range(0)));
  const JsonValue workflow = JsonValue::parse(R"([{"type":"generate_tts"}])");
  for (auto _ : state)
    benchmark::DoNotOptimize(zelvane::agent_repair::repair_workflow_text(message, nullptr, workflow));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RepairWorkflowPastedScript)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Unit(benchmark::kMillisecond);

void BM_Floor_JsonLongMessage(benchmark::State& state) {
  // Uses the long message text with a null context and an empty workflow. The text is put together
  // once, outside the loop, and the byte rate again counts the message alone, without the JSON
  // around it.
  const std::string text =
      payload_text({long_message(static_cast<std::size_t>(state.range(0))), JsonValue(), JsonValue::array()});
  for (auto _ : state) benchmark::DoNotOptimize(JsonValue::parse(text).dump());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Floor_JsonLongMessage)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Unit(benchmark::kMillisecond);

// Builds a chain in which each step after the first depends on the one before it, with three types
// in turn. Step 4, for example, has id "s4", type fetch_media (4 % 3 is 1), element "clip-4" and
// depends on "s3". Step 0 has no predecessor and names itself, "s0".
JsonValue long_workflow(std::size_t steps) {
  JsonValue workflow = JsonValue::array();
  for (std::size_t i = 0; i < steps; ++i) {
    workflow.push_back({{"id", "s" + std::to_string(i)},
                        {"type", i % 3 == 0   ? "trim_clip"
                                 : i % 3 == 1 ? "fetch_media"
                                              : "apply_filter"},
                        {"parameters", {{"elementId", "clip-" + std::to_string(i)}, {"value", 0.5}}},
                        {"dependsOn", {"s" + std::to_string(i == 0 ? 0 : i - 1)}}});
  }
  return workflow;
}

void BM_RepairWorkflowLongWorkflow(benchmark::State& state) {
  // Built once and passed by const reference, so every iteration repairs the same list and
  // building it is not timed.
  const JsonValue workflow = long_workflow(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // The message stays short and fixed, so only the number of steps changes between runs.
    benchmark::DoNotOptimize(
        zelvane::agent_repair::repair_workflow_text("trim the intro and apply a filter", nullptr, workflow));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Runs at 100, 1000 and 10000 steps; the item rate is in steps per second.
BENCHMARK(BM_RepairWorkflowLongWorkflow)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);

void BM_Floor_JsonLongWorkflow(benchmark::State& state) {
  // Holds only the workflow array, without the message, which is a few dozen bytes and hardly
  // matters beside the steps.
  const std::string text = long_workflow(static_cast<std::size_t>(state.range(0))).dump();
  for (auto _ : state) benchmark::DoNotOptimize(JsonValue::parse(text).dump());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Floor_JsonLongWorkflow)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);

}  // namespace
