/*
 * Fetches the base model files one after another into a gguf folder and a tokenizer folder, and
 * reports one weighted percent between 5 and 90 over them all. For each missing file,
 * download_base_models asks resolve_base_model_url for an address, then hands it to a Resume,
 * which streams into a ".partial" file beside the destination and renames it when complete. An
 * address comes from the model service's lists, from a signed address that passes a probe, or from
 * the public host, in that order. The partial file on disk is the state that outlives a failed
 * try: the next Resume measures it and asks for the rest. The reach of the base that gave an
 * address travels with it, because requests and redirects are checked against it.
 */
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "download_steps.h"
#include "zelvane/base/utf8.h"
#include "zelvane/jobs/background_jobs.h"
#include "zelvane/local_ai/installed_models.h"
#include "zelvane/local_ai/local_ai_folders.h"
#include "zelvane/local_ai/model_downloads.h"
#include "zelvane/local_ai/model_service.h"
#include "zelvane/net/loose_reading.h"
#include "zelvane/net/url.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::local_ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The sum of the weights in kBaseModelFiles: 3184 + 986 + 51 + 0 + 0 = 4221. A change to a row's
// weight must be made here too, or the last file no longer ends at 90 percent.
constexpr double kTotalWeight = 4221;
constexpr std::string_view kLoraName = "gemma-v11-lora.gguf";
// Each attempt resolves the address anew and may make kRetries tries on it, so a file gets up to 3
// * 3 = 9 rounds before the download gives up.
constexpr int kAttempts = 3;
constexpr int kRetries = 3;
// Replaces the client's limit of hours for the probe, which wants only a response head.
constexpr auto kProbeLimit = 20s;

// Rows are fetched in this order. The key is what a signed address is asked for, and an empty
// fallback path means that the file can come from the model service only. The last member picks
// the tokenizer folder over the gguf folder.
constexpr std::array<BaseModelFile, 5> kBaseModelFiles{{
    {"gemma-4-E2B-it-UD-Q4_K_XL.gguf", "models/gemma-4-e2b/gemma-4-E2B-it-UD-Q4_K_XL.gguf", 3184,
     "/unsloth/gemma-4-E2B-it-GGUF/resolve/main/gemma-4-E2B-it-UD-Q4_K_XL.gguf", false},
    {"mmproj-F16.gguf", "models/gemma-4-e2b/mmproj-F16.gguf", 986,
     "/unsloth/gemma-4-E2B-it-GGUF/resolve/main/mmproj-F16.gguf", false},
    {"gemma-v11-lora.gguf", "models/gemma-4-e2b/gemma-v11-lora.gguf", 51, "", false},
    // The tokenizer the final check requires; from the model service only.
    {"tokenizer.json", "models/gemma-4-e2b/tokenizer.json", 0, "", true},
    {"tokenizer_config.json", "models/gemma-4-e2b/tokenizer_config.json", 0, "", true},
}};

using OptionalText = net::Loose<std::optional<std::string>>;

// One entry of /models/gemma-base-gguf-files, each member when it is text.
struct ServiceFile {
  OptionalText name;
  OptionalText url;
  OptionalText sha256;
};
// Defaulted members let an entry that lacks one of them still be read; usable() later passes over
// an entry without an address.
constexpr project_model::Field<ServiceFile> kServiceFileFields[] = {
    project_model::field<&ServiceFile::name>("name", project_model::Presence::Defaulted),
    project_model::field<&ServiceFile::url>("url", project_model::Presence::Defaulted),
    project_model::field<&ServiceFile::sha256>("sha256", project_model::Presence::Defaulted),
};
constexpr project_model::RecordDesc<ServiceFile> kServiceFileDesc{"ServiceFile", kServiceFileFields};

}  // namespace
}  // namespace zelvane::local_ai

