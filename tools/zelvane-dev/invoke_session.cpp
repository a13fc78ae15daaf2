/*
 * Builds a headless application core from command-line options, lets a caller run router commands
 * against it and waits out the jobs they start. parse_invoke_options fills InvokeOptions, and
 * InvokeSession::open turns them into a router with sink, fakes and state, then adds the
 * cancellers that need the state. Events pass through one sink to the log and then to the queue
 * canceller, which calls back into the router on the emitting thread. After its command the caller
 * runs wait_for_background, then shut_down_sidecars if servers were launched. The parts borrow one
 * another by reference or raw pointer, so the teardown order matters.
 */
#include "invoke_session.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "zelvane/desktop/export/export_jobs.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/export_jobs/render_queue.h"
#include "zelvane/local_ai/runtime_discovery.h"
#include "zelvane/local_ai/sidecar_process.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::dev {

namespace {

// The payload of the pseudo-event "cancel": the job and the cancel's answer.
std::string cancel_payload(std::string_view job_id, const desktop::CommandAnswer& answer) {
  std::string payload = "{\"jobId\":";
  project_model::append_json_string(payload, job_id);
  payload += ",\"answer\":";
  // The answer's text goes in unquoted, so it has to be JSON already. A failed cancel is logged as
  // null, without its error: job "a" then gives {"jobId":"a","answer":null}.
  payload += answer.ok() ? answer.text : "null";
  payload += "}";
  return payload;
}

}  // namespace

// Owns the router by value, so the router lives exactly as long as shell_. Whatever keeps a
// reference to it must not use it after ~InvokeSession resets the shell.
class InvokeSession::HeadlessShell final : public desktop::StartupShell {
 public:
  desktop::CommandRouter& router() override { return router_; }

 private:
  desktop::CommandRouter router_;
};

// Writes event lines to the --events file from any thread.
class InvokeSession::EventLog {
 public:
  explicit EventLog(std::FILE* file) : file_(file) {}
  // The event name is escaped but the payload is copied as it stands, so callers must pass
  // complete JSON. Without a file this does nothing, which lets the cancellers log
  // unconditionally.
  void write(std::string_view event, std::string_view payload_json) {
    if (file_ == nullptr) return;
    std::string line = "{\"event\":";
    project_model::append_json_string(line, event);
    line += ",\"payload\":";
    line += payload_json;
    line += "}\n";
    // The line is built before the lock and written in one call under it, so lines from several
    // threads never mix. The flush puts each line in the file at once, even if the process later
    // leaves through _Exit.
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
  }

 private:
  std::FILE* file_;
  std::mutex mutex_;
};

// Cancels the running audio jobs once, `after` the start, or the first job
// that registers later when none runs by then.
class InvokeSession::AudioCanceller {
 public:
  AudioCanceller(desktop::CommandRouter& router, std::shared_ptr<desktop::AppState> state,
                 std::chrono::milliseconds after, EventLog& log)
      : router_(router), state_(std::move(state)), log_(log) {
    // Installed before the timer starts, but it does nothing until the timer has set armed_. From
    // then on the first id to arrive sets fired_ and is cancelled; later ids are ignored.
    state_->audio_ml_jobs.set_observer([this](const std::string& id) {
      {
        std::lock_guard lock(mutex_);
        if (!armed_ || fired_) return;
        fired_ = true;
      }
      // Called after mutex_ is released, so that the router call, whatever it sets off, cannot
      // block on this mutex.
      cancel(id);
    });
    timer_ = std::thread([this, after] {
      std::unique_lock lock(mutex_);
      // True means the destructor set stopped_ before the time ran out: the thread ends and
      // cancels nothing.
      if (wake_.wait_for(lock, after, [this] { return stopped_; })) return;
      // mutex_ stays held from this snapshot until armed_ or fired_ is set. An observer call that
      // comes in between waits for the lock and then sees the decision, so a job arriving just
      // after an empty snapshot is not missed.
      const auto ids = state_->audio_ml_jobs.ids();
      if (ids.empty()) {
        armed_ = true;
        return;
      }
      fired_ = true;
      lock.unlock();
      for (const auto& id : ids) cancel(id);
    });
  }
  ~AudioCanceller() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
    // The join also waits for cancels the timer has already begun. Only then is the observer
    // removed, which captures `this` and must not outlive the object.
    timer_.join();
    state_->audio_ml_jobs.set_observer(nullptr);
  }
  AudioCanceller(const AudioCanceller&) = delete;
  AudioCanceller& operator=(const AudioCanceller&) = delete;

 private:
  void cancel(const std::string& id) {
    const auto answer = router_.call("cancel_audio_ml_job", project_model::JsonValue{{"jobId", id}});
    log_.write("cancel", cancel_payload(id, answer));
  }

  desktop::CommandRouter& router_;
  std::shared_ptr<desktop::AppState> state_;
  EventLog& log_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  bool armed_ = false;
  bool fired_ = false;
  std::thread timer_;
};

