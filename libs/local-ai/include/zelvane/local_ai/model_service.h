#pragma once
// Requests to the maker's model service (BASE is model_service_base) and the
// public model host. Every request is a GET with no body, credential or header
// of its own; a 2xx reply with a JSON body is an answer, and members not named
// here are ignored.
//
//   BASE/proxy/signed-url?key=ENC   {"url": the object's signed address, "sha256"?}
//   BASE/models/gemma-lora-gguf-url {"url", "sha256"?}: the LoRA's address
//   BASE/models/gemma-base-gguf-files {"files": [{"name", "url", "sha256"?}, ...]}
//   BASE/models/download-url        {"url", "sha256"?}: the legacy adapters archive
//   HOST/OWNER/REPO/resolve/main/PATH   a file of the public host
//
// ENC is the object key percent-encoded byte by byte ("/" as %2F, the letters,
// digits and "-", ".", "_", "~" kept). A "sha256" member pins the object's
// digest (64 hexadecimal digits). Any thread; each call blocks while it runs.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/local_ai/download_support.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::local_ai {

// What went wrong with a JSON request.
struct ServiceFailure {
  enum class Kind {
    not_sent,    // `text`: the client's
    status,      // `status`: the reply's code
    unreadable,  // `text`: the body reader's or the JSON reader's
  };
  Kind kind = Kind::not_sent;
  std::string text;
  int status = 0;
};

// GET `url` with `client`; the reply's body on a 2xx status (at most 4 MiB).
[[nodiscard]] std::expected<std::string, ServiceFailure> fetch_service_reply(const DownloadClient& client,
                                                                             std::string_view url);
// The same, parsed as JSON (a repeated key keeps its last value).
[[nodiscard]] std::expected<project_model::JsonValue, ServiceFailure> fetch_service_json(const DownloadClient& client,
                                                                                         std::string_view url);

// The reply of /proxy/signed-url as the archive download reads it: "url" a
// string (required), "sha256" a string (optional); an object, or an array of
// those values in that order.
struct SignedUrlResponse {
  std::string url;
  std::optional<std::string> sha256;
};
// The record of a reply body by the one reply reader (net/reply_reading.h),
// or its message with its place (a repeated key refused).
[[nodiscard]] std::expected<SignedUrlResponse, std::string> read_signed_url_response(std::string_view body);

// BASE + "/proxy/signed-url?key=" + the encoded key.
[[nodiscard]] std::string signed_url_request(std::string_view base, std::string_view key);

// HOST + "/" + repository path (OWNER/REPO) + "/resolve/main/" + the file's path.
[[nodiscard]] std::string public_file_url(std::string_view host, std::string_view repository, std::string_view file);

}  // namespace zelvane::local_ai