namespace zelvane::project_model {
// The anonymous namespace is closed and reopened around this because the codec belongs in
// project_model. It stands before ServiceFiles, whose list holds these entries.
ZELVANE_RECORD_CODEC(local_ai::ServiceFile, local_ai::kServiceFileDesc)
}  // namespace zelvane::project_model

namespace zelvane::local_ai {
namespace {

// Entries that are no object are skipped.
struct ServiceFiles {
  net::Loose<std::vector<net::LooseObject<ServiceFile>>> files;
};
constexpr project_model::Field<ServiceFiles> kServiceFilesFields[] = {
    project_model::field<&ServiceFiles::files>("files", project_model::Presence::Defaulted),
};
constexpr project_model::RecordDesc<ServiceFiles> kServiceFilesDesc{"ServiceFiles", kServiceFilesFields};

}  // namespace
}  // namespace zelvane::local_ai

namespace zelvane::project_model {
ZELVANE_RECORD_CODEC(local_ai::ServiceFiles, local_ai::kServiceFilesDesc)
}  // namespace zelvane::project_model

namespace zelvane::local_ai {
namespace {

// A resolved address with where it came from and the digest the service pinned.
struct ResolvedAddress {
  std::string url;
  // A view of a string literal, so it stays valid however long the address is kept.
  std::string_view source;  // "quorval-s3" or "huggingface-fallback"
  std::optional<std::string> sha256;
  // Needed again at download time: a redirect is held to the same reach as the first address.
  net::BaseReach reach = net::BaseReach::other_machines;  // of the base the address came from
};

// An address and pin of the service; none when it holds no address a request
// from the service (of `reach`) may fetch.
std::optional<ResolvedAddress> usable(const std::optional<std::string>& url, const std::optional<std::string>& sha256,
                                      net::BaseReach reach) {
  // Absent, empty and refused addresses all give none, so callers simply go on to their next
  // source.
  if (!url || url->empty() || !require_download_address(*url, reach)) return std::nullopt;
  std::optional<std::string> pin;
  if (sha256) pin = pinned_digest(*sha256);
  return ResolvedAddress{*url, "quorval-s3", std::move(pin), reach};
}

// The LoRA file has an endpoint of its own that answers with one address; the other names are
// looked up in a shared list. A failed request and a missing entry both give none, which sends the
// caller on to a signed address.
std::optional<ResolvedAddress> service_lookup(const BaseModelFile& file, const std::string& base) {
  const DownloadClient service = reaching(plain_client(), base);
  if (file.name == kLoraName) {
    auto reply = fetch_service_address(service, base + "/models/gemma-lora-gguf-url");
    if (!reply) return std::nullopt;
    return usable(reply->url, reply->sha256, service.reach);
  }
  auto reply = fetch_service_record<net::LooseObject<ServiceFiles>>(service, base + "/models/gemma-base-gguf-files");
  if (!reply) return std::nullopt;
  for (const auto& loose : reply->value.files.value) {
    const ServiceFile& entry = loose.value;
    if (entry.name.value != std::string(file.name)) continue;
    // An entry with the right name but no usable address does not end the search, so a later entry
    // of the same name can still serve.
    if (auto address = usable(entry.url.value, entry.sha256.value, service.reach)) return address;
  }
  return std::nullopt;
}

// Accepts a signed address that answers a one-byte range as a range.
bool probe_signed_url(const DownloadClient& client, const std::string& url) {
  // A copy, so that the short limit stays with the probe and the caller's client keeps its own.
  DownloadClient probe = client;
  probe.whole_limit = kProbeLimit;
  net::Headers headers;
  headers.add("Range", "bytes=0-0");
  // Returning false stops the exchange at the head, so no body is read even from a server that
  // ignores the range and offers the whole file.
  const net::BodySink head_only{.on_head = [](const net::ResponseHead&) { return false; }};
  auto reply = send(probe, net::Method::get, url, std::move(headers), head_only);
  if (!reply || !reply->success()) return false;
  // A success other than 200, such as 206, means the range was honoured. A 200 is accepted only
  // when its length is unknown or at most 64 bytes: with "Content-Length: 1" it passes, with
  // 3000000 it is turned down.
  if (reply->status != 200) return true;
  const auto length = reply->headers.find("Content-Length");
  const auto bytes = length ? parse_unsigned_decimal(*length) : std::nullopt;
  return !bytes || *bytes <= 64;
}

// Tries three sources in order and returns the first that holds. Only addresses from the service
// can carry a pin; the public host's address has none, so Resume skips the digest check for it.
std::expected<ResolvedAddress, std::string> resolve_base_model_url(const DownloadRun& run, const BaseModelFile& file,
                                                                   const std::string& base) {
  if (auto found = service_lookup(file, base)) return std::move(*found);
  // A signed address that fails in any way is dropped without a word; the fallback follows.
  const net::BaseReach reach = net::base_reach(base);
  if (auto reply = fetch_service_address(reaching(plain_client(), base), signed_url_request(base, file.key))) {
    // Checked against the reach of the service base before the probe, so a refused address costs
    // no request and falls through to the fallback.
    if (const auto& signed_url = reply->url;
        signed_url && !base::trim_white_space(*signed_url).empty() && require_download_address(*signed_url, reach)) {
      // A probe client that cannot be built ends the row with its text.
      auto client = model_download_client();
      if (!client) return std::unexpected(std::move(client).error());
      if (probe_signed_url(reaching(*client, base), *signed_url)) {
        std::optional<std::string> pin;
        if (reply->sha256) pin = pinned_digest(*reply->sha256);
        return ResolvedAddress{*signed_url, "quorval-s3", std::move(pin), reach};
      }
    }
  }
  if (!file.fallback_path.empty()) {
    auto host = public_model_host(run.machine.env);
    if (!host) return std::unexpected(std::move(host).error());
    // The reach is that of the public host itself, not of the service base, since the two can be
    // configured apart.
    return ResolvedAddress{*host + std::string(file.fallback_path), "huggingface-fallback", std::nullopt,
                           net::base_reach(*host)};
  }
  return std::unexpected(fmt::format("No download URL available for {}", file.name));
}

// The start of a 206's Content-Range ("bytes START-END/TOTAL"), or none.
std::optional<std::uint64_t> range_start(const net::ResponseHead& head) {
  const auto value = head.headers.find("Content-Range");
  if (!value || !value->starts_with("bytes ")) return std::nullopt;
  // Skips the six characters of "bytes ": from "bytes 500-999/1000" this leaves "500-999/1000",
  // and the part before the dash gives 500.
  const std::string_view range = value->substr(6);
  return parse_unsigned_decimal(range.substr(0, range.find('-')));
}

// N of a 416's "Content-Range: bytes */N", or none.
std::optional<std::uint64_t> unsatisfied_length(const net::ResponseHead& head) {
  const auto value = head.headers.find("Content-Range");
  if (!value || !value->starts_with("bytes */")) return std::nullopt;
  return parse_unsigned_decimal(value->substr(8));
}

// Downloads one address to one destination, continuing a partial file where it can. It keeps
// references to the run and the client, so both must outlive it. A retry goes back to the same
// address; a fatal outcome ends run() early, so that the caller can resolve another.
class Resume {
 public:
  Resume(const DownloadRun& run, const DownloadClient& client, const fs::path& destination, double weight, double done,
         std::optional<std::string> pin)
      : run_(run),
        client_(client),
        destination_(destination),
        partial_(destination.string() + ".partial"),
        weight_(weight),
        done_(done),
        pin_(std::move(pin)) {}

