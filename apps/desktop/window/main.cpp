// zelvane: the window executable.
//
//   zelvane                 opens the window "main" on the page "index.html"
//   zelvane --page-check [--screenshot DIR] PATH...
//                           loads each PATH in turn in the window (1280 by
//                           720), prints "page: " + JSON for each once it is
//                           ready and writes DIR/page-K.png; exit 0 when every
//                           page was ready without errors, else 1
//   zelvane --smoke-test    the same, then the page calls two commands through
//                           the command channel and waits for an event that a
//                           third command sends it; the lines it reports are
//                           printed ("smoke: resolved JSON" / "smoke: rejected
//                           TEXT", then "smoke: event NAME PAYLOAD") and the
//                           program exits 0; 1 without a report within 30 s
//
// Start-up: the tool environment, the embedded file table's handle, the
// application context built on a thread of its own with an 8 MiB stack (exit
// 101 when that fails), then the application on GTK and its main loop; once it
// runs, the window is created and then the setup hook runs on the main thread,
// before any command of the page is handled. An application or window that
// cannot be built prints "error while building Zelvane: CAUSE" and exits 101.
// The exit stops the sidecars.

#include <gtk/gtk.h>
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "message_dialog.h"
#include "window_shell.h"
#include "zelvane/app_context/app_context.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/startup.h"
#include "zelvane/jobs/job_thread.h"

namespace {

// The exit status of a program whose context, application or window could not be built.
constexpr int kBuildFailureStatus = 101;
// How long a quit waits for a running export to stop and remove its partial file.
constexpr std::chrono::milliseconds kExportStopWait{30'000};

namespace ac = zelvane::app_context;
namespace desktop = zelvane::desktop;

// What the start-up needs of this window.
class GtkStartupShell final : public desktop::StartupShell {
 public:
  explicit GtkStartupShell(desktop::CommandRouter& router) : router_(router) {}
  desktop::CommandRouter& router() override { return router_; }
  void show_main_window() override {
    if (window_ != nullptr) window_->show_main_window();
  }
  void attach(zelvane::window::WindowShell* window) { window_ = window; }

 private:
  desktop::CommandRouter& router_;
  zelvane::window::WindowShell* window_ = nullptr;
};

// Runs build_app_context on its own 8 MiB thread and waits for it; a failure
// ends the process with status 101.
ac::ApplicationContext build_context_on_own_thread(ac::EmbeddedFileTable table) {
  std::optional<std::expected<ac::ApplicationContext, std::string>> result;
  const auto started = zelvane::jobs::run_with_stack(
      desktop::kContextThreadStack,
      [&] {
        pthread_setname_np(pthread_self(), "app-context");
        result = ac::build_app_context(table);
      },
      true);
  if (!started) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", started.error().c_str());
    std::exit(kBuildFailureStatus);
  }
  if (!result || !result->has_value()) {
    std::fprintf(stderr, "zelvane: creating the generated application context failed: %s\n",
                 result ? result->error().c_str() : "the builder thread ended without a context");
    std::exit(kBuildFailureStatus);
  }
  return std::move(**result);
}

void report_build_failure(const std::string& cause) {
  std::fprintf(stderr, "error while building Zelvane: %s\n", cause.c_str());
}

struct Startup {
  GtkStartupShell* startup_shell;
  zelvane::window::WindowShell* window;
  int status = 0;
};

// Once the loop runs: the window first, then the setup hook on this thread,
// before any command of the page is handled.
gboolean start_in_loop(gpointer data) {
  auto* startup = static_cast<Startup*>(data);
  if (auto created = startup->window->create_windows(); !created) {
    report_build_failure(created.error());
    startup->status = kBuildFailureStatus;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (auto setup = desktop::setup_app(*startup->startup_shell); !setup) {
    std::fprintf(stderr, "zelvane: the setup hook failed: %s\n", setup.error().c_str());
    startup->status = 1;
    gtk_main_quit();
  }
  return G_SOURCE_REMOVE;
}

void usage(std::FILE* to) {
  std::fprintf(to, "usage: zelvane [--smoke-test | --page-check [--screenshot DIR] PATH...]\n");
}

}  // namespace

int main(int argc, char** argv) {
  zelvane::window::ShellOptions options;
  bool page_check = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--smoke-test") {
      options.smoke_test = true;
    } else if (arg == "--page-check") {
      page_check = true;
    } else if (arg == "--screenshot" && i + 1 < argc) {
      options.screenshot_dir = argv[++i];
    } else if (page_check && !arg.starts_with("--")) {
      options.page_check.emplace_back(arg);
    } else if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "zelvane: unknown option %s\n", argv[i]);
      usage(stderr);
      return 2;
    }
  }

  const bool misused = (page_check && (options.page_check.empty() || options.smoke_test)) ||
                       (!page_check && !options.screenshot_dir.empty());
  if (misused) {
    std::fprintf(stderr, "zelvane: --page-check takes one path or more, and --screenshot goes with it\n");
    usage(stderr);
    return 2;
  }

  desktop::publish_tool_environment();

  ac::ApplicationContext context = build_context_on_own_thread(ac::embedded_front_end());

  if (!gtk_init_check(&argc, &argv)) {
    report_build_failure(
        "no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset or unreachable); for a check "
        "without a display run: xvfb-run -a zelvane --smoke-test");
    return kBuildFailureStatus;
  }

  desktop::CommandRouter router;
  const auto dialog = zelvane::window::gtk_message_dialog();
  router.set_desktop_services({desktop::system_file_opener(), dialog});
  GtkStartupShell startup_shell(router);
  options.on_window_destroyed = [&startup_shell] { desktop::on_window_destroyed(startup_shell); };
  // Closing while an export runs asks first; the export then stops for the
  // exit and runs again at the next start.
  options.may_close = [&startup_shell, dialog] {
    return desktop::confirm_window_close(startup_shell, *dialog, kExportStopWait);
  };
  zelvane::window::WindowShell shell(std::move(context), router, options);
  startup_shell.attach(&shell);
  Startup startup{&startup_shell, &shell};
  g_idle_add(&start_in_loop, &startup);
  gtk_main();
  desktop::on_exit_requested(startup_shell);
  startup_shell.attach(nullptr);
  return startup.status != 0 ? startup.status : shell.exit_status();
}
