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
#include <utility>

#include "zelvane/local_ai/download_support.h"
#include "zelvane/net/reply_reading.h"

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
// The same, read as T by the one reply reader (net/reply_reading.h): a body
// T's codec refuses is `unreadable` with the reader's message and its place.
template <class T>
[[nodiscard]] std::expected<T, ServiceFailure> fetch_service_record(const DownloadClient& client,
                                                                    std::string_view url) {
  auto body = fetch_service_reply(client, url);
  if (!body) return std::unexpected(std::move(body).error());
  auto read = net::read_reply<T>(*body);
  if (!read) return std::unexpected(ServiceFailure{ServiceFailure::Kind::unreadable, std::move(read).error(), 0});
  return std::move(*read);
}

// A reply {"url", "sha256"?} as the base models and the legacy adapters read
// it: each member when it is text, else none (a key given twice: its last
// value); a body that is no object has neither.
struct ServiceAddress {
  std::optional<std::string> url;
  std::optional<std::string> sha256;
};
[[nodiscard]] std::expected<ServiceAddress, ServiceFailure> fetch_service_address(const DownloadClient& client,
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
