/*
 * Downloads models made of several separate weight files into one folder. The list of files and
 * addresses is built first; then one pass asks for the size of each file and a second fetches
 * those not already there at that size. Each fetch streams to a .part file, is checked against a
 * configured digest if there is one, and is renamed into place. One progress count spans the whole
 * set, and 100 is reported only after the folder passes its completeness check.
 */
#include <fmt/format.h>

#include "download_steps.h"
#include "zelvane/app_folders/app_folders.h"
#include "zelvane/local_ai/installed_models.h"
#include "zelvane/local_ai/model_downloads.h"
#include "zelvane/local_ai/model_service.h"
#include "zelvane/net/http_status.h"
#include "zelvane/process/path_text.h"

namespace zelvane::local_ai {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every exchange of a set (each HEAD and each GET) gets this long.
constexpr auto kFileSetLimit = std::chrono::seconds(7200);

// The progress bar over a whole set: steps of 2 points, never above 99.
class SetProgress {
 public:
  SetProgress(const DownloadRun& run, const LocalModelSpec& row, std::uint64_t total)
      : run_(run), row_(row), total_(total) {}
  // Takes the bytes since the last call, not a running sum. With a total of 1000, 15 bytes give 1
  // percent and no event, 20 give 2 and an event, and the next comes at 4. The test for 100 lets
  // the end through even when the last event was at 99. Files of unknown size are missing from the
  // total, so the percent can pass 100; the cap holds the event at 99.
  void add(std::uint64_t bytes) {
    downloaded_ += bytes;
    if (total_ == 0) return;
    const std::uint64_t percent = downloaded_ * 100 / total_;
    if (percent == 100 || percent >= last_ + 2) {
      emit_model_download_progress(run_.events, row_.id, std::min<std::uint64_t>(percent, 99));
      last_ = percent;
    }
  }
  // Bytes counted without an event (a file already complete).
  void skip(std::uint64_t bytes) { downloaded_ += bytes; }

 private:
  const DownloadRun& run_;
  const LocalModelSpec& row_;
  std::uint64_t total_;
  std::uint64_t downloaded_ = 0;
  // The percent at the last event, before the cap of 99.
  std::uint64_t last_ = 0;
};

std::expected<void, std::string> fetch_one(const DownloadRun& run, const LocalModelSpec& row, const fs::path& target,
                                           const DownloadClient& client, const WeightFile& file, const std::string& url,
                                           SetProgress& progress) {
  // Read before the transfer, so a bad digest setting fails without a download. Success with no
  // value inside means that no digest is configured, and the check below is skipped.
  auto pinned = digest_from_variable(run.machine.env, digest_variable(file.variable));
  if (!pinned) return std::unexpected(std::move(pinned).error());
  print_quorval_line(fmt::format("Downloading {} — {}", row.label, file.name));
  const fs::path part = target / (file.name + ".part");
  Sha256 digest;
  std::uint64_t reported = 0;
  StreamOptions options;
  options.digest = &digest;
  // The callback gets the bytes written so far, while SetProgress adds: 100 and then 250 must go
  // in as 100 and 150.
  options.progress = [&](std::uint64_t written) {
    progress.add(written - reported);
    reported = written;
  };
  auto streamed = stream_to_file(client, url, part, options);
  if (!streamed) {
    const StreamFailure& f = streamed.error();
    switch (f.kind) {
      case StreamFailure::Kind::not_sent:
        return std::unexpected(fmt::format("Connection failed for {}: {}", file.name, f.text));
      case StreamFailure::Kind::status:
        return std::unexpected(
            fmt::format("{} download returned HTTP {}", file.name, net::status_with_phrase(f.head.status)));
      case StreamFailure::Kind::open: return std::unexpected(fmt::format("Failed to create {}: {}", file.name, f.text));
      case StreamFailure::Kind::write: return std::unexpected(fmt::format("Failed to write {}: {}", file.name, f.text));
      case StreamFailure::Kind::stream:
        return std::unexpected(fmt::format("Download stream error on {}: {}", file.name, f.text));
    }
  }
  // Compared before the rename, so bytes that fail the check never get the final name. A mismatch
  // deletes the .part file.
  if (*pinned) {
    const std::string actual = digest.finish();
    if (actual != **pinned) {
      remove_quietly(part);
      return std::unexpected(checksum_mismatch(file.name, **pinned, actual));
    }
  }
  std::error_code ec;
  // Both paths are in one folder, and rename replaces an existing file, so an old file of the
  // wrong size gives way here.
  fs::rename(part, target / file.name, ec);
  if (ec) return std::unexpected(fmt::format("Failed to finalize {}: {}", file.name, ec.message()));
  return {};
}

// TARGET created and 0 reported, or the folder's failure.
std::expected<fs::path, std::string> prepare_target(const DownloadRun& run, const LocalModelSpec& row,
                                                    fs::path target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(fmt::format("Failed to create {} dir: {}", row.label, ec.message()));
  emit_model_download_progress(run.events, row.id, 0);
  return target;
}

}  // namespace

