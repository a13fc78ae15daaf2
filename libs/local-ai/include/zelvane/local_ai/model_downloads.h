#pragma once
// Downloading and installing the on-device models: a catalogue row
// (download_catalogue_model) or the whole on-device AI (download_on_device_ai),
// each a job of the downloads registry.
//
//   download_local_model_archive(ROW), by the row's install method
//   (install_method_of, one table):
//     flux_klein_4b, flux_klein_9b  -> download_flux_gguf_set ("4b", "9b")
//     minimax_h3_video              -> download_video_set
//     any other row                 -> download_model_archive:
//        address: ROW.url_env (https) with its _SHA256 variable ("VAR must be
//        a SHA-256 digest of 64 hexadecimal digits" when it is set to anything
//        else), else the model service's signed address with its "sha256"
//        member (one that is no digest pins nothing); the address https
//        (download_support.h); MODELS/ARCHIVE streamed and hashed; a pin
//        checked ("Checksum mismatch for ARCHIVE: expected sha256 X, got Y.
//        Nothing was installed."), no pin printed as "[quorval] WARNING: no
//        pinned checksum for ARCHIVE (sha256 Y)"; unpacked into MODELS/ROW.dir
//        (archive_extract.h, links only in a runtime), deleted; then the
//        installed check.
//   download_model_file_set  loose weight files into one folder, one progress
//        bar (HEAD sizes first), files of the announced size kept, each via
//        NAME.part renamed into place
//   download_base_models     the Gemma files and the tokenizer into their
//        folders: address from the service (probed when signed) or the public
//        host, resumed from NAME.partial, three attempts of three tries each
//   install_on_device_ai     runtime, engine, base models, Python
//        dependencies, legacy adapters, final tests
//
// Clients (build_download_client, model_download_client): one that cannot be
// built ends its worker with "Failed to build HTTP client: " + libcurl's
// cause, before its first request. Built are the archive's signed-address and
// archive clients, a file set's client (for FLUX once its addresses are
// settled), the base models' client, a signed address's probe client (its text
// in the row's "Failed to download on-device AI models (NAME): E") and the
// legacy adapters' client (the adapters skipped with its text).
//
// Progress: "local-model-download:progress" (and "flux-download:progress"
// for flux_klein_4b) from 0 to 100 for a catalogue row; "download:phase" and
// "download:progress" for the installation. Every wait goes through
// Machine::sleep. Console lines go to standard output with "[quorval] ".
//
// Each worker runs on the calling thread (a command's task) until it ends.
// download_catalogue_model runs its row's as a job of the downloads registry
// under the row's id: a second download of that row meanwhile is refused
// ("LABEL is already being downloaded"), and so is the removal of it
// (model_removal.h); setting the job's flag stops its streams and the call
// fails with "LABEL download cancelled". download_on_device_ai does the same
// under the id "on_device_ai" with the label "On-device AI"; its base models
// and adapters stop with the flag too, and the base models are then not tried
// again.

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/jobs/job_registry.h"
#include "zelvane/local_ai/download_support.h"
#include "zelvane/local_ai/machine.h"
#include "zelvane/local_ai/model_catalogue.h"
#include "zelvane/local_ai/runtime.h"

namespace zelvane::jobs {
class EventEmitter;
}  // namespace zelvane::jobs