  std::expected<void, std::string> run(const std::string& url) {
    // A finished file is renamed into place only after its checks, so its presence counts as done
    // and its full weight is reported.
    if (path_exists(destination_)) {
      progress(done_ + weight_);
      return {};
    }
    std::error_code ec;
    fs::create_directories(destination_.parent_path(), ec);
    if (ec) return std::unexpected("Failed to create model dir: " + ec.message());
    // Picks up what an earlier Resume, or an earlier run of the program, left on disk; 0 when
    // there is no partial file.
    resume_ = file_size_of(partial_).value_or(0);
    std::string last_error = "Download failed";
    for (int retry = 0; retry < kRetries; ++retry) {
      auto outcome = attempt(url);
      if (outcome.finished) return {};
      if (outcome.fatal) return std::unexpected(std::move(outcome.error));
      last_error = std::move(outcome.error);
      // Leaves before the wait, so a cancelled job does not sit through the pause. Otherwise the
      // pauses grow: one, two, then three seconds.
      if (run_.cancelled && run_.cancelled()) break;
      run_.machine.sleep(std::chrono::seconds(retry + 1));
    }
    return std::unexpected(std::move(last_error));
  }

 private:
  // Finished means the file is in place. With neither flag set, run() tries again from the current
  // resume_.
  struct Outcome {
    bool finished = false;
    bool fatal = false;  // no further retry within this attempt
    std::string error;
  };

