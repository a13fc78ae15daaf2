// The browser opener: xdg-open, let go once it has had its chance to fail,
// and heard from when it ends after that.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "zelvane/desktop/shell/desktop_shell.h"
#include "zelvane/process/process.h"

namespace zelvane::desktop {
namespace {

std::expected<void, std::string> judged(const std::expected<process::ExitStatus, std::string>& status) {
  if (!status) return std::unexpected(status.error());
  if (!status->success()) return std::unexpected(status->text());
  return {};
}

// The opener's end as its waiting thread saw it, and whether open() had let
// it go by then.
struct OpenerEnd {
  std::mutex mutex;
  std::condition_variable came;
  std::optional<std::expected<void, std::string>> ended;
  bool let_go = false;
};

class XdgUrlOpener final : public UrlOpener {
 public:
  explicit XdgUrlOpener(std::chrono::milliseconds watch) : watch_(watch) {}

  std::expected<void, std::string> open(const std::string& address, LateEnd late_end) override {
    // Not run_and_capture: that kills the child's group at its end, and with
    // it a browser that xdg-open started in place.
    process::SpawnRequest request;
    request.program = "xdg-open";
    request.args = {address};
    auto child = process::spawn_process(request);
    if (!child) return std::unexpected(std::move(child).error());
    // One thread waits for the child, however long it runs; it never kills
    // it, and it reaps it.
    auto end = std::make_shared<OpenerEnd>();
    std::thread([child = std::move(*child), end, late_end = std::move(late_end)]() mutable {
      auto ended = judged(child.wait());
      bool tell = false;
      {
        const std::lock_guard held(end->mutex);
        tell = end->let_go;
        end->ended = ended;
      }
      end->came.notify_all();
      if (tell && late_end) late_end(std::move(ended));
    }).detach();
    std::unique_lock held(end->mutex);
    if (end->came.wait_for(held, watch_, [&] { return end->ended.has_value(); })) return *end->ended;
    end->let_go = true;
    return {};
  }

 private:
  std::chrono::milliseconds watch_;
};

}  // namespace

std::shared_ptr<UrlOpener> system_url_opener(std::chrono::milliseconds watch) {
  return std::make_shared<XdgUrlOpener>(watch);
}

}  // namespace zelvane::desktop
