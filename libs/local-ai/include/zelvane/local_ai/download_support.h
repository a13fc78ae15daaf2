#pragma once
// What the model downloads share: the HTTP client settings, streaming a body
// to a file with its SHA-256, the progress events, the address rules and the
// two remote hosts.
//
// Addresses. Every address a download fetches (the model service's base,
// what it answers, an override, every redirect) is https to another machine.
// A configured base or override may be http or https to the literal hosts
// 127.0.0.1 and [::1] (a stand-in on this machine); only the addresses that
// come from such a base (its replies, its redirects) may lead back to this
// machine (DownloadClient::reach, net::reachable_from).
//   the model service   MODEL_DISTRIBUTION_API (trimmed), else built in;
//                       refused: "MODEL_DISTRIBUTION_API must be an https:// URL"
//   the public host     ZELVANE_MODEL_HOST_URL, else https://huggingface.co;
//                       refused: "ZELVANE_MODEL_HOST_URL must be an https:// URL"
//   the package index   ZELVANE_PACKAGE_INDEX_URL, else https://pypi.org
//   an override         VAR trimmed when non-blank; refused: "VAR must be an https:// URL"
//   any other address   refused: "Refusing to download from an address that is
//                       not https: " + the address without its query and fragment,
//                       or, when it is https to this machine or its network
//                       from a base elsewhere, "Refusing to download from an
//                       address on this machine or its network: " + the same
// A base has every "/" at its end removed.
//
// Pinned digests. An archive's expected SHA-256 is 64 hexadecimal digits
// (either case, compared in lower case); where an address variable VAR_URL
// overrides an address, VAR_SHA256 pins it.
//
// Events (jobs::EventEmitter, to every window; a failure to deliver is ignored):
//   "download:phase" "PHASE" then "download:progress" N     emit_download_progress
//   "local-model-download:progress" {"model_id","percent"}, and for
//   "flux_klein_4b" then "flux-download:progress" N          emit_model_download_progress
//
// Thread-safe; every call blocks its thread until its exchange ends.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/app_folders/app_folders.h"
#include "zelvane/net/exchange.h"
#include "zelvane/net/url.h"

struct evp_md_ctx_st;

namespace zelvane::jobs {
class EventEmitter;
}  // namespace zelvane::jobs

namespace zelvane::desktop {}

namespace zelvane::local_ai {

// ---------------------------------------------------------------- addresses

// Nothing when a request from a base of `reach` may fetch `url`, else one of
// the two refusals above.
[[nodiscard]] std::expected<void, std::string> require_download_address(std::string_view url, net::BaseReach reach);
// MODEL_DISTRIBUTION_API trimmed when it is set and not blank, else the built-in address.
[[nodiscard]] std::string model_distribution_api_base(const app_folders::EnvLookup& env);
[[nodiscard]] std::expected<std::string, std::string> model_service_base(const app_folders::EnvLookup& env);
[[nodiscard]] std::expected<std::string, std::string> public_model_host(const app_folders::EnvLookup& env);
[[nodiscard]] std::expected<std::string, std::string> package_index_base(const app_folders::EnvLookup& env);

// The trimmed value of a non-blank `variable`, which must be https (or the
// loopback exception), else `fallback`.
[[nodiscard]] std::expected<std::string, std::string> url_from_env_or_default(std::string_view variable,
                                                                              std::string_view fallback,
                                                                              const app_folders::EnvLookup& env);
// "MINIMAX_H3_" + the file name upper-cased with "-" and "." as "_" + "_URL".
[[nodiscard]] std::string model_url_variable(std::string_view file_name);
[[nodiscard]] std::expected<std::string, std::string> model_url_env_override(std::string_view file_name,
                                                                             std::string_view fallback,
                                                                             const app_folders::EnvLookup& env);
// `url_variable` with its "_URL" end replaced by "_SHA256".
[[nodiscard]] std::string digest_variable(std::string_view url_variable);
// A digest of 64 hexadecimal digits in lower case, or none.
[[nodiscard]] std::optional<std::string> pinned_digest(std::string_view text);

// ---------------------------------------------------------------- events

void emit_download_progress(const jobs::EventEmitter& events, std::string_view phase, std::uint64_t percent);
void emit_model_download_progress(const jobs::EventEmitter& events, std::string_view model_id, std::uint64_t percent);
// An event whose payload is JSON null ("download:extracting", "download:complete").
void emit_null_event(const jobs::EventEmitter& events, std::string_view event);

// ---------------------------------------------------------------- the client

// SHA-256 fed piece by piece (OpenSSL EVP).
class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // 64 lower-case hexadecimal digits; the state is spent.
  [[nodiscard]] std::string finish();

