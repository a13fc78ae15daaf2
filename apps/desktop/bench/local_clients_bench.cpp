// Two replies of the local servers read and written back, each beside a floor
// that parses and dumps the same body with nlohmann::json, in one run.
//
//   embed_round_trip     request_embeddings against a stand-in on loopback
//                        (64 texts, 768 dimensions), then the answer written
//   embed_round_trip_nlohmann  the same exchange, the body parsed and dumped
//   embed_decode_write   the same body read as an EmbedResult and written, in memory
//   embed_nlohmann       the same body parsed and dumped, in memory
//   segments_read_write  a /tts/segments reply with 10 MB of "data" read as a
//                        TtsSegmentsResult and written back
//   segments_nlohmann    the same reply parsed and dumped
//
// bytes_per_second counts the reply body.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "zelvane/ai_clients/embeddings.h"
#include "zelvane/ai_clients/loopback_client.h"
#include "zelvane/ai_clients/narration_segments.h"
#include "zelvane/desktop/local_clients/local_clients_commands.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/net_test_support/test_server.h"

namespace zelvane::desktop {
namespace {

using namespace ai_clients;

constexpr int kTexts = 64;
constexpr int kDims = 768;

// An /embed reply as a Python server writes it: each f32 value widened and
// printed in its shortest double form.
const std::string& embed_body() {
  static const std::string body = [] {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::string text = R"({"embeddings": [)";
    for (int t = 0; t < kTexts; ++t) {
      text += t ? ", [" : "[";
      for (int d = 0; d < kDims; ++d) {
        if (d) text += ", ";
        text += fmt::format("{}", static_cast<double>(value(random)));
      }
      text += "]";
    }
    return text + fmt::format(R"(], "dim": {}}})", kDims);
  }();
  return body;
}

const std::string& segments_body() {
  static const std::string body = [] {
    std::string data(10u << 20, 'A');
    for (std::size_t i = 0; i < data.size(); i += 7) data[i] = "QUJDRA+/="[i % 8];
    std::string text = R"({"data": ")" + data + R"(", "content_type": "audio/wav", "duration_seconds": 62.5, )";
    text += R"("segments": [)";
    for (int i = 0; i < 40; ++i)
      text +=
          fmt::format(R"({}{{"text": "Line {}.", "start": {}, "end": {}}})", i ? ", " : "", i, i * 1.5, i * 1.5 + 1.25);
    return text + R"(], "engine": "kokoro"})";
  }();
  return body;
}

net::TestServer& stand_in() {
  static net::TestServer* server = [] {
    auto* s = new net::TestServer();
    s->http().Post("/embed", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(embed_body(), "application/json");
    });
    s->start();
    return s;
  }();
  return *server;
}

AppState& state() {
  static AppState* made = [] {
    AppStateSettings settings;
    settings.inference_port = stand_in().port();
    return new AppState(std::move(settings));
  }();
  return *made;
}

EmbedPayload embed_payload() {
  EmbedPayload payload;
  for (int t = 0; t < kTexts; ++t) payload.texts.push_back(fmt::format("text number {}", t));
  return payload;
}

void embed_round_trip(benchmark::State& run) {
  const EmbedPayload payload = embed_payload();
  for (auto _ : run) {
    auto result = request_embeddings(local_servers(state()), payload);
    if (!result) {
      run.SkipWithError(result.error().c_str());
      return;
    }
    std::string out;
    append_embed_result_json(out, *result);
    benchmark::DoNotOptimize(out.data());
  }
  run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * embed_body().size()));
}
BENCHMARK(embed_round_trip)->Unit(benchmark::kMillisecond);

void embed_round_trip_nlohmann(benchmark::State& run) {
  nlohmann::json request;
  request["texts"] = embed_payload().texts;
  request["prefix"] = "query";
  const std::string body = request.dump();
  for (auto _ : run) {
    auto reply = loopback_exchange(
        {.method = net::Method::post, .port = stand_in().port(), .path = "/embed", .body = body, .limit = kEmbedLimit});
    if (!reply) {
      run.SkipWithError(reply.error().c_str());
      return;
    }
    const std::string out = nlohmann::json::parse(reply->body).dump();
    benchmark::DoNotOptimize(out.data());
  }
  run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * embed_body().size()));
}
BENCHMARK(embed_round_trip_nlohmann)->Unit(benchmark::kMillisecond);

void embed_decode_write(benchmark::State& run) {
  for (auto _ : run) {
    auto result = read_embed_result(embed_body());
    std::string out;
    append_embed_result_json(out, *result);
    benchmark::DoNotOptimize(out.data());
  }
  run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * embed_body().size()));
}
BENCHMARK(embed_decode_write)->Unit(benchmark::kMillisecond);

void embed_nlohmann(benchmark::State& run) {
  for (auto _ : run) {
    const std::string out = nlohmann::json::parse(embed_body()).dump();
    benchmark::DoNotOptimize(out.data());
  }
  run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * embed_body().size()));
}
BENCHMARK(embed_nlohmann)->Unit(benchmark::kMillisecond);

void segments_read_write(benchmark::State& run) {
  for (auto _ : run) {
    auto result = read_tts_segments_result(segments_body());
    std::string out;
    append_tts_segments_result_json(out, *result);
    benchmark::DoNotOptimize(out.data());
  }
  run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * segments_body().size()));
}
BENCHMARK(segments_read_write)->Unit(benchmark::kMillisecond);

void segments_nlohmann(benchmark::State& run) {
  for (auto _ : run) {
    const std::string out = nlohmann::json::parse(segments_body()).dump();
    benchmark::DoNotOptimize(out.data());
  }
  run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * segments_body().size()));
}
BENCHMARK(segments_nlohmann)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvane::desktop