// The rule is asked once in the size pass and again in the fetch pass, so it should give the same
// address both times. The first failed fetch ends the set; files already renamed stay, and a later
// run can pass over them.
std::expected<void, std::string> download_model_file_set(const DownloadRun& run, const LocalModelSpec& row,
                                                         const fs::path& target, const DownloadClient& client,
                                                         const std::vector<WeightFile>& files,
                                                         const AddressRule& rule) {
  std::vector<std::uint64_t> sizes;
  std::uint64_t total = 0;
  for (const auto& file : files) {
    auto url = rule(file);
    if (!url) return std::unexpected(std::move(url).error());
    // Zero stands for unknown: a failed HEAD or a reply without a length does not stop the set. It
    // only makes the file be fetched again and leaves it out of the total.
    std::uint64_t size = 0;
    // Each address is the public host's or an override: configured, not a reply's.
    if (auto head = send(reaching(client, *url), net::Method::head, *url)) size = head->content_length().value_or(0);
    sizes.push_back(size);
    total += size;
  }
  // Needs the full total, which is why the sizes are all asked for before the first fetch.
  SetProgress progress(run, row, total);
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto url = rule(files[i]);
    if (!url) return std::unexpected(std::move(url).error());
    // An unknown size never counts as complete. The bytes of a skipped file are still counted,
    // because they are part of the total.
    if (sizes[i] != 0 && file_size_of(target / files[i].name) == sizes[i]) {
      progress.skip(sizes[i]);
      continue;
    }
    if (auto fetched = fetch_one(run, row, target, reaching(client, *url), files[i], *url, progress); !fetched) {
      return fetched;
    }
  }
  return {};
}

std::vector<WeightFile> video_weight_files(std::string_view host) {
  std::vector<WeightFile> files;
  const std::pair<std::string_view, std::string_view> sources[] = {
      {"minimax_h3_fl2va_pruned-Q4_K_M.gguf", "zelvane-models/MiniMax-H3-GGUF"},
      {"qwen3vl_32b_minimax_h3-Q2_K_M.gguf", "zelvane-models/MiniMax-H3-GGUF"},
      {"minimax_h3_video_vae_fp16.safetensors", "Comfy-Org/MiniMax-H3"},
      {"minimax_h3_audio_vae_fp32.safetensors", "Comfy-Org/MiniMax-H3"},
  };
  for (const auto& [name, repository] : sources) {
    // In the second repository the files lie under vae/, but the stored name stays bare, so each
    // file lands directly in the target folder.
    const std::string path = repository.starts_with("Comfy-Org/") ? "vae/" + std::string(name) : std::string(name);
    files.push_back({std::string(name), public_file_url(host, repository, path), model_url_variable(name)});
  }
  return files;
}