// Cancels each render-queue job once the events show it has handed the given
// number of frames to the encoder. Runs inside the event sink, on the job's
// thread, after the queue lock was released.
class InvokeSession::QueueCanceller {
 public:
  QueueCanceller(desktop::CommandRouter& router, std::uint64_t frames, EventLog& log)
      : router_(router), frames_(frames), log_(log) {}

  // Takes every event of the sink and keeps only render-queue updates with a string id, status
  // "running" and an unsigned frameIndex of at least frames_. With frames_ = 5, frameIndex 4 is
  // passed over and 5 cancels; a missing, null or negative index is passed over too.
  void seen(std::string_view event, std::string_view payload_json) {
    if (event != export_jobs::kRenderQueueUpdateEvent) return;
    auto view = project_model::parse_json_text(payload_json);
    if (!view || !view->is_object()) return;
    const auto id = view->find("id");
    const auto status = view->find("status");
    const auto index = view->find("frameIndex");
    if (id == view->end() || !id->is_string() || status == view->end() || *status != "running" ||
        index == view->end() || !index->is_number_unsigned() || index->get<std::uint64_t>() < frames_) {
      return;
    }
    const std::string job_id = id->get<std::string>();
    {
      std::lock_guard lock(mutex_);
      // The id is recorded before the cancel is called, and the lock ends with this block. An
      // update emitted during the call can therefore re-enter seen() without a deadlock, and it
      // finds the id already taken.
      if (!cancelled_.insert(job_id).second) return;
    }
    const auto answer = router_.call("cancel_render_job", project_model::JsonValue{{"jobId", job_id}});
    log_.write("cancel", cancel_payload(job_id, answer));
  }

 private:
  desktop::CommandRouter& router_;
  const std::uint64_t frames_;
  EventLog& log_;
  std::mutex mutex_;
  std::set<std::string> cancelled_;
};

// Stand-ins for the desktop's opener and dialog: they report on stderr.
class FakeOpener final : public desktop::FileOpener {
 public:
  std::expected<void, std::string> reveal(const std::filesystem::path& file) override {
    std::fprintf(stderr, "reveal: %s\n", file.c_str());
    std::fflush(stderr);
    return {};
  }
};

class FakeDialog final : public desktop::MessageDialog {
 public:
  explicit FakeDialog(std::string answer) : answer_(std::move(answer)) {}
  bool ask(const desktop::DialogRequest& request) override {
    // The numeric value of request.kind picks the entry, so the table must keep the order and
    // number of the enumerators.
    static constexpr const char* kKinds[] = {"info", "warning", "error"};
    std::string line = "dialog: {\"title\":";
    project_model::append_json_string(line, request.title);
    line += ",\"message\":";
    project_model::append_json_string(line, request.message);
    line += ",\"kind\":";
    project_model::append_json_string(line, kKinds[static_cast<int>(request.kind)]);
    line += ",\"buttons\":[";
    project_model::append_json_string(line, request.confirm_label);
    line += ',';
    project_model::append_json_string(line, request.cancel_label);
    line += "]}\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return answer_ == "delete";
  }

 private:
  std::string answer_;
};

