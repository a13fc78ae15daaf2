// Reading a batch of 10,000 mixed editor commands (a few MB of JSON text):
// through the buffered road (object-form commands), through the value road
// (array-form commands), and nlohmann's parse of the same text for scale.

#include <string>

#include <benchmark/benchmark.h>

#include "zelvane/project_model/editor_command_read.h"
#include "zelvane/project_model/json_value.h"

namespace {

using zelvane::project_model::editor_command_from_value;
using zelvane::project_model::parse_json_text;

// One command's tag and payload text, varied by i.
std::pair<std::string, std::string> mixed_command(int i) {
  // For i = 9, n is 9, t is "track-2" and e is "element-9". Both t and e already carry their JSON
  // quotes, while n is bare, so it can serve as a number or be spliced into a longer string.
  const std::string n = std::to_string(i);
  const std::string t = "\"track-" + std::to_string(i % 7) + "\"";
  const std::string e = "\"element-" + n + "\"";
  // The kind repeats every 8 commands and the track id every 7, so the same pairing returns only
  // after 56. Over the 10,000 commands of a batch each kind occurs 1,250 times.
  switch (i % 8) {
    case 0:
      return {"trimElement", "{\"trackId\":" + t + ",\"elementId\":" + e + ",\"trimStart\":" +
                                 std::to_string(i * 1000) + ",\"trimEnd\":" + std::to_string(i * 1000 + 500) +
                                 ",\"startTime\":" + std::to_string(i * 10000) + "}"};
    case 1:
      // The element list mixes object references with one in array form, so a single command
      // exercises both. The time is widened to 64 bits before multiplying: i = 9993 gives
      // 9,993,000,000, which does not fit in 32 bits.
      return {"splitElements", "{\"elements\":[{\"trackId\":" + t + ",\"elementId\":" + e + "},[" + t + ",\"b" + n +
                                   "\"],{\"trackId\":" + t + ",\"elementId\":\"c\"}],\"splitTime\":" +
                                   std::to_string(std::int64_t{i} * 1'000'000) + ",\"retainSide\":\"left\"}"};
    case 2:
      return {
          "insertElement",
          "{\"element\":{\"type\":\"video\",\"startTime\":" + n + ",\"duration\":5000000,\"mediaId\":\"m" + n +
              "\"},\"placement\":{\"mode\":\"preferIndex\",\"track_index\":2,\"hover_direction\":\"above\",\"vertical_drag_direction\":null,\"create_new_track_only\":false}}"};
    case 3:
      return {
          "addText",
          "{\"trackId\":" + t + ",\"startTime\":0,\"duration\":" + n + ",\"content\":\"Title number " + n +
              " with a longer text \\u00e9\",\"style\":{\"fontSize\":48,\"color\":\"#ffffff\",\"bold\":true,\"shadow\":[1.5,2.5]}}"};
    case 4:
      // The minus sign is put before the digits. The smallest i reaching this case is 4, so the
      // text starts at -4 and a negative zero does not occur.
      return {"moveElements", "{\"moves\":[{\"sourceTrackId\":" + t + ",\"targetTrackId\":\"new\",\"elementId\":" + e +
                                  ",\"newStartTime\":-" + n +
                                  "}],\"createTracks\":[{\"id\":\"new\",\"type\":\"audio\",\"index\":3}]}"};
    case 5:
      return {
          "setSpeedCurve",
          "{\"trackId\":" + t + ",\"elementId\":" + e +
              ",\"rate\":1.25,\"speedCurve\":\"hero\",\"speedRamp\":[{\"time\":0.0,\"speed\":1.0},{\"time\":0.5,\"speed\":2.5,\"ease\":[0.42,0.0,0.58,1.0]},{\"time\":1.0,\"speed\":1.0}],\"maintainPitch\":true}"};
    case 6:
      // Appending ".5" makes the radius a float: i = 6 gives 6.5. The nested object and array give
      // the free-form parameters some depth.
      return {"applyEffect", "{\"trackId\":" + t + ",\"elementId\":" + e +
                                 ",\"effectType\":\"blur\",\"params\":{\"radius\":" + n +
                                 ".5,\"mode\":\"gaussian\",\"nested\":{\"a\":[1,2,3]}}}"};
    default:
      return {
          "updateProjectSettings",
          "{\"fps\":{\"numerator\":30000,\"denominator\":1001},\"canvasSize\":{\"width\":1920,\"height\":1080},\"canvasSizeMode\":\"custom\",\"background\":{\"type\":\"color\",\"color\":\"#000000\"}}"};
  }
}

// Only the batch and the commands directly in it change form; the payload records are objects
// either way. The object form spends 17 more characters on each command than the array form.
std::string batch_text(bool array_items) {
  std::string out = array_items ? "[\"batch\",{\"commands\":[" : "{\"type\":\"batch\",\"payload\":{\"commands\":[";
  for (int i = 0; i < 10'000; ++i) {
    if (i) out.push_back(',');
    auto [tag, payload] = mixed_command(i);
    if (array_items) {
      out += "[\"" + tag + "\"," + payload + "]";
    } else {
      out += "{\"type\":\"" + tag + "\",\"payload\":" + payload + "}";
    }
  }
  // The endings mirror the openings: the array form closes list, payload object and outer array,
  // the object form closes list, payload object and outer object.
  out += array_items ? "]}]" : "]}}";
  return out;
}

void BM_CommandBatchParse(benchmark::State& state) {
  // The text is built before the loop, so its construction is not timed.
  const std::string text = batch_text(false);
  for (auto _ : state) {
    auto value = parse_json_text(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The parser alone, without the depth guard of parse_json_text.
void BM_CommandBatchParseWithoutGuard(benchmark::State& state) {
  const std::string text = batch_text(false);
  for (auto _ : state) {
    auto value = zelvane::project_model::JsonValue::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// With include_parse false, one value parsed up front is read again in each iteration, so only the
// reading is timed. With it true, parsing and reading are timed together.
void read_batch(benchmark::State& state, bool array_items, bool include_parse) {
  const std::string text = batch_text(array_items);
  const auto parsed = parse_json_text(text);
  // Checks once that the text parses and reads. The loop below dereferences its own parse of the
  // same text on the strength of this.
  if (!parsed || !editor_command_from_value(*parsed)) {
    state.SkipWithError("the generated batch does not read");
    return;
  }
  for (auto _ : state) {
    if (include_parse) {
      auto value = parse_json_text(text);
      auto command = editor_command_from_value(*value);
      benchmark::DoNotOptimize(command);
    } else {
      auto command = editor_command_from_value(*parsed);
      benchmark::DoNotOptimize(command);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // Reports the text size, since the two forms differ in length and their byte rates alone do not
  // compare like with like.
  state.counters["text_bytes"] = static_cast<double>(text.size());
}

// The first flag picks the command form, the second whether parsing is timed too.
void BM_CommandBatchReadBufferedRoad(benchmark::State& state) { read_batch(state, false, false); }
void BM_CommandBatchReadValueRoad(benchmark::State& state) { read_batch(state, true, false); }
void BM_CommandBatchParseAndReadBufferedRoad(benchmark::State& state) { read_batch(state, false, true); }
void BM_CommandBatchParseAndReadValueRoad(benchmark::State& state) { read_batch(state, true, true); }

BENCHMARK(BM_CommandBatchParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandBatchParseWithoutGuard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandBatchReadBufferedRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandBatchReadValueRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandBatchParseAndReadBufferedRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandBatchParseAndReadValueRoad)->Unit(benchmark::kMillisecond);

}  // namespace
