#include "zelvane/desktop/audio/audio_ml_jobs.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "zelvane/desktop/router/background_jobs.h"
#include "zelvane/desktop/shell/app_folders.h"
#include "zelvane/project_model/json_text.h"

namespace zelvane::desktop {

std::uint64_t next_job_millis() {
  static std::atomic<std::uint64_t> last{0};
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  const auto now = static_cast<std::uint64_t>(ms);
  std::uint64_t prev = last.load(std::memory_order_relaxed);
  std::uint64_t next = 0;
  do {
    next = std::max(now, prev + 1);
  } while (!last.compare_exchange_weak(prev, next, std::memory_order_relaxed));
  return next;
}

std::string make_job_id(std::string_view prefix) {
  return std::string(prefix) + "-" + std::to_string(next_job_millis());
}

AudioJobRegistry::AudioJobRegistry() : jobs_(std::string(kAudioJobsPoisoned)) {}

std::expected<void, std::string> AudioJobRegistry::register_job(const std::string& id, CancelFlag flag) {
  {
    auto jobs = jobs_.lock();
    if (!jobs) return std::unexpected(std::move(jobs).error());
    (**jobs).insert_or_assign(id, std::move(flag));
  }
  Observer observer;
  {
    std::lock_guard lock(observer_mutex_);
    observer = observer_;
  }
  if (observer) observer(id);
  return {};
}

void AudioJobRegistry::unregister_job(const std::string& id) {
  if (auto jobs = jobs_.lock()) (**jobs).erase(id);
}

std::expected<bool, std::string> AudioJobRegistry::cancel(const std::string& id) {
  auto jobs = jobs_.lock();
  if (!jobs) return std::unexpected(std::move(jobs).error());
  const auto it = (**jobs).find(id);
  if (it == (**jobs).end()) return false;
  it->second->store(true, std::memory_order_release);
  return true;
}

std::vector<std::string> AudioJobRegistry::ids() {
  std::vector<std::string> out;
  if (auto jobs = jobs_.lock()) {
    for (const auto& [id, flag] : **jobs) out.push_back(id);
  }
  return out;
}

void AudioJobRegistry::set_observer(Observer observer) {
  std::lock_guard lock(observer_mutex_);
  observer_ = std::move(observer);
}

void emit_audio_event(EventEmitter& events, std::string_view event, std::string_view payload_json) {
  events.emit(event, payload_json);
}

void forward_progress_lines(EventEmitter& events, const std::string& job_id, const std::string& kind, int fd) {
  std::string pending;
  char buf[8192];
  bool ended = false;
  auto send = [&](std::string_view line) {
    std::string payload = R"({"jobId":)";
    project_model::append_json_string(payload, job_id);
    payload += R"(,"kind":)";
    project_model::append_json_string(payload, kind);
    payload += R"(,"log":)";
    project_model::append_json_string(payload, line);
    payload += '}';
    events.emit(kAudioProgressEvent, payload);
  };
  while (!ended) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = true;
      if (got < 0) break;
    } else {
      pending.append(buf, static_cast<std::size_t>(got));
    }
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string_view line(pending.data() + start, nl - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!is_valid_utf8(line)) {
        ::close(fd);
        return;
      }
      send(line);
    }
    pending.erase(0, start);
    if (ended && !pending.empty()) {
      if (is_valid_utf8(pending)) send(pending);
    }
  }
  ::close(fd);
}

void start_progress_forwarder(EventEmitter& events, BackgroundJobs& jobs, std::string job_id, std::string kind,
                              int fd) {
  std::thread([&events, ticket = jobs.begin(), job_id = std::move(job_id), kind = std::move(kind), fd]() mutable {
    forward_progress_lines(events, job_id, kind, fd);
  }).detach();
}

}  // namespace zelvane::desktop