std::optional<InvokeOptions> parse_invoke_options(std::span<const std::string_view> args) {
  InvokeOptions o;
  std::size_t i = 0;
  // Moves i onto the option's value, and the loop's ++i then steps past it. With nothing left it
  // returns false, so the option matches no branch below and ends in the final else, which rejects
  // it. A value that itself starts with "--" is accepted.
  auto value = [&](std::string_view& out) {
    if (i + 1 >= args.size()) return false;
    out = args[++i];
    return true;
  };
  for (; i < args.size() && args[i].starts_with("--"); ++i) {
    const std::string_view opt = args[i];
    std::string_view v;
    if (opt == "--startup") {
      o.startup = true;
    } else if (opt == "--sidecars") {
      o.sidecars = true;
    } else if (opt == "--pause-until" && value(v)) {
      o.pause_until.emplace_back(v);
    } else if (opt == "--no-state") {
      o.no_state = true;
    } else if (opt == "--bytes" && value(v)) {
      o.bytes_file = std::string(v);
    } else if (opt == "--header" && value(v)) {
      // Splits at the first colon only and trims nothing: "a:b:c" is name "a" with value "b:c",
      // and "a:" has an empty value. An empty name is rejected, and a repeated name replaces the
      // earlier value.
      const auto colon = v.find(':');
      if (colon == std::string_view::npos || colon == 0) return std::nullopt;
      o.headers[std::string(v.substr(0, colon))] = std::string(v.substr(colon + 1));
    } else if (opt == "--out" && value(v)) {
      o.out_file = std::string(v);
    } else if (opt == "--wait" && value(v)) {
      try {
        std::size_t used = 0;
        o.wait_seconds = std::stod(std::string(v), &used);
        // stod stops at the first character it can't use, so "5s" gives used = 1 against a size of
        // 2 and is rejected. The negated comparison also catches NaN, and isfinite catches "inf".
        // Text with no number, or one out of range, throws and ends in the catch.
        if (used != v.size() || !(o.wait_seconds >= 0) || !std::isfinite(o.wait_seconds)) return std::nullopt;
      } catch (...) {
        return std::nullopt;
      }
    } else if (opt == "--events" && value(v)) {
      o.events_file = std::string(v);
    } else if (opt == "--dialog-answer" && value(v)) {
      if (v != "delete" && v != "cancel" && v != "close") return std::nullopt;
      o.dialog_answer = std::string(v);
    } else if (opt == "--fake-opener") {
      o.fake_opener = true;
    } else if (opt == "--hold-queue") {
      o.hold_queue = true;
    } else if (opt == "--cancel-after-frames" && value(v)) {
      std::uint64_t frames = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), frames);
      // from_chars reports an empty, signed or overflowing number through ec, while "12x" succeeds
      // with end before the "x"; both tests are needed to accept plain digits only.
      if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
      o.cancel_after_frames = frames;
    } else if (opt == "--resources" && value(v)) {
      o.resources_dir = std::string(v);
    } else if (opt == "--cancel-audio-after" && value(v)) {
      std::uint64_t ms = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), ms);
      if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
      o.cancel_audio_after = std::chrono::milliseconds(ms);
    } else {
      return std::nullopt;
    }
  }
  // Checked after the loop, so the order in which the options were given makes no difference.
  if ((o.startup && o.no_state) || ((o.sidecars || !o.pause_until.empty()) && !o.startup)) return std::nullopt;
  for (; i < args.size(); ++i) o.operands.emplace_back(args[i]);
  return o;
}

desktop::CommandRouter& InvokeSession::router() { return shell_->router(); }

InvokeSession::InvokeSession() : shell_(std::make_unique<HeadlessShell>()) {}

InvokeSession::~InvokeSession() {
  // The audio canceller goes first because its thread and observer use the router inside the
  // shell. log_ and queue_canceller_ are destroyed only after this body, so the sink's raw
  // pointers stay valid while the shell is torn down, and the file is closed once the shell is
  // gone.
  canceller_.reset();
  shell_.reset();
  if (events_ != nullptr) std::fclose(events_);
}

