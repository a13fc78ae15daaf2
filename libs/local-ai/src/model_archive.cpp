/*
 * Downloads one catalogue row's archive and unpacks it into the row's folder.
 * download_model_archive drives the steps: archive_source finds the address and any pinned digest,
 * stream_archive writes the file and returns the digest of what arrived, and the archive is
 * unpacked once that digest has been checked. The address comes from the row's own environment
 * variable when that is set, otherwise from the model service. Failures travel back as text meant
 * for the user.
 */
#include <fmt/format.h>

#include "download_steps.h"
#include "zelvane/base/utf8.h"
#include "zelvane/local_ai/archive_extract.h"
#include "zelvane/local_ai/installed_models.h"
#include "zelvane/local_ai/model_downloads.h"
#include "zelvane/local_ai/model_service.h"
#include "zelvane/net/http_status.h"
#include "zelvane/net/url.h"
#include "zelvane/process/path_text.h"

namespace zelvane::local_ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bounds the small request for an address; the archive transfer has the separate half-hour limit
// below.
constexpr auto kSignedUrlLimit = 60s;
constexpr auto kArchiveLimit = 1800s;

// A runtime's libraries and programs may be links inside its folder; a
// model's weights are files.
ArchiveLinks archive_links(const LocalModelSpec& row) {
  // The suffix matches sd_runtime, python_runtime and llama_runtime. A new runtime whose id ends
  // otherwise would be unpacked under the rule for weights.
  return row.id.ends_with("_runtime") ? ArchiveLinks::inside_target : ArchiveLinks::none;
}

// Where an archive comes from, and the digest it must have when one is pinned.
struct ArchiveSource {
  std::string url;
  // Empty when nothing is pinned.
  std::optional<std::string> sha256;
  // Carried along so that the client built later in stream_archive gets the same reach as the
  // source was resolved with.
  net::BaseReach reach = net::BaseReach::other_machines;
};

// Asks the model service for a download address. The key is a fixed prefix and the archive name,
// for example "models/local/kokoro-82m-onnx-v1.tar.zst".
std::expected<ArchiveSource, std::string> signed_archive_source(const DownloadRun& run, const LocalModelSpec& row) {
  auto base = model_service_base(run.machine.env);
  if (!base) return std::unexpected(std::move(base).error());
  const std::string key = "models/local/" + row.archive;
  auto client = build_download_client(reaching(plain_client(kSignedUrlLimit), *base));
  if (!client) return std::unexpected(std::move(client).error());
  auto body = fetch_service_reply(*client, signed_url_request(*base, key));
  if (!body) {
    const ServiceFailure& f = body.error();
    // Each kind returns its own message, so the code after this block runs only with a body in
    // hand.
    switch (f.kind) {
      case ServiceFailure::Kind::not_sent: return std::unexpected("Could not reach the model service: " + f.text);
      case ServiceFailure::Kind::status:
        return std::unexpected(fmt::format("{} is not published yet — the model service returned HTTP {} for {}.",
                                           row.label, net::status_with_phrase(f.status), key));
      case ServiceFailure::Kind::unreadable:
        return std::unexpected("Model service returned an unreadable response: " + f.text);
    }
  }
  auto reply = read_signed_url_response(*body);
  if (!reply) return std::unexpected("Model service returned an unreadable response: " + reply.error());
  if (base::trim_white_space(reply->url).empty()) {
    return std::unexpected(fmt::format("Model service returned an empty download URL for {}.", key));
  }
  // The address comes from a reply, so it is checked against the client's reach before anything is
  // fetched from it.
  if (auto allowed = require_download_address(reply->url, client->reach); !allowed) {
    return std::unexpected(allowed.error());
  }
  // A "sha256" that is no digest pins nothing, as for the base models.
  auto pinned = reply->sha256 ? pinned_digest(*reply->sha256) : std::nullopt;
  return ArchiveSource{std::move(reply->url), std::move(pinned), client->reach};
}

// An empty default makes an unset variable come back as empty text, which selects the model
// service. With an override the digest comes from a matching variable, and one that cannot be read
// stops the download instead of being ignored.
std::expected<ArchiveSource, std::string> archive_source(const DownloadRun& run, const LocalModelSpec& row) {
  auto overridden = url_from_env_or_default(row.url_env, "", run.machine.env);
  if (!overridden) return std::unexpected(std::move(overridden).error());
  if (overridden->empty()) return signed_archive_source(run, row);
  auto pinned = digest_from_variable(run.machine.env, digest_variable(row.url_env));
  if (!pinned) return std::unexpected(std::move(pinned).error());
  // Must be taken before the next line moves the address out of overridden.
  const net::BaseReach reach = net::base_reach(*overridden);
  return ArchiveSource{std::move(*overridden), std::move(*pinned), reach};
}

