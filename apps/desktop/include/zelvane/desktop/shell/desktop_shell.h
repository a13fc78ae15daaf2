#pragma once
// What the commands need of the desktop around the window, behind interfaces
// so that tests and zelvane-dev put fakes in their place.
//
//   "reveal_in_folder"        {path}              -> null; "File no longer exists: PATH",
//                                                    "Could not reveal PATH: CAUSE"
//   "confirm_delete_project"  {payload: {title, message}} -> true only for "Delete"
//
// The system opener asks the file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems with the file's URI) and otherwise
// opens the containing folder with the default handler (never a shell). With
// no dialog installed (headless), a confirmation answers false: nothing is
// deleted without a person saying so.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelvane::desktop {

class CommandContext;
struct CommandAnswer;

class FileOpener {
 public:
  virtual ~FileOpener() = default;
  // Shows the file selected in its folder; `file` is absolute.
  [[nodiscard]] virtual std::expected<void, std::string> reveal(const std::filesystem::path& file) = 0;
};

enum class DialogKind { Info, Warning, Error };

struct DialogRequest {
  std::string title;
  std::string message;
  DialogKind kind = DialogKind::Warning;
  std::string confirm_label;
  std::string cancel_label;
};

class MessageDialog {
 public:
  virtual ~MessageDialog() = default;
  // Shows the dialog modally and waits: true when the confirming button was chosen.
  [[nodiscard]] virtual bool ask(const DialogRequest& request) = 0;
};

// Opens an address in the user's default browser (the sign-in flows).
class UrlOpener {
 public:
  // How an opener that open() let go while it still ran ended after all:
  // nothing, or its error text. Told once, on a thread of the opener's, and
  // possibly after the caller has stopped waiting for a browser.
  using LateEnd = std::function<void(std::expected<void, std::string> ended)>;

  virtual ~UrlOpener() = default;
  // Nothing once the browser has been asked; the opener's error text otherwise.
  // `late_end` (may be empty) hears the end of an opener still running when
  // this answers, and nothing otherwise.
  [[nodiscard]] virtual std::expected<void, std::string> open(const std::string& address, LateEnd late_end) = 0;
};

// `xdg-open ADDRESS`, found on PATH and started as a process of its own (no
// shell; it outlives the program), watched for at most `watch`: an exit other
// than 0 fails with its status ("exit code: N", "signal: N"), a spawn that
// fails with the system's text; still running then counts as opened, and its
// exit goes to the late end when it comes (an xdg-open that runs the browser
// in its place ends with the browser).
[[nodiscard]] std::shared_ptr<UrlOpener> system_url_opener(std::chrono::milliseconds watch = std::chrono::seconds(5));

struct DesktopServices {
  std::shared_ptr<FileOpener> opener;
  std::shared_ptr<MessageDialog> dialog;
  std::shared_ptr<UrlOpener> url_opener = system_url_opener();
};

// The D-Bus / default-handler opener described above.
[[nodiscard]] std::shared_ptr<FileOpener> system_file_opener();
// The file opener, the browser opener and no dialog.
[[nodiscard]] DesktopServices default_desktop_services();

CommandAnswer reveal_in_folder(CommandContext& context);
CommandAnswer confirm_delete_project(CommandContext& context);

}  // namespace zelvane::desktop