std::expected<std::unique_ptr<InvokeSession>, std::string> InvokeSession::open(const InvokeOptions& o) {
  std::unique_ptr<InvokeSession> session(new InvokeSession());
  if (o.events_file) {
    session->events_ = std::fopen(o.events_file->c_str(), "wb");
    if (session->events_ == nullptr) return std::unexpected("cannot write " + *o.events_file);
  }
  // Created even without an events file, because the cancellers need a log to refer to; its writes
  // then do nothing.
  session->log_ = std::make_unique<EventLog>(session->events_);
  if (o.cancel_after_frames) {
    session->queue_canceller_ =
        std::make_unique<QueueCanceller>(session->router(), *o.cancel_after_frames, *session->log_);
  }
  if (session->events_ != nullptr || session->queue_canceller_) {
    EventLog* log = session->log_.get();
    QueueCanceller* canceller = session->queue_canceller_.get();
    // The event is logged before the canceller sees it, so a "cancel" line comes after the update
    // that caused it.
    session->router().events().set_sink([log, canceller](std::string_view event, std::string_view payload_json) {
      log->write(event, payload_json);
      if (canceller != nullptr) canceller->seen(event, payload_json);
    });
  }
  session->wait_queue_ = !o.hold_queue && !o.no_state;
  if (o.dialog_answer || o.fake_opener) {
    // Starts from the router's current services and replaces only the requested ones, so the
    // others stay as they were. This happens before the start-up, which therefore already runs
    // with the fakes.
    desktop::DesktopServices services = session->router().desktop_services();
    if (o.fake_opener) services.opener = std::make_shared<FakeOpener>();
    if (o.dialog_answer) services.dialog = std::make_shared<FakeDialog>(*o.dialog_answer);
    session->router().set_desktop_services(std::move(services));
  }
  if (o.resources_dir) local_ai::set_resources_dir_override(std::filesystem::path(*o.resources_dir));
  if (o.startup) {
    if (auto started = desktop::run_headless_startup(*session->shell_, !o.hold_queue); !started) {
      return std::unexpected(std::move(started).error());
    }
    // The pause has to be replaced before the sidecars launch, since launch_sidecars returns only
    // when the launch steps that use it are over.
    if (!o.pause_until.empty()) session->pause_until(o.pause_until, o.wait_seconds);
    if (o.sidecars) session->launch_sidecars();
  } else if (!o.no_state) {
    auto state = std::make_shared<desktop::AppState>();
    if (!o.hold_queue) {
      jobs::EventEmitter& events = session->router().events();
      auto started = export_jobs::start_render_queue_dispatcher(
          state->render_queue,
          [&events](const export_jobs::RenderJobView& view) { export_jobs::emit_render_queue_update(events, view); });
      if (!started) return std::unexpected("failed to spawn thread: " + started.error());
    }
    session->router().manage(std::move(state));
  }
  // This and the audio canceller look up the managed state, so they come after its registration.
  // With --no-state there is none, and both options have no effect.
  if (o.cancel_after_frames) session->cancel_direct_exports_after(*o.cancel_after_frames);
  if (o.cancel_audio_after) {
    if (auto state = session->router().managed_state()) {
      session->canceller_ =
          std::make_unique<AudioCanceller>(session->router(), std::move(state), *o.cancel_audio_after, *session->log_);
    }
  }
  return session;
}

void InvokeSession::launch_sidecars() {
  auto state = router().managed_state();
  if (!state) return;
  bool media = false;
  // Media stays off if the config can't be locked. The lock is held for this statement only, so it
  // is free again before the threads start.
  if (auto config = state->config.lock()) media = desktop::media_server_at_launch(**config);
  desktop::StartupShell& shell = *shell_;
  std::thread inference([&shell] { (void)desktop::launch_inference_server(shell); });
  std::thread media_thread;
  if (media) media_thread = std::thread([&shell] { desktop::media_server_thread(shell); });
  // Both threads borrow the shell by reference, so they are joined before returning. The inference
  // launch's result is dropped: a server that fails to start does not make open() fail.
  inference.join();
  if (media_thread.joinable()) media_thread.join();
}

