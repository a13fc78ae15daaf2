// zelvane: the window executable.
//
//   zelvane                 opens the window "main" on the page "index.html"
//   zelvane --smoke-test    the same, then the page calls two commands through
//                           the command channel, the lines it reports are
//                           printed ("smoke: resolved JSON" / "smoke: rejected
//                           TEXT") and the program exits 0; 1 without a
//                           report within 30 s
//
// Start-up: the embedded file table's handle, the application context built
// on a thread of its own with an 8 MiB stack (exit 101 when that fails), then
// the GTK main loop; once it runs, the window is created and then the setup
// hook runs on the main thread, before any command of the page is handled.

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "window_shell.h"
#include "zelvane/app_context/app_context.h"
#include "zelvane/desktop/app_state.h"
#include "zelvane/desktop/command_router.h"

namespace {

namespace ac = zelvane::app_context;

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  ac::EmbeddedFileTable table;
  std::optional<std::expected<ac::ApplicationContext, std::string>> result;
};

void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), "app-context");
  job->result = ac::build_app_context(job->table);
  return nullptr;
}

// Runs build_app_context on its own 8 MiB thread and waits for it; a failure
// ends the process with status 101.
ac::ApplicationContext build_context_on_own_thread(ac::EmbeddedFileTable table) {
  ContextJob job{table, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attributes, &build_context, &job);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->has_value()) {
    std::fprintf(stderr, "zelvane: creating the generated application context failed: %s\n",
                 job.result ? job.result->error().c_str() : "the builder thread ended without a context");
    std::exit(101);
  }
  return std::move(**job.result);
}

struct Startup {
  zelvane::desktop::CommandRouter* router;
  zelvane::window::WindowShell* shell;
  int status = 0;
};

// The setup hook, on the main thread once the window exists.
bool setup_app(Startup& startup) {
  // STAND-IN until the start-up entry points (zelvane/desktop/startup.h) land:
  // a fresh AppState with the default configuration, registered at once.
  startup.router->manage(std::make_shared<zelvane::desktop::AppState>());
  return true;
}

gboolean start_in_loop(gpointer data) {
  auto* startup = static_cast<Startup*>(data);
  if (!startup->shell->create_windows()) {
    startup->status = 1;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (!setup_app(*startup)) {
    startup->status = 1;
    gtk_main_quit();
  }
  return G_SOURCE_REMOVE;
}

void usage(std::FILE* to) { std::fprintf(to, "usage: zelvane [--smoke-test]\n"); }

}  // namespace

int main(int argc, char** argv) {
  zelvane::window::ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--smoke-test") {
      options.smoke_test = true;
    } else if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "zelvane: unknown option %s\n", argv[i]);
      usage(stderr);
      return 2;
    }
  }

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr,
                 "zelvane: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset or "
                 "unreachable); for a check without a display run: xvfb-run -a zelvane --smoke-test\n");
    return 1;
  }

  ac::ApplicationContext context = build_context_on_own_thread(ac::embedded_front_end());

  zelvane::desktop::CommandRouter router;
  zelvane::window::WindowShell shell(std::move(context), router, options);
  Startup startup{&router, &shell};
  g_idle_add(&start_in_loop, &startup);
  gtk_main();
  return startup.status != 0 ? startup.status : shell.exit_status();
}
