// Folder reveal and the deletion question, over the desktop's opener and dialog.

#include "zelvane/desktop/shell/desktop_shell.h"

#include <gio/gio.h>

#include <system_error>

#include <fmt/format.h>

#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/record_args.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::desktop {

namespace {

struct ConfirmDeletePayload {
  std::string title;
  std::string message;
};

}  // namespace
}  // namespace zelvane::desktop

namespace zelvane::project_model {
namespace {
constexpr Field<desktop::ConfirmDeletePayload> kConfirmFields[] = {
    field<&desktop::ConfirmDeletePayload::title>("title", Presence::Required),
    field<&desktop::ConfirmDeletePayload::message>("message", Presence::Required),
};
constexpr RecordDesc<desktop::ConfirmDeletePayload> kConfirmDesc{"ConfirmDeletePayload", kConfirmFields};
}  // namespace
ZELVANE_RECORD_CODEC(desktop::ConfirmDeletePayload, kConfirmDesc)
}  // namespace zelvane::project_model

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;

// Frees the error and sets the pointer back to null, so the same variable can go into the next
// GLib call, which expects a null one.
std::string take_error(GError*& error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// Asks the file manager on the session bus to show the file itself, and falls back to opening its
// folder. Both ways block the calling thread.
class SystemFileOpener final : public FileOpener {
 public:
  std::expected<void, std::string> reveal(const fs::path& file) override {
    GError* error = nullptr;
    // GLib turns only absolute paths into URIs, which is why reveal_in_folder makes the path
    // absolute first.
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
    if (uri == nullptr) return std::unexpected(take_error(error));
    std::string dbus_failure;
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error); bus != nullptr) {
      const gchar* uris[] = {uri, nullptr};
      // The ^as format reads a C array up to its null entry, hence the nullptr at the end of uris.
      // The call waits at most 5000 milliseconds for a reply.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
          "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
      g_object_unref(bus);
      if (reply != nullptr) {
        g_variant_unref(reply);
        g_free(uri);
        return {};
      }
    }
    // Reached when either the connection or the call failed, with error set by whichever it was.
    // Taking it here also clears it for the calls below.
    dbus_failure = take_error(error);
    g_free(uri);
    // No file manager on the bus: open the containing folder with its default handler.
    gchar* folder = g_filename_to_uri(file.parent_path().c_str(), nullptr, &error);
    if (folder == nullptr) return std::unexpected(take_error(error));
    const gboolean opened = g_app_info_launch_default_for_uri(folder, nullptr, &error);
    g_free(folder);
    // Gives both reasons, as the first one explains why the folder was tried at all.
    if (!opened) return std::unexpected(fmt::format("{}; {}", dbus_failure, take_error(error)));
    return {};
  }
};

}  // namespace

std::shared_ptr<FileOpener> system_file_opener() { return std::make_shared<SystemFileOpener>(); }

// Comes without a dialog, so confirm_delete_project answers false until one is supplied.
DesktopServices default_desktop_services() { return DesktopServices{system_file_opener(), nullptr}; }

// Checks the path before asking the opener, so a file deleted in the meantime gets a clear message
// instead of a file manager error. Success carries no data and answers JSON null.
CommandAnswer reveal_in_folder(CommandContext& context) {
  auto path = codec_arg<std::string>(context, "path");
  if (!path) return CommandAnswer::rejected(std::move(path).error());
  std::error_code ec;
  const auto status = fs::status(*path, ec);
  // A folder is refused with the same message as a missing file; only something inside a folder
  // can be revealed.
  if (ec || !fs::exists(status) || fs::is_directory(status)) {
    return CommandAnswer::rejected("File no longer exists: " + *path);
  }
  // A relative path is resolved against the process's current directory.
  const fs::path absolute = fs::absolute(*path, ec);
  if (ec) return CommandAnswer::rejected(fmt::format("Could not reveal {}: {}", *path, ec.message()));
  const auto& opener = context.desktop().opener;
  if (!opener) return CommandAnswer::rejected(fmt::format("Could not reveal {}: no file opener", *path));
  if (auto shown = opener->reveal(absolute); !shown) {
    return CommandAnswer::rejected(fmt::format("Could not reveal {}: {}", *path, shown.error()));
  }
  return CommandAnswer::json("null");
}

// Only puts the question and returns the answer as JSON true or false; nothing is deleted here.
CommandAnswer confirm_delete_project(CommandContext& context) {
  auto payload = codec_arg<ConfirmDeletePayload>(context, "payload");
  if (!payload) return CommandAnswer::rejected(std::move(payload).error());
  const auto& dialog = context.desktop().dialog;
  // A missing dialog counts as a refusal, so a deletion is never reported as confirmed without the
  // user having been asked.
  const bool confirmed =
      dialog && dialog->ask(DialogRequest{payload->title, payload->message, DialogKind::Warning, "Delete", "Cancel"});
  return CommandAnswer::json(confirmed ? "true" : "false");
}

}  // namespace zelvane::desktop