void InvokeSession::pause_until(std::vector<std::string> paths, double seconds) {
  auto state = router().managed_state();
  if (!state) return;
  const auto limit =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  // The requested duration is ignored. Each call sets its own end time, so the limit applies to
  // each pause and not to their sum; the paths are checked every 10 ms, and if all exist already
  // the pause ends at once.
  state->machine.sleep = [paths = std::move(paths), limit](std::chrono::milliseconds) {
    const auto all_there = [&] {
      return std::ranges::all_of(paths, [](const std::string& path) { return std::filesystem::exists(path); });
    };
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!all_there() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
}

void InvokeSession::shut_down_sidecars() {
  desktop::on_exit_requested(*shell_);
  // Running out of time is only reported; the caller goes on as after a normal drain.
  if (!local_ai::wait_for_sidecar_output(std::chrono::seconds(10))) {
    std::fputs("sidecar output did not end\n", stderr);
    std::fflush(stderr);
  }
}

void InvokeSession::wait_for_background(double seconds) {
  const auto limit =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  // One deadline covers both waits. With 10 seconds, if the router's jobs take 4, the render queue
  // has the remaining 6.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool settled = router().wait_for_background(limit);
  if (settled && wait_queue_) {
    if (auto state = router().managed_state()) {
      // A poisoned queue has nothing more to wait for.
      const auto idle = state->render_queue->wait_idle(deadline);
      settled = !idle || *idle;
    }
  }
  // Ends the audio timer on either outcome: one still counting down is dropped, and a cancel in
  // progress is waited for, so its line precedes the "export_poll" lines.
  canceller_.reset();
  if (!settled) {
    std::fputs("wait timed out\n", stderr);
    std::fflush(stderr);
    if (events_ != nullptr) std::fflush(events_);
    // Jobs still running would hold the router: leave without unwinding them.
    std::_Exit(3);
  }
  write_export_polls();
}

// Calls "export_cancel" for each direct export once it has handed `frames`
// frames to the encoder. The runner is wrapped, so the check runs on the job's
// thread right after its snapshot took the frame, before the run next asks
// whether it was cancelled.
void InvokeSession::cancel_direct_exports_after(std::uint64_t frames) {
  const auto state = router().managed_state();
  if (!state) return;
  struct Cancelled {
    std::mutex mutex;
    std::set<std::string> ids;
  };
  // Shared by the hooks of all wrapped runs, so a job is cancelled once even when several runs
  // report frames at the same time.
  auto cancelled = std::make_shared<Cancelled>();
  desktop::CommandRouter* router = &this->router();
  EventLog* log = log_.get();
  // The wrapped runner is stored in the state itself, so a shared_ptr captured here would form a
  // cycle and keep the state alive for good.
  std::weak_ptr<desktop::AppState> weak = state;
  export_jobs::ExportRunner inner = state->export_runner;
  state->export_runner = [=](const project_model::JsonValue& project, const std::optional<std::string>& scene_id,
                             const export_pipeline::ExportConfig& config, const std::string& output_path,
                             const project_model::MediaPathMap& media_paths, const export_jobs::ExportHooks& hooks) {
    export_jobs::ExportHooks wrapped = hooks;
    wrapped.progress = [=, original = hooks.progress](const export_jobs::ExportProgress& event) {
      if (original) original(event);
      // The index counts from zero: with frames = 3, indexes 0 and 1 return and index 2 goes on.
      // Adding to the index rather than subtracting from frames keeps frames = 0 from wrapping
      // around.
      if (event.kind != export_jobs::ExportProgress::Kind::Frame || event.index + 1 < frames) return;
      const auto owner = weak.lock();
      if (!owner) return;
      std::vector<export_jobs::ExportJobHandles> jobs;
      // The handles are copied so that the job table is unlocked again before any snapshot is
      // locked or the router is called.
      if (auto held = owner->export_jobs.lock()) {
        for (const auto& entry : **held) jobs.push_back(entry.second);
      }
      for (const auto& job : jobs) {
        std::string id;
        if (auto snapshot = job.snapshot->lock()) {
          const export_jobs::ExportJobSnapshot& s = **snapshot;
          // Every listed job is tested, not just the one that reported the frame. Here the
          // snapshot's count is compared directly, so with frames = 3 it must have reached 3.
          if (s.status != "running" || s.frame_index < frames) continue;
          id = s.job_id;
        } else {
          continue;
        }
        {
          std::lock_guard lock(cancelled->mutex);
          if (!cancelled->ids.insert(id).second) continue;
        }
        // The snapshot lock ended with the if above and the id set's lock with its block, so the
        // command runs with neither held.
        const auto answer = router->call("export_cancel", project_model::JsonValue{{"jobId", id}});
        log->write("cancel", cancel_payload(id, answer));
      }
    };
    return inner(project, scene_id, config, output_path, media_paths, wrapped);
  };
}

// The pseudo-event "export_poll": the final poll answer of each direct export
// of the run, in id order.
void InvokeSession::write_export_polls() {
  const auto state = router().managed_state();
  if (!state) return;
  std::vector<std::string> ids;
  // Only the ids are taken under the lock; the polls run after it is released. If the table can't
  // be locked, nothing is written.
  if (auto held = state->export_jobs.lock()) {
    for (const auto& entry : **held) ids.push_back(entry.first);
  }
  for (const auto& id : ids) {
    const auto answer = router().call("export_poll", project_model::JsonValue{{"jobId", id}});
    // A poll that fails leaves no line in the log.
    if (answer.ok()) log_->write("export_poll", answer.text);
  }
}

// Replaces an existing file, and size 0 leaves an empty one. A failed open or write sets the
// stream's error state, which persists, so the single test after the flush reports a failure at
// any step.
bool write_body(const std::string& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  return static_cast<bool>(out.flush());
}

}  // namespace zelvane::dev