  void progress(double weight_done) {
    run_.events.emit("download:progress", std::to_string(base_model_percent(weight_done)));
  }

  // Turns a complete partial file into the destination. The digest is taken from the file on disk,
  // not from the stream, because a resumed stream carries only the tail of the file.
  Outcome finish() {
    if (pin_) {
      auto actual = file_sha256(partial_);
      if (!actual) return {false, true, "Failed to finalize download: " + actual.error()};
      if (*actual != *pin_) {
        // Bytes that fail the pin cannot be continued, so the partial file goes and the next
        // download starts from byte 0. The outcome is fatal to this address, not to the file: the
        // outer loop resolves again.
        remove_quietly(partial_);
        resume_ = 0;
        return {false, true, checksum_mismatch(destination_.filename().string(), *pin_, *actual)};
      }
    }
    std::error_code ec;
    if (path_exists(destination_)) fs::remove(destination_, ec);
    // Sets ec afresh, so the test below sees the result of the rename and not that of the removal
    // above.
    fs::rename(partial_, destination_, ec);
    if (ec) return {false, true, "Failed to finalize download: " + ec.message()};
    progress(done_ + weight_);
    return {true, false, {}};
  }

  // Makes one request and leaves resume_ at the offset from which the next one should start. The
  // open and progress callbacks run inside stream_to_file and write to these locals, which are
  // read once it returns.
  Outcome attempt(const std::string& url) {
    std::uint64_t expected = 0;
    std::uint64_t received = resume_;
    std::uint64_t last_percent = 0;
    bool misplaced_range = false;
    StreamOptions options;
    if (resume_ > 0) options.headers.add("Range", fmt::format("bytes={}-", resume_));
    options.open = [&](const net::ResponseHead& head) -> std::optional<FileOpening> {
      // A missing Content-Length becomes 0, which means unknown: no percent is reported and the
      // shortness check after the stream is skipped.
      const std::uint64_t declared = head.content_length().value_or(0);
      if (head.status == 200 && resume_ > 0) {
        // The server ignored the range: start again from byte 0.
        remove_quietly(partial_);
        resume_ = 0;
        received = 0;
      }
      const bool resumed = head.status == 206 && resume_ > 0;
      // A 206 without a readable Content-Range compares unequal as well, so it is treated like one
      // that starts at another byte. Returning none makes stream_to_file report a status failure
      // before it opens the file.
      if (resumed && range_start(head) != resume_) {
        misplaced_range = true;
        return std::nullopt;
      }
      // A 206 declares only the remaining bytes. With 400 bytes on disk and 600 declared, the
      // whole file is 1000.
      expected = resumed && declared > 0 ? resume_ + declared : declared;
      if (resume_ > 0) progress(done_ + weight_ * 0.01);
      return resumed ? FileOpening::append : FileOpening::truncate;
    };
    options.progress = [&](std::uint64_t written) {
      // The count covers this stream alone, so the bytes already on disk are added.
      received = resume_ + written;
      if (expected == 0) return;
      // Limits events to steps of two percent of the file, plus the end. With 1000 bytes expected,
      // 15 received gives 1 and stays silent, and 20 gives 2 and is reported.
      const std::uint64_t q = std::min<std::uint64_t>(received * 100 / expected, 100);
      if (q == 100 || q >= last_percent + 2) {
        // Halfway through the second file this is 3184 + 986 * 0.5 = 3677, which
        // base_model_percent turns into 79.
        progress(done_ + weight_ * static_cast<double>(received) / static_cast<double>(expected));
        last_percent = q;
      }
    };
    auto streamed = stream_to_file(client_, url, partial_, options);
    if (!streamed) {
      const StreamFailure& f = streamed.error();
      switch (f.kind) {
        case StreamFailure::Kind::not_sent: return {false, false, "Connection failed: " + f.text};
        case StreamFailure::Kind::status: return status_outcome(f.head, misplaced_range, url);
        case StreamFailure::Kind::open:
          // Fatal, because a local file that cannot be opened does not depend on the server and
          // another request would not change it.
          return {false, true,
                  (f.head.status == 206 && resume_ > 0 ? "Failed to open partial: " : "Failed to create partial: ") +
                      f.text};
        case StreamFailure::Kind::write:
          // Measured again on disk, since a failed write may have stored part of a piece; the next
          // range must start exactly where the file ends.
          resume_ = file_size_of(partial_).value_or(resume_);
          return {false, false, "Failed to write chunk: " + f.text};
        case StreamFailure::Kind::stream:
          resume_ = file_size_of(partial_).value_or(resume_);
          return {false, false, "Download stream error: " + f.text};
      }
    }
    // Catches a body that ended without an error but too early. What arrived is kept, and the next
    // try asks for the rest.
    if (expected > 0 && received < expected) {
      resume_ = received;
      return {false, false, fmt::format("Download incomplete: got {} of {} bytes", received, expected)};
    }
    return finish();
  }