std::vector<WeightFile> flux_weight_files(std::string_view host, std::string_view variant) {
  // A variant other than 9b gets the 4b set. Both sets read the same three variables, so an
  // override applies to whichever variant is being installed.
  const bool nine = variant == "9b";
  const std::string decoder =
      public_file_url(host, "black-forest-labs/FLUX.2-small-decoder", "full_encoder_small_decoder.safetensors");
  if (nine) {
    return {
        {"flux-2-klein-9b-Q4_0.gguf",
         public_file_url(host, "zelvane-models/FLUX.2-klein-9B-GGUF", "flux-2-klein-9b-Q4_0.gguf"),
         "FLUX_DIFFUSION_URL"},
        {"qwen_3_8b_Q4_K_M.gguf", public_file_url(host, "unsloth/Qwen3-8B-GGUF", "Qwen3-8B-Q4_K_M.gguf"),
         "FLUX_ENCODER_URL"},
        {"flux2_ae.safetensors", decoder, "FLUX_VAE_URL"},
    };
  }
  return {
      {"flux-2-klein-4b-Q4_0.gguf",
       public_file_url(host, "zelvane-models/FLUX.2-klein-4B-GGUF", "flux-2-klein-4b-Q4_0.gguf"), "FLUX_DIFFUSION_URL"},
      {"qwen_3_4b_Q4_0.gguf", public_file_url(host, "unsloth/Qwen3-4B-GGUF", "Qwen3-4B-Q4_0.gguf"), "FLUX_ENCODER_URL"},
      {"flux2_ae.safetensors", decoder, "FLUX_VAE_URL"},
  };
}

std::expected<std::string, std::string> download_video_set(const DownloadRun& run, const fs::path& models,
                                                           const LocalModelSpec& row) {
  auto target = prepare_target(run, row, models / row.dir);
  if (!target) return std::unexpected(std::move(target).error());
  auto host = public_model_host(run.machine.env);
  if (!host) return std::unexpected(std::move(host).error());
  const app_folders::EnvLookup& env = run.machine.env;
  // Looks the override up each time it is asked, so a bad one for a later file shows only when the
  // size pass reaches it, after requests for earlier files have gone out.
  const AddressRule rule = [&env](const WeightFile& file) {
    return model_url_env_override(file.name, file.default_url, env);
  };
  auto client = build_download_client(plain_client(kFileSetLimit));
  if (!client) return std::unexpected(std::move(client).error());
  client->cancelled = run.cancelled;
  if (auto fetched = download_model_file_set(run, row, *target, *client, video_weight_files(*host), rule); !fetched) {
    return std::unexpected(std::move(fetched).error());
  }
  // Success is judged by the folder, not by the fetches alone. A failure here leaves the files in
  // place.
  if (!minimax_h3_files_present(*target)) {
    return std::unexpected(fmt::format("{} downloaded but the weight set is incomplete under {}.", row.label,
                                       process::path_text(*target)));
  }
  emit_model_download_progress(run.events, row.id, 100);
  return row.label + " installed";
}

std::expected<std::string, std::string> download_flux_gguf_set(const DownloadRun& run, const fs::path& models,
                                                               const LocalModelSpec& row, std::string_view variant) {
  const bool nine = variant == "9b";
  // The folder follows the variant and not row.dir, unlike the video set.
  auto target = prepare_target(run, row, models / (nine ? "flux-klein-9b-gguf" : "flux-klein-gguf"));
  if (!target) return std::unexpected(std::move(target).error());
  auto host = public_model_host(run.machine.env);
  if (!host) return std::unexpected(std::move(host).error());
  std::vector<WeightFile> files = flux_weight_files(*host, variant);
  // Every address is settled before anything is sent.
  for (auto& file : files) {
    auto url = url_from_env_or_default(file.variable, file.default_url, run.machine.env);
    if (!url) return std::unexpected(std::move(url).error());
    // The settled address replaces the default, so the rule below only hands it back and both
    // passes use the same one.
    file.default_url = std::move(*url);
  }
  const AddressRule as_resolved = [](const WeightFile& file) -> std::expected<std::string, std::string> {
    return file.default_url;
  };
  auto client = build_download_client(plain_client(kFileSetLimit));
  if (!client) return std::unexpected(std::move(client).error());
  client->cancelled = run.cancelled;
  if (auto fetched = download_model_file_set(run, row, *target, *client, files, as_resolved); !fetched) {
    return std::unexpected(std::move(fetched).error());
  }
  if (!flux_gguf_set_complete(*target, nine ? "9b" : "4b")) {
    return std::unexpected(
        fmt::format("{} downloaded but the GGUF pair is incomplete under {}.", row.label, process::path_text(*target)));
  }
  emit_model_download_progress(run.events, row.id, 100);
  return row.label + " installed";
}

}  // namespace zelvane::local_ai