 private:
  std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> context_;
};
// The SHA-256 of a whole file, or the system's reason.
[[nodiscard]] std::expected<std::string, std::string> file_sha256(const std::filesystem::path& file);

// The settings of one kind of exchange. Redirects are followed (at most 10),
// each target held to the address rule.
struct DownloadClient {
  std::optional<std::string> user_agent;
  std::optional<std::chrono::milliseconds> whole_limit;
  std::optional<std::chrono::milliseconds> connect_limit;
  // Where the addresses fetched with it, and their redirects, may lead: the
  // reach of the configured base they come from (reaching).
  net::BaseReach reach = net::BaseReach::other_machines;
  // Polled during each exchange; true stops it (net::Request::cancelled).
  std::function<bool()> cancelled{};
};
// `client` for the addresses that come from the configured base or override `base`.
[[nodiscard]] DownloadClient reaching(DownloadClient client, std::string_view base);
// `settings` once net::build_client() says exchanges can be made, else
// "Failed to build HTTP client: " + libcurl's cause (net::http_client_build_error).
[[nodiscard]] std::expected<DownloadClient, std::string> build_download_client(DownloadClient settings);
// Built with "Zelvane/1.0 (desktop; ModelDownload)", 12 h for the whole
// exchange, 60 s to connect.
[[nodiscard]] std::expected<DownloadClient, std::string> model_download_client();
// No user agent and one limit for the whole exchange; settings only, for
// requests whose client is not built first (a handle that cannot be made
// fails the exchange as not sent).
[[nodiscard]] DownloadClient plain_client(std::optional<std::chrono::milliseconds> whole_limit = std::nullopt);

// One exchange with the client's settings and redirects; the final reply, or
// the client's text ("error sending request for url (U)", or the refusal of
// the address or of a redirect's target by the client's reach).
[[nodiscard]] std::expected<net::Response, std::string> send(const DownloadClient& client, net::Method method,
                                                             std::string_view url, net::Headers headers = {},
                                                             const net::BodySink& sink = {});

// How a streamed download failed.
struct StreamFailure {
  enum class Kind {
    not_sent,  // no reply head: `text` is the client's
    status,    // a status outside 200-299 (or one `open` refused): `head`
    open,      // the file could not be opened: `text` is the system's
    write,     // a write failed: `text` is the system's
    stream,    // the body broke off: `text` is the client's
  };
  Kind kind = Kind::not_sent;
  std::string text;
  net::ResponseHead head;
};

enum class FileOpening { truncate, append };

struct StreamedFile {
  net::ResponseHead head;
  std::uint64_t written = 0;  // bytes written by this exchange
};

// GETs `url` and writes the body to `file` chunk by chunk as it arrives. After
// a 2xx head, `open` (when given) decides how the file is opened, or refuses
// the reply (Kind::status); else the file is truncated. `digest` sees every
// piece; `progress` runs after each written piece with the bytes written so far.
struct StreamOptions {
  net::Headers headers;
  std::function<std::optional<FileOpening>(const net::ResponseHead& head)> open;
  Sha256* digest = nullptr;
  std::function<void(std::uint64_t written)> progress;
};
[[nodiscard]] std::expected<StreamedFile, StreamFailure> stream_to_file(const DownloadClient& client,
                                                                        std::string_view url,
                                                                        const std::filesystem::path& file,
                                                                        const StreamOptions& options = {});

}  // namespace zelvane::local_ai