  // Sorts out answers whose body was not taken: a range from the wrong offset, a 416 for a range
  // past the end, and plain refusals. It may finish the file or start a new attempt itself.
  Outcome status_outcome(const net::ResponseHead& head, bool misplaced_range, const std::string& url) {
    if (misplaced_range) {
      // Appending bytes from another offset would corrupt the file.
      remove_quietly(partial_);
      // Kept for the message, as resume_ is cleared before the text is built.
      const std::uint64_t asked = resume_;
      resume_ = 0;
      return {false, false,
              fmt::format("Download failed: the server resumed at another byte than {} (HTTP 206)", asked)};
    }
    if (head.status == 416 && resume_ > 0) {
      const auto length = unsatisfied_length(head);
      // The whole file is already here: the server has nothing after it.
      if (length == resume_) return finish();
      if (length) {
        // The partial file is not a start of the remote one (larger than it,
        // say): no range can finish it, so it goes and the file is fetched
        // again from byte 0, which asks for no range and so cannot come back here.
        remove_quietly(partial_);
        resume_ = 0;
        return attempt(url);
      }
    }
    std::string error = fmt::format("Download failed (HTTP {})", head.status);
    // Asking the same address again would meet the same refusal, so the retries stop and the outer
    // loop resolves the address anew.
    const bool fatal = head.status == 401 || head.status == 403;
    return {false, fatal, std::move(error)};
  }

