#pragma once
// Removing installed models, and what earlier installations left behind.
//
//   delete_installed_model  ID -> "LABEL removed" | "LABEL was not installed"
//   clean_stale_downloads   -> nothing
//
// delete_installed_model looks the id up in this machine's catalogue first
// (find_local_model's refusal otherwise); while that model downloads
// (a job of the downloads registry under its id) it answers "Failed to delete LABEL: it is being
// downloaded" and touches nothing; otherwise it removes M/ROW.dir whole when
// its metadata reads with links followed; a folder that is absent (or a link
// whose target is) is an answer, not a refusal. A link in the folder's place
// is removed as the link, its target kept. A removal that fails part-way
// answers "Failed to delete LABEL: CAUSE"; what went before stays gone.
//
// clean_stale_downloads removes exactly three entries of M: the file
// quorval-models-v1.tar.zst, and the folders tessary_workflow_lfm2 and models
// when their metadata reads; every failure is ignored. Versioned adapter
// folders (tessary_workflow_lfm2_v6, ...) and the catalogue's folders stay.
// It prints "[quorval] Cleaned up stale download data" and fails only as
// below.
//
// Both refuse with "Models folder is not set" and touch nothing when the
// runtime's models folder is empty or relative (a state registered without
// the start-up): a relative folder would name entries of the working folder.
//
// Either blocks its caller while files go; any thread.

#include <expected>
#include <filesystem>
#include <string>

#include "zelvane/jobs/job_registry.h"
#include "zelvane/local_ai/model_catalogue.h"
#include "zelvane/local_ai/runtime.h"

namespace zelvane::local_ai {

inline constexpr std::string_view kModelsFolderNotSet = "Models folder is not set";

// The answer text of a removal of `row` under `models`, or its failure.
[[nodiscard]] std::expected<std::string, std::string> remove_local_model(const std::filesystem::path& models,
                                                                         const LocalModelSpec& row);
// The three stale entries of `models` removed, failures ignored.
void remove_stale_download_data(const std::filesystem::path& models);

[[nodiscard]] std::expected<std::string, std::string> delete_installed_model(const Runtime& runtime,
                                                                             jobs::JobRegistry<>& downloads,
                                                                             std::string_view id);
[[nodiscard]] std::expected<void, std::string> clean_stale_downloads(const Runtime& runtime);

}  // namespace zelvane::local_ai
