#pragma once
// Text embeddings from the local inference server.
//
//   embed  async (state) {"payload": EmbedPayload} -> {"embeddings": [[f32...]...], "dim": N}
//
// EmbedPayload: texts (list of text), prefix (text; absent: "query"; null is
// refused); array form [texts] or [texts, prefix].
// POST /embed (limit 120 s; the server is never started or probed), body
// {"texts", "prefix"} in this order, the prefix always written; a reply of
// at most 16 MiB and 64 KiB for each text is taken (a longer one is a body
// broken off).
// The reply: {"embeddings": lists of numbers held as f32 (a null among them
// does not read), "dim": an integer from 0}, or the two as an array. The
// answer writes each f32 in its shortest text ("0.1" for 0.1f), a value past
// the f32 range as null; nothing checks dim against the vectors.
//
//   no reply status        "Failed to reach inference server: " + client text
//   a status outside 2xx   "Embedding failed (HTTP 503 Service Unavailable): " + body text
//   a 2xx body broken off  the client's text
//   a 2xx body that does not read  "error decoding response body"
//
// Any thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/ai_clients/local_servers.h"
#include "zelvane/ai_clients/loopback_client.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::ai_clients {

struct EmbedPayload {
  std::vector<std::string> texts{};
  std::string prefix = "query";
};

// The argument's description (also the request body's).
extern const project_model::RecordDesc<EmbedPayload> kEmbedPayloadDesc;

struct EmbedResult {
  std::vector<std::vector<float>> embeddings{};
  std::uint64_t dim = 0;
};

// The reply body read as an EmbedResult, and the answer written from one.
[[nodiscard]] std::expected<EmbedResult, std::string> read_embed_result(std::string_view body);
void append_embed_result_json(std::string& out, const EmbedResult& result);

[[nodiscard]] std::expected<EmbedResult, std::string> request_embeddings(const LocalServers& servers,
                                                                         const EmbedPayload& payload,
                                                                         std::chrono::milliseconds limit = kEmbedLimit);

}  // namespace zelvane::ai_clients
