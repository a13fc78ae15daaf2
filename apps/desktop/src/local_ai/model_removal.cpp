/*
 * Deletes a local model's folder, or the leftovers of earlier downloads, from the models folder.
 * Deleting a model turns the id into a catalogue row, checks the models folder, makes sure no
 * download of that row is running, and removes the row's directory. The path is built from the row
 * and not from the text of the id, so an unknown id is refused before any path exists. Both
 * commands go through models_folder first, because the removals below it trust the path they are
 * given.
 */
#include "zelvane/desktop/local_ai/model_removal.h"

#include <system_error>

#include "download_steps.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/project_model/json_text.h"

namespace zelvane::desktop::local_ai {
namespace {

namespace fs = std::filesystem;

// Metadata with links followed: a dangling link counts as nothing there.
bool metadata_reads(const fs::path& path) {
  // Only the error matters and the status is dropped, so a folder whose metadata cannot be read
  // for lack of access also counts as not there.
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec;
}

// The models folder of the state, or the refusal when it is not an absolute path.
std::expected<fs::path, std::string> models_folder(const AppState& state) {
  // A relative path would be resolved against the process's working directory, and the recursive
  // removal could then hit an unrelated folder.
  if (state.models_dir.empty() || !state.models_dir.is_absolute()) {
    return std::unexpected(std::string(kModelsFolderNotSet));
  }
  return state.models_dir;
}

CommandAnswer text_answer(std::string_view text) {
  std::string out;
  project_model::append_json_string(out, text);
  return CommandAnswer::json(std::move(out));
}

}  // namespace

// A folder that is not there is a success with its own wording, so deleting the same model twice
// gives "removed" and then "was not installed". Only a failed removal is an error.
std::expected<std::string, std::string> remove_local_model(const fs::path& models, const LocalModelSpec& row) {
  const fs::path folder = models / row.dir;
  if (!metadata_reads(folder)) return row.label + " was not installed";
  // remove_all does not follow links: a link in the folder's place goes alone.
  std::error_code ec;
  fs::remove_all(folder, ec);
  // The removal is not atomic: when it fails, part of the folder may already be gone.
  if (ec) return std::unexpected("Failed to delete " + row.label + ": " + ec.message());
  return row.label + " removed";
}

// Best effort: ec keeps the calls from throwing and is not read, so one leftover that cannot be
// removed does not stop the next.
void remove_stale_download_data(const fs::path& models) {
  std::error_code ec;
  fs::remove(models / "quorval-models-v1.tar.zst", ec);
  for (const char* folder : {"tessary_workflow_lfm2", "models"}) {
    const fs::path path = models / folder;
    if (metadata_reads(path)) fs::remove_all(path, ec);
  }
}

CommandAnswer delete_local_model(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto id = codec_arg<std::string>(context, "modelId");
  if (!id) return CommandAnswer::rejected(std::move(id).error());
  auto row = find_local_model(*id, (*state)->machine);
  if (!row) return CommandAnswer::rejected(std::move(row).error());
  auto models = models_folder(**state);
  if (!models) return CommandAnswer::rejected(std::move(models).error());
  // A folder being written by a download is not removed under it.
  auto running = (*state)->model_downloads.find(row->id);
  // Two layers: the outer one says whether the lookup itself worked, the inner one whether a
  // download was found. A failed lookup refuses the deletion too, since a running download could
  // not be ruled out.
  if (!running) return CommandAnswer::rejected(std::move(running).error());
  if (*running) return CommandAnswer::rejected("Failed to delete " + row->label + ": it is being downloaded");
  auto removed = remove_local_model(*models, *row);
  if (!removed) return CommandAnswer::rejected(std::move(removed).error());
  return text_answer(*removed);
}

// Answers null whether or not there was anything to remove; only a state error or an unusable
// models folder rejects it.
CommandAnswer cleanup_stale_download(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto models = models_folder(**state);
  if (!models) return CommandAnswer::rejected(std::move(models).error());
  remove_stale_download_data(*models);
  print_quorval_line("Cleaned up stale download data");
  return CommandAnswer::json("null");
}

}  // namespace zelvane::desktop::local_ai
