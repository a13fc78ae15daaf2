#pragma once
// What the invoke verbs share: their options and one headless run of the
// application core (the router, the state or the start-up, the events file,
// the wait for background jobs).
//
//   --startup         run the start-up first (tool environment, setup hook,
//                     local services up to registration; no window, watchdog or
//                     server threads) on HOME and XDG_*
//   --sidecars        with --startup: then run the two server threads' launch
//                     steps (the media server's only when local narration or
//                     image generation is on) and wait until each has stored
//                     its child or given up (no model preload); after the
//                     command and its jobs, shut down as the window does (the
//                     exit flag, stop_all_sidecars), let the servers' output
//                     drain, and only then print the answer
//   --pause-until PATH
//                     with --startup (repeatable): each pause of the runtime
//                     (the inference server's launch check) lasts until every
//                     PATH exists (at most --wait S) instead of its own time,
//                     so that a test judges a fake server by what it did, not
//                     by how fast the machine ran it
//   --no-state        route as before the state is registered
//   --bytes FILE      send FILE's octets as a bytes payload (invoke only)
//   --header N:V      add a request header (raw octets; repeatable)
//   --out FILE        write the answer's body to FILE (invoke only)
//   --wait S          wait at most S seconds (default 600) for the run's
//                     background jobs; then "wait timed out" on stderr, exit 3
//   --events PATH     write each event as {"event":NAME,"payload":VALUE}
//   --resources DIR   the application's resource folder (scripts such as stems.py)
//   --cancel-audio-after MS
//                     MS ms after the start (or at the first audio job that
//                     registers after that) call cancel_audio_ml_job for each
//                     running audio job; each call is written to --events as
//                     the pseudo-event "cancel" {"jobId","answer"}
//   --dialog-answer delete|cancel|close
//                     a fake message dialog: prints "dialog: " and the compact
//                     JSON {"title","message","kind","buttons"} on stderr and
//                     answers as told (true only for delete)
//   --fake-opener     a fake file opener: prints "reveal: " and the absolute
//                     path on stderr
//   --hold-queue      no render-queue dispatcher: queued jobs stay queued and
//                     are not waited for
//   --cancel-after-frames N
//                     once a running render-queue job has handed N frames to
//                     the encoder, call cancel_render_job for it (once per
//                     job); each call is written to --events as the
//                     pseudo-event "cancel" {"jobId","answer"}
//
// Unless --hold-queue, the render queue's dispatcher runs (started by the
// setup hook with --startup) and the wait covers every job it runs until none
// is queued or running, restored ones included; --wait S bounds the whole wait.
// Without --startup a fresh AppState (default settings) is registered at once.

#include <chrono>
#include <cstdio>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/startup.h"

namespace zelvane::dev {

struct InvokeOptions {
  bool startup = false;
  bool sidecars = false;
  bool no_state = false;
  std::optional<std::string> bytes_file;
  std::map<std::string, std::string> headers;
  std::optional<std::string> out_file;
  double wait_seconds = 600;
  std::optional<std::string> events_file;
  std::optional<std::string> resources_dir;
  std::optional<std::chrono::milliseconds> cancel_audio_after;
  std::optional<std::string> dialog_answer;  // "delete", "cancel" or "close"
  bool fake_opener = false;
  bool hold_queue = false;
  std::optional<std::uint64_t> cancel_after_frames;
  std::vector<std::string> pause_until;
  std::vector<std::string> operands;  // what follows the options
};

// The options up to the first argument that is not one, then the operands;
// none for an unknown or incomplete option, --startup with --no-state, or
// --sidecars or --pause-until without --startup.
[[nodiscard]] std::optional<InvokeOptions> parse_invoke_options(std::span<const std::string_view> args);

class InvokeSession {
 public:
  // Opens the events file and starts up or registers the state; the message
  // to print on failure.
  [[nodiscard]] static std::expected<std::unique_ptr<InvokeSession>, std::string> open(const InvokeOptions& options);
  ~InvokeSession();
  InvokeSession(const InvokeSession&) = delete;
  InvokeSession& operator=(const InvokeSession&) = delete;

  [[nodiscard]] desktop::CommandRouter& router();

  // Waits for the run's background jobs; on time-out prints "wait timed out"
  // and leaves the process with exit code 3 without unwinding them.
  // Then writes the pseudo-event "export_poll" (the final poll answer) of
  // each direct export job of the run.
  void wait_for_background(double seconds);

  // The exit as the window runs it: sets the exit flag, stops the servers in
  // slot order and waits (at most 10 s) until their echoed output has ended.
  void shut_down_sidecars();

 private:
  class HeadlessShell;
  class EventLog;
  class AudioCanceller;
  class QueueCanceller;
  InvokeSession();
  void launch_sidecars();
  void pause_until(std::vector<std::string> paths, double seconds);
  void write_export_polls();
  void cancel_direct_exports_after(std::uint64_t frames);
  std::FILE* events_ = nullptr;  // outlives the shell, whose sink writes it
  std::unique_ptr<EventLog> log_;
  std::unique_ptr<HeadlessShell> shell_;
  std::unique_ptr<AudioCanceller> canceller_;
  std::unique_ptr<QueueCanceller> queue_canceller_;
  bool wait_queue_ = true;
};

[[nodiscard]] bool write_body(const std::string& path, const char* data, std::size_t size);

}  // namespace zelvane::dev
