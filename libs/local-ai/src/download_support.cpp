/*
 * Holds what the download workers share: settings read from the environment, progress events,
 * SHA-256 digests, and HTTP requests that refuse addresses outside their allowed reach. A caller
 * validates a base, builds a client, and ties the two together with reaching(). From then on
 * send() checks the first address and each redirect against that reach. stream_to_file builds on
 * send() and writes the body to a file, telling the caller which stage failed so that it can
 * decide whether to resume, retry or stop.
 */
#include "zelvane/local_ai/download_support.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include <fmt/format.h>

#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/jobs/background_jobs.h"
#include "zelvane/net/client.h"
#include "zelvane/net/redirects.h"
#include "zelvane/net/url.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::local_ai {

// Exists only to be written as the payload of the per-model progress event.
struct ModelProgress {
  std::string model_id;
  std::uint64_t percent = 0;
};

}  // namespace zelvane::local_ai

namespace zelvane::project_model {
namespace {
using local_ai::ModelProgress;
// The order of the fields matters, because the event is written with KeyOrder::Declaration.
constexpr Field<ModelProgress> kModelProgressFields[] = {
    field<&ModelProgress::model_id>("model_id", Presence::Required),
    field<&ModelProgress::percent>("percent", Presence::Required),
};
constexpr RecordDesc<ModelProgress> kModelProgressDesc{"ModelProgress", kModelProgressFields};
}  // namespace
}  // namespace zelvane::project_model

namespace zelvane::local_ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kBuiltInModelApi = "https://models.zelvane.app";
constexpr std::string_view kPublicHostVariable = "ZELVANE_MODEL_HOST_URL";
constexpr std::string_view kPublicHost = "https://huggingface.co";
constexpr std::string_view kPackageIndexVariable = "ZELVANE_PACKAGE_INDEX_URL";
constexpr std::string_view kPackageIndex = "https://pypi.org";
constexpr int kMostRedirects = 10;

// Only words a refusal that was already decided. An https address refused for a base on other
// machines must have failed for where it points; anything else, an unparsable address included,
// gets the text about https.
std::string refused_address(std::string_view url, net::BaseReach reach) {
  const auto parts = net::parse_url(url);
  const bool https = parts && parts->scheme == "https";
  if (https && reach == net::BaseReach::other_machines) {
    return "Refusing to download from an address on this machine or its network: " + net::url_for_messages(url);
  }
  return "Refusing to download from an address that is not https: " + net::url_for_messages(url);
}

std::expected<std::string, std::string> configured_base(const app_folders::EnvLookup& env, std::string_view variable,
                                                        std::string_view fallback) {
  auto value = env(variable);
  // Unset and empty both mean the fallback. A value of blanks alone is not empty, so it goes on to
  // the base check below instead of being replaced.
  const std::string text = value && !value->empty() ? *value : std::string(fallback);
  return net::service_base_url(variable, text);
}

std::string json_string(std::string_view text) {
  std::string out;
  project_model::append_json_string(out, text);
  return out;
}

}  // namespace

// The result tests true when the address is allowed. The reach must be that of the base that
// supplied the address, since the same address can be fine for one base and refused for another.
std::expected<void, std::string> require_download_address(std::string_view url, net::BaseReach reach) {
  if (!net::reachable_from(url, reach)) return std::unexpected(refused_address(url, reach));
  return {};
}

// Returns the setting trimmed but not validated; model_service_base runs the same value through
// the base check and can fail.
std::string model_distribution_api_base(const app_folders::EnvLookup& env) {
  if (auto value = app_folders::non_blank_variable(env, "MODEL_DISTRIBUTION_API")) {
    return std::string(base::trim_white_space(*value));
  }
  return std::string(kBuiltInModelApi);
}

std::expected<std::string, std::string> model_service_base(const app_folders::EnvLookup& env) {
  return net::service_base_url("MODEL_DISTRIBUTION_API", model_distribution_api_base(env));
}

std::expected<std::string, std::string> public_model_host(const app_folders::EnvLookup& env) {
  return configured_base(env, kPublicHostVariable, kPublicHost);
}

std::expected<std::string, std::string> package_index_base(const app_folders::EnvLookup& env) {
  return configured_base(env, kPackageIndexVariable, kPackageIndex);
}