  const DownloadRun& run_;
  const DownloadClient& client_;
  fs::path destination_;
  fs::path partial_;
  double weight_;
  // Weight of the files before this one, added to this file's share in every report.
  double done_;
  std::optional<std::string> pin_;
  // Length of the partial file as far as it is to be kept, and so the offset of the next range
  // request; 0 asks for the whole file.
  std::uint64_t resume_ = 0;
};

void emit_phase(const DownloadRun& run, double done) {
  emit_download_progress(run.events, "base_models", base_model_percent(done));
}

}  // namespace

// The span views a table with static lifetime, so callers may keep it.
std::span<const BaseModelFile> base_model_files() { return kBaseModelFiles; }

std::uint64_t base_model_percent(double weight_done) {
  // Maps the weight onto 5 to 90 and drops the fraction. After the first file, 85 * 3184 / 4221 is
  // 64.1, so the result is 5 + 64 = 69.
  const double value = 5.0 + std::trunc(85.0 * weight_done / kTotalWeight);
  return static_cast<std::uint64_t>(std::min(value, 90.0));
}

// Safe to call again after a failure: files in place are skipped and partial ones continued. The
// first file that cannot be fetched ends the whole download, and later rows are not tried.
std::expected<void, std::string> download_base_models(const DownloadRun& run, const fs::path& models) {
  const app_folders::EnvLookup& env = run.machine.env;
  if (base_models_installed(models, env)) {
    emit_download_progress(run.events, "base_models", 90);
    return {};
  }
  const fs::path gguf = gemma_gguf_dir(models, env);
  const fs::path tokenizer = gemma_tokenizer_dir(models, env);
  std::error_code ec;
  // Only the gguf folder is made here; Resume::run creates the parent folder of each destination,
  // the tokenizer folder included.
  fs::create_directories(gguf, ec);
  if (ec) return std::unexpected("Failed to create model directory: " + ec.message());
  auto base = model_service_base(env);
  if (!base) return std::unexpected(std::move(base).error());
  const auto client = model_download_client();
  if (!client) return std::unexpected(client.error());
  double done = 0;
  emit_download_progress(run.events, "base_models", 5);

  auto row_failed = [&](const BaseModelFile& file, const std::string& error) {
    log_base_models_missing(models, env);
    return std::unexpected(fmt::format("Failed to download on-device AI models ({}): {}", file.name, error));
  };
  for (const BaseModelFile& file : kBaseModelFiles) {
    const fs::path destination = (file.tokenizer ? tokenizer : gguf) / file.name;
    if (path_exists(destination)) {
      // Files already present still count, so the percent starts from what is installed.
      done += file.weight;
      emit_phase(run, done);
      continue;
    }
    std::string last_error;
    bool fetched = false;
    // A cancelled job tries no further: its streams stop at once.
    for (int attempt = 0; attempt < kAttempts && !fetched && !(run.cancelled && run.cancelled()); ++attempt) {
      // Resolved on every attempt, so a failed address is not simply reused. When no source has an
      // address the file fails at once, without using up the remaining attempts.
      auto address = resolve_base_model_url(run, file, *base);
      if (!address) return row_failed(file, address.error());
      print_quorval_line(fmt::format("Downloading {} via {} (attempt {})", file.name, address->source, attempt + 1));
      // A copy for each address, as the reach can differ between attempts. It is declared before
      // the Resume, which refers to it.
      DownloadClient reach = *client;
      reach.reach = address->reach;
      reach.cancelled = run.cancelled;
      Resume resume(run, reach, destination, file.weight, done, address->sha256);
      if (auto downloaded = resume.run(address->url); downloaded) {
        fetched = true;
      } else {
        last_error = std::move(downloaded).error();
        run.machine.sleep(std::chrono::seconds(attempt + 1));
      }
    }
    if (!fetched) return row_failed(file, last_error);
    done += file.weight;
  }
  // The rows only show that each file was put in place; the installed check has the last word
  // before success is reported.
  if (!base_models_installed(models, env)) {
    log_base_models_missing(models, env);
    return std::unexpected(std::string("On-device AI models did not finish installing. Check your network and retry."));
  }
  emit_download_progress(run.events, "base_models", 90);
  return {};
}

}  // namespace zelvane::local_ai
