// zelvane-dev invoke [OPTIONS] NAME [FILE]
// Routes one command through the application core as the window would.
//
//   FILE | -          the invoke payload (JSON); left out with --bytes; neither: {}
//   --startup         run the start-up first (tool environment, setup hook,
//                     local services up to registration; no window, watchdog or
//                     server threads) on HOME and XDG_*
//   --no-state        route as before the state is registered
//   --bytes FILE      send FILE's octets as a bytes payload
//   --header N:V      add a request header (raw octets; repeatable)
//   --out FILE        write the answer's body to FILE; the line is "bytes N"
//   --wait S          wait at most S seconds (default 600) for the run's
//                     background jobs; then "wait timed out" on stderr, exit 3
//   --events PATH     write each event as {"event":NAME,"payload":VALUE}
//   --resources DIR   the application's resource folder (scripts such as stems.py)
//   --cancel-audio-after MS
//                     MS ms after the start (or at the first audio job that
//                     registers after that) call cancel_audio_ml_job for each
//                     running audio job; each call is written to --events as
//                     the pseudo-event "cancel" {"jobId","answer"}
//
// Without --startup a fresh AppState (default settings) is registered at once.
// The last line of standard output is the answer: JSON as the command wrote it
// (exit 0), {"byteLength":N} for raw bytes, or the rejection text (exit 1).
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "verbs.h"
#include "zelvane/desktop/app_state.h"
#include "zelvane/desktop/audio_ml.h"
#include "zelvane/desktop/command_router.h"
#include "zelvane/desktop/startup.h"
#include "zelvane/project_model/json_text.h"

namespace zelvane::dev {
namespace {

constexpr const char* kUsage =
    "usage: zelvane-dev invoke [--startup] [--no-state] [--bytes FILE] [--header NAME:VALUE]... [--out FILE] "
    "[--wait S] [--events PATH] [--resources DIR] [--cancel-audio-after MS] NAME [FILE|-]\n";

class HeadlessShell final : public desktop::StartupShell {
 public:
  desktop::CommandRouter& router() override { return router_; }