std::expected<std::string, std::string> stream_archive(const DownloadRun& run, const LocalModelSpec& row,
                                                       const ArchiveSource& source, const fs::path& archive) {
  Sha256 digest;
  std::uint64_t total = 0;
  std::uint64_t last = 0;
  StreamOptions options;
  // The stream is given the digest to fill, so the finished file need not be read again for the
  // check.
  options.digest = &digest;
  options.open = [&total](const net::ResponseHead& head) {
    // Zero stands for an unknown length, and the progress callback then reports nothing, which
    // also avoids dividing by zero.
    total = head.content_length().value_or(0);
    return FileOpening::truncate;
  };
  options.progress = [&](std::uint64_t downloaded) {
    if (total == 0) return;
    const std::uint64_t percent = downloaded * 100 / total;
    // Reports come at least five points apart, counted from the last one sent: after 5, a reading
    // of 9 is dropped, 12 is sent, and the next is due at 17. The test for 100 lets the end
    // through even when the last report was 97.
    if (percent == 100 || percent >= last + 5) {
      emit_model_download_progress(run.events, row.id, percent);
      last = percent;
    }
  };
  auto client = build_download_client(plain_client(kArchiveLimit));
  if (!client) return std::unexpected(std::move(client).error());
  // Both settings are made before the transfer starts: the reach that belongs to this source, and
  // the run's cancel signal.
  client->reach = source.reach;
  client->cancelled = run.cancelled;
  auto streamed = stream_to_file(*client, source.url, archive, options);
  if (!streamed) {
    const StreamFailure& f = streamed.error();
    switch (f.kind) {
      case StreamFailure::Kind::not_sent: return std::unexpected("Connection failed: " + f.text);
      case StreamFailure::Kind::status:
        return std::unexpected(
            fmt::format("{} download returned HTTP {}", row.label, net::status_with_phrase(f.head.status)));
      case StreamFailure::Kind::open: return std::unexpected("Failed to create archive file: " + f.text);
      case StreamFailure::Kind::write: return std::unexpected("Failed to write chunk: " + f.text);
      case StreamFailure::Kind::stream: return std::unexpected("Download stream error: " + f.text);
    }
  }
  return digest.finish();
}

}  // namespace

std::expected<std::string, std::string> download_model_archive(const DownloadRun& run, const fs::path& models,
                                                               const LocalModelSpec& row) {
  const fs::path target = models / row.dir;
  const fs::path archive = models / row.archive;
  // Clears what an earlier attempt may have left under the same name.
  remove_quietly(archive);
  std::error_code ec;
  // Also creates the models folder when it is absent, which the archive needs because it is
  // written beside the target.
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(fmt::format("Failed to create {} dir: {}", row.label, ec.message()));
  auto source = archive_source(run, row);
  if (!source) return std::unexpected(std::move(source).error());

  print_quorval_line(fmt::format("Downloading {} ({})", row.label, row.archive));
  emit_model_download_progress(run.events, row.id, 0);
  auto actual = stream_archive(run, row, *source, archive);
  if (!actual) return std::unexpected(std::move(actual).error());
  // Comes before extraction, so bytes with the wrong digest never reach the model's folder.
  if (auto checked = check_archive_digest(row.archive, source->sha256, *actual); !checked) {
    remove_quietly(archive);
    return std::unexpected(std::move(checked).error());
  }
  auto extracted = extract_model_archive(archive, target, std::nullopt, archive_links(row));
  // Done before the result is looked at, so the archive goes whether or not extraction worked.
  remove_quietly(archive);
  if (!extracted) return std::unexpected(std::move(extracted).error());
  // Extraction can succeed on an archive that lacks needed files, so the row's own installed check
  // has the last word.
  if (!is_local_model_installed(models, row, run.machine.env)) {
    return std::unexpected(fmt::format("{} archive extracted but is incomplete — expected weights under {}.", row.label,
                                       process::path_text(target)));
  }
  // The stream may already have sent 100 before unpacking began, so that event alone does not mean
  // the model is ready; the returned value does.
  emit_model_download_progress(run.events, row.id, 100);
  return row.label + " installed";
}

}  // namespace zelvane::local_ai