// An unset or blank variable gives the fallback as it stands, without a check. A value that is set
// but not acceptable is an error and never falls back silently.
std::expected<std::string, std::string> url_from_env_or_default(std::string_view variable, std::string_view fallback,
                                                                const app_folders::EnvLookup& env) {
  auto value = app_folders::non_blank_variable(env, variable);
  if (!value) return std::string(fallback);
  const std::string trimmed(base::trim_white_space(*value));
  // Byte for byte: "HTTPS://" is not accepted, as the rule always said.
  const bool https = trimmed.starts_with("https://");
  // Plain http passes only when the loopback rule accepts the address, which allows a local server
  // to stand in for the real one.
  const bool stand_in = trimmed.starts_with("http://") && net::https_or_loopback_url(trimmed);
  if (!https && !stand_in) return std::unexpected(fmt::format("{} must be an https:// URL", variable));
  return trimmed;
}

// Maps a file name to its variable: "a-b.gguf" becomes "MINIMAX_H3_A_B_GGUF_URL". Dash and dot
// both turn into an underscore, so names that differ only there share one variable. Digits and
// other characters are kept.
std::string model_url_variable(std::string_view file_name) {
  std::string name = "MINIMAX_H3_";
  for (char c : file_name) {
    if (c == '-' || c == '.') {
      name += '_';
    } else if (c >= 'a' && c <= 'z') {
      name += static_cast<char>(c - 'a' + 'A');
    } else {
      name += c;
    }
  }
  return name + "_URL";
}

std::expected<std::string, std::string> model_url_env_override(std::string_view file_name, std::string_view fallback,
                                                               const app_folders::EnvLookup& env) {
  return url_from_env_or_default(model_url_variable(file_name), fallback, env);
}

std::string digest_variable(std::string_view url_variable) {
  // The suffix is replaced, not extended: "X_URL" gives "X_SHA256". A name without it just gets
  // the new ending.
  if (url_variable.ends_with("_URL")) url_variable.remove_suffix(4);
  return std::string(url_variable) + "_SHA256";
}

// Gives the digest in lower case, the form in which Sha256::finish writes it, so that callers can
// compare the two as plain strings. After trimming, anything but exactly 64 hexadecimal digits
// gives none.
std::optional<std::string> pinned_digest(std::string_view text) {
  text = base::trim_white_space(text);
  if (text.size() != 64) return std::nullopt;
  std::string digest;
  for (char c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    digest += c;
  }
  return digest;
}

// Sends two events, the phase first. Payloads are JSON text, so the phase is quoted and escaped
// while the percent goes out as a bare number.
void emit_download_progress(const jobs::EventEmitter& events, std::string_view phase, std::uint64_t percent) {
  events.emit("download:phase", json_string(phase));
  events.emit("download:progress", std::to_string(percent));
}

void emit_model_download_progress(const jobs::EventEmitter& events, std::string_view model_id, std::uint64_t percent) {
  std::string payload;
  project_model::write_record_text(project_model::kModelProgressDesc, ModelProgress{std::string(model_id), percent},
                                   payload, project_model::KeyOrder::Declaration);
  events.emit("local-model-download:progress", payload);
  // This one model also reports on an event of its own, whose payload is the bare percent and not
  // the record.
  if (model_id == "flux_klein_4b") events.emit("flux-download:progress", std::to_string(percent));
}

void emit_null_event(const jobs::EventEmitter& events, std::string_view event) { events.emit(event, "null"); }

// Each object covers one digest: update it any number of times in file order, then call finish
// once.
Sha256::Sha256() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
  EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr);
}

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()); }

// Ends the digest, so no update may follow. Each byte becomes two digits with a leading zero, 10
// giving "0a", so the 32 bytes make 64 characters.
std::string Sha256::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_.get(), digest, &length);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// Reads in pieces of 1 MiB, so memory use does not grow with the size of the model file.
std::expected<std::string, std::string> file_sha256(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(base::errno_text(errno));
  Sha256 sha;
  std::string buffer(1 << 20, '\0');
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read is usually short and sets the stream's fail state, yet its bytes still count;
    // gcount tells how many are valid. A file of 2.5 MiB takes three reads, the third with half a
    // buffer.
    sha.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  // Reaching the end also ends the loop, so only the bad state tells a read error from a normal
  // finish.
  if (in.bad()) return std::unexpected(std::string("read error"));
  return sha.finish();
}

std::expected<DownloadClient, std::string> build_download_client(DownloadClient settings) {
  // Builds a client just to learn whether that works, then returns the settings unchanged. A
  // failure shows up here with its text and not in the middle of a download.
  if (auto built = net::http_client_build_error(net::build_client()); !built) return std::unexpected(built.error());
  return settings;
}