namespace zelvane::local_ai {

// Where a download reports, what it asks of the machine, and what stops it:
// its streams poll `cancelled` (none: never stopped).
struct DownloadRun {
  const jobs::EventEmitter& events;
  const Machine& machine;
  std::function<bool()> cancelled{};
};

// One loose weight file: its name in the target folder, its default address
// and the variable that overrides it (whose _SHA256 sibling pins its digest).
struct WeightFile {
  std::string name;
  std::string default_url;
  std::string variable;
};
// The address to use for a file, or the override's refusal.
using AddressRule = std::function<std::expected<std::string, std::string>(const WeightFile& file)>;

// Messages: "Connection failed for NAME: E", "NAME download returned HTTP S",
// "Failed to create NAME: E", "Failed to write NAME: E", "Download stream error
// on NAME: E", "Failed to finalize NAME: E", a checksum mismatch, the rule's.
[[nodiscard]] std::expected<void, std::string> download_model_file_set(
    const DownloadRun& run, const LocalModelSpec& row, const std::filesystem::path& target,
    const DownloadClient& client, const std::vector<WeightFile>& files, const AddressRule& rule);

// The four weight files of the video model, with their default addresses.
[[nodiscard]] std::vector<WeightFile> video_weight_files(std::string_view host);
// The three files of a FLUX set ("9b", else the 4B set).
[[nodiscard]] std::vector<WeightFile> flux_weight_files(std::string_view host, std::string_view variant);

[[nodiscard]] std::expected<std::string, std::string> download_video_set(const DownloadRun& run,
                                                                         const std::filesystem::path& models,
                                                                         const LocalModelSpec& row);
[[nodiscard]] std::expected<std::string, std::string> download_flux_gguf_set(const DownloadRun& run,
                                                                             const std::filesystem::path& models,
                                                                             const LocalModelSpec& row,
                                                                             std::string_view variant);
// How a row is installed: its archive unpacked, or loose weight files.
enum class InstallMethod { archive, flux_file_set, video_file_set };
struct InstallChoice {
  std::string_view id;
  InstallMethod method;
  std::string_view variant;  // of a FLUX set: "4b" or "9b"
};
// The rows that are not installed from their archive; every other row is.
[[nodiscard]] std::span<const InstallChoice> install_choices();
[[nodiscard]] InstallChoice install_method_of(std::string_view id);

// The archive method (above), its messages in the order the steps run.
[[nodiscard]] std::expected<std::string, std::string> download_model_archive(const DownloadRun& run,
                                                                             const std::filesystem::path& models,
                                                                             const LocalModelSpec& row);
// The row by its install method; the worker's answer text ("LABEL installed").
[[nodiscard]] std::expected<std::string, std::string> download_local_model_archive(const DownloadRun& run,
                                                                                   const std::filesystem::path& models,
                                                                                   const LocalModelSpec& row);

// One base-model file: its name, the object key at the model service, its
// share of the progress bar, its public fallback path (empty: none) and
// whether it lives in the tokenizer folder rather than the GGUF folder.
struct BaseModelFile {
  std::string_view name;
  std::string_view key;
  double weight;
  std::string_view fallback_path;
  bool tokenizer;
};
// The rows in download order: the model, its projector, the LoRA, then
// tokenizer.json and tokenizer_config.json (weight 0, no fallback).
[[nodiscard]] std::span<const BaseModelFile> base_model_files();
// P(x) = min(5 + floor(85 x / 4221), 90).
[[nodiscard]] std::uint64_t base_model_percent(double weight_done);

[[nodiscard]] std::expected<void, std::string> download_base_models(const DownloadRun& run,
                                                                    const std::filesystem::path& models);

[[nodiscard]] std::expected<std::string, std::string> install_on_device_ai(const DownloadRun& run,
                                                                           const std::filesystem::path& models);

inline constexpr std::string_view kOnDeviceAiJob = "on_device_ai";

// The row of this machine's catalogue with this id, downloaded as a job of
// `downloads` (above). An id this machine does not offer (find_local_model's
// refusal), or one whose download runs already, sends no event and creates
// nothing. The registry's poisoned message when its lock is poisoned.
[[nodiscard]] std::expected<std::string, std::string> download_catalogue_model(const Runtime& runtime,
                                                                               jobs::JobRegistry<>& downloads,
                                                                               const jobs::EventEmitter& events,
                                                                               std::string_view id);
// install_on_device_ai as the job kOnDeviceAiJob of `downloads`.
[[nodiscard]] std::expected<std::string, std::string> download_on_device_ai(const Runtime& runtime,
                                                                            jobs::JobRegistry<>& downloads,
                                                                            const jobs::EventEmitter& events);

}  // namespace zelvane::local_ai