 private:
  desktop::CommandRouter router_;
};

struct Options {
  bool startup = false;
  bool no_state = false;
  std::optional<std::string> bytes_file;
  std::map<std::string, std::string> headers;
  std::optional<std::string> out_file;
  double wait_seconds = 600;
  std::optional<std::string> events_file;
  std::optional<std::string> resources_dir;
  std::optional<std::chrono::milliseconds> cancel_audio_after;
  std::string name;
  std::optional<std::string> payload_file;
};

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

std::optional<Options> parse(std::span<const std::string_view> args) {
  Options o;
  std::size_t i = 0;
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
    } else if (opt == "--no-state") {
      o.no_state = true;
    } else if (opt == "--bytes" && value(v)) {
      o.bytes_file = std::string(v);
    } else if (opt == "--header" && value(v)) {
      const auto colon = v.find(':');
      if (colon == std::string_view::npos || colon == 0) return std::nullopt;
      o.headers[std::string(v.substr(0, colon))] = std::string(v.substr(colon + 1));
    } else if (opt == "--out" && value(v)) {
      o.out_file = std::string(v);
    } else if (opt == "--wait" && value(v)) {
      try {
        std::size_t used = 0;
        o.wait_seconds = std::stod(std::string(v), &used);
        if (used != v.size() || !(o.wait_seconds >= 0) || !std::isfinite(o.wait_seconds)) return std::nullopt;
      } catch (...) {
        return std::nullopt;
      }
    } else if (opt == "--events" && value(v)) {
      o.events_file = std::string(v);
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
  if (i >= args.size()) return std::nullopt;
  o.name = std::string(args[i++]);
  if (i < args.size()) o.payload_file = std::string(args[i++]);
  if (i != args.size() || (o.bytes_file && o.payload_file) || (o.startup && o.no_state)) return std::nullopt;
  return o;
}

// Writes event lines to the --events file from any thread.
class EventLog {
 public:
  explicit EventLog(std::FILE* file) : file_(file) {}
  void write(std::string_view event, std::string_view payload_json) {
    if (file_ == nullptr) return;
    std::string line = "{\"event\":";
    project_model::append_json_string(line, event);
    line += ",\"payload\":";
    line += payload_json;
    line += "}\n";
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
class AudioCanceller {
 public:
  AudioCanceller(desktop::CommandRouter& router, std::shared_ptr<desktop::AppState> state,
                 std::chrono::milliseconds after, EventLog& log)
      : router_(router), state_(std::move(state)), log_(log) {
    state_->audio_ml_jobs.set_observer([this](const std::string& id) {
      {
        std::lock_guard lock(mutex_);
        if (!armed_ || fired_) return;
        fired_ = true;
      }
      cancel(id);
    });
    timer_ = std::thread([this, after] {
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(lock, after, [this] { return stopped_; })) return;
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
    timer_.join();
    state_->audio_ml_jobs.set_observer(nullptr);
  }
  AudioCanceller(const AudioCanceller&) = delete;
  AudioCanceller& operator=(const AudioCanceller&) = delete;

 private:
  void cancel(const std::string& id) {
    std::string payload = "{\"jobId\":";
    project_model::append_json_string(payload, id);
    const auto answer = router_.call("cancel_audio_ml_job", project_model::JsonValue{{"jobId", id}});
    payload += ",\"answer\":";
    payload += answer.ok() ? answer.text : "null";
    payload += "}";
    log_.write("cancel", payload);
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

bool write_body(const std::string& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  return static_cast<bool>(out.flush());
}

int invoke(std::span<const std::string_view> args) {
  const auto parsed = parse(args);
  if (!parsed) return usage();
  const Options& o = *parsed;

  desktop::CommandPayload payload = desktop::JsonPayload();
  std::string text, error;
  if (o.bytes_file) {
    if (!read_input(*o.bytes_file, text, error)) {
      std::printf("%s\n", error.c_str());
      return 1;
    }
    payload = desktop::RawBody{std::vector<std::uint8_t>(text.begin(), text.end())};
  } else if (o.payload_file) {
    if (!read_input(*o.payload_file, text, error)) {
      std::printf("%s\n", error.c_str());
      return 1;
    }
    // The payload stays text: each argument is read from it by the command itself.
    auto json = desktop::JsonPayload::from_text(std::move(text));
    if (!json) {
      std::printf("invalid invoke payload: %s\n", json.error().c_str());
      return 1;
    }
    payload = std::move(*json);
  }

  std::FILE* events = nullptr;
  if (o.events_file) {
    events = std::fopen(o.events_file->c_str(), "wb");
    if (events == nullptr) {
      std::printf("cannot write %s\n", o.events_file->c_str());
      return 1;
    }
  }
  if (o.resources_dir) desktop::set_resources_dir_override(std::filesystem::path(*o.resources_dir));
  int code = 0;
  {
    EventLog log(events);
    HeadlessShell shell;
    auto& router = shell.router();
    if (events != nullptr) {
      router.events().set_sink(
          [&log](std::string_view event, std::string_view payload_json) { log.write(event, payload_json); });
    }
    if (o.startup) {
      if (auto started = desktop::run_headless_startup(shell); !started) {
        std::printf("%s\n", started.error().c_str());
        if (events != nullptr) std::fclose(events);
        return 1;
      }
    } else if (!o.no_state) {
      router.manage(std::make_shared<desktop::AppState>());
    }

    std::optional<AudioCanceller> canceller;
    if (o.cancel_audio_after) {
      if (auto state = router.managed_state()) canceller.emplace(router, std::move(state), *o.cancel_audio_after, log);
    }
    const auto answer = router.call(desktop::CommandMessage{o.name, std::move(payload), o.headers});
    if (answer.kind == desktop::AnswerKind::rejected) {
      std::printf("%s\n", answer.text.c_str());
      code = 1;
    } else if (o.out_file) {
      const bool bytes = answer.kind == desktop::AnswerKind::bytes;
      const char* data = bytes ? reinterpret_cast<const char*>(answer.bytes.data()) : answer.text.data();
      const std::size_t size = bytes ? answer.bytes.size() : answer.text.size();
      if (!write_body(*o.out_file, data, size)) {
        std::printf("cannot write %s\n", o.out_file->c_str());
        code = 1;
      } else {
        std::printf("bytes %zu\n", size);
      }
    } else if (answer.kind == desktop::AnswerKind::bytes) {
      std::printf("{\"byteLength\":%zu}\n", answer.bytes.size());
    } else {
      std::printf("%s\n", answer.text.c_str());
    }
    std::fflush(stdout);

    const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(o.wait_seconds));
    const bool settled = router.wait_for_background(limit);
    canceller.reset();
    if (!settled) {
      std::fputs("wait timed out\n", stderr);
      std::fflush(stderr);
      if (events != nullptr) std::fflush(events);
      // Jobs still running would hold the router: leave without unwinding them.
      std::_Exit(3);
    }
  }
  if (events != nullptr) std::fclose(events);
  return code;
}

const bool registered = register_verb({"invoke", "[OPTIONS] NAME [FILE|-]", &invoke});

}  // namespace
}  // namespace zelvane::dev