std::expected<DownloadClient, std::string> model_download_client() {
  // Twelve hours for the whole exchange leaves room for large files on slow lines, while a
  // connection must be made within 60 seconds.
  return build_download_client({"Zelvane/1.0 (desktop; ModelDownload)", std::chrono::hours(12), 60s});
}

DownloadClient plain_client(std::optional<std::chrono::milliseconds> whole_limit) {
  return {std::nullopt, whole_limit, std::nullopt};
}

// Takes the client by value and returns the changed copy, so the caller's own client keeps its
// reach.
DownloadClient reaching(DownloadClient client, std::string_view base) {
  client.reach = net::base_reach(base);
  return client;
}

// An answer with an error status still counts as a reply, so callers must look at the status
// themselves. The error text covers refused addresses and exchanges that failed.
std::expected<net::Response, std::string> send(const DownloadClient& client, net::Method method, std::string_view url,
                                               net::Headers headers, const net::BodySink& sink) {
  if (auto allowed = require_download_address(url, client.reach); !allowed) {
    return std::unexpected(std::move(allowed).error());
  }
  if (client.user_agent) headers.add("User-Agent", *client.user_agent);
  net::Request request{
      .method = method,
      .url = std::string(url),
      .headers = std::move(headers),
      .whole_limit = client.whole_limit,
      .connect_limit = client.connect_limit,
      .cancelled = client.cancelled,
  };
  // The redirect check can only answer yes or no, so it leaves the refused address here. That lets
  // the error below name the address instead of reporting a general failure.
  std::string refused;
  const net::RedirectRules rules{
      .max_redirects = kMostRedirects,
      .check =
          [&refused, &client](net::Request& next) {
            if (net::reachable_from(next.url, client.reach)) return true;
            refused = next.url;
            return false;
          },
  };
  auto reply = net::exchange_following(std::move(request), rules, sink);
  if (reply) return std::move(*reply);
  if (!refused.empty()) return std::unexpected(refused_address(refused, client.reach));
  return std::unexpected(std::move(reply).error().text);
}

// The file is opened only once a successful head has arrived, so an error status leaves an
// existing partial file untouched. Bytes written before a later failure stay in place for the
// caller to resume from.
std::expected<StreamedFile, StreamFailure> stream_to_file(const DownloadClient& client, std::string_view url,
                                                          const fs::path& file, const StreamOptions& options) {
  int fd = -1;
  std::optional<StreamFailure> failure;
  StreamedFile streamed;
  const net::BodySink sink{
      .on_head =
          [&](const net::ResponseHead& head) {
            std::optional<FileOpening> opening = FileOpening::truncate;
            // The caller's choice between append and truncate is asked for only on success. An
            // answer of none rejects the response and is reported as a status failure, together
            // with its head.
            if (head.success() && options.open) opening = options.open(head);
            if (!head.success() || !opening) {
              failure = StreamFailure{StreamFailure::Kind::status, {}, head};
              return false;
            }
            const int mode = *opening == FileOpening::append ? O_APPEND : O_TRUNC;
            // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so
            // the bytes never land in the link's target.
            fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | mode, 0644);
            if (fd < 0) {
              failure = StreamFailure{StreamFailure::Kind::open, base::errno_text(errno), head};
              return false;
            }
            streamed.head = head;
            return true;
          },
      .on_piece =
          [&](std::string_view piece) {
            if (auto written = base::write_all(fd, piece); !written) {
              failure = StreamFailure{StreamFailure::Kind::write, written.error(), streamed.head};
              return false;
            }
            // Covers the bytes of this stream only. After an append the digest lacks what the file
            // already held, so a caller that resumes must hash the file itself.
            if (options.digest != nullptr) options.digest->update(piece);
            streamed.written += piece.size();
            if (options.progress) options.progress(streamed.written);
            return true;
          },
  };
  auto reply = send(client, net::Method::get, url, options.headers, sink);
  // Closed ahead of all the returns below, so no outcome leaks the descriptor; it is still -1 when
  // the file was never opened.
  if (fd >= 0) ::close(fd);
  if (!reply) return std::unexpected(StreamFailure{StreamFailure::Kind::not_sent, std::move(reply).error(), {}});
  // A sink that stopped the exchange has recorded the cause here, so it is reported before the
  // state of the body is looked at.
  if (failure) return std::unexpected(std::move(*failure));
  // A head that arrived well does not prove a whole body: a connection lost midway shows up only
  // in this check.
  if (auto body = reply->check_body(); !body) {
    return std::unexpected(StreamFailure{StreamFailure::Kind::stream, std::move(body).error(), streamed.head});
  }
  return streamed;
}

}  // namespace zelvane::local_ai
