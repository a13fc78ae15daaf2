// The browser opener: xdg-open, let go once it has had its chance to fail.

#include <thread>

#include "zelvane/desktop/shell/desktop_shell.h"
#include "zelvane/process/process.h"

namespace zelvane::desktop {
namespace {

class XdgUrlOpener final : public UrlOpener {
 public:
  explicit XdgUrlOpener(std::chrono::milliseconds watch) : watch_(watch) {}

  std::expected<void, std::string> open(const std::string& address) override {
    // Not run_and_capture: that kills the child's group at its end, and with
    // it a browser that xdg-open started in place.
    process::SpawnRequest request;
    request.program = "xdg-open";
    request.args = {address};
    auto child = process::spawn_process(request);
    if (!child) return std::unexpected(std::move(child).error());
    const auto deadline = std::chrono::steady_clock::now() + watch_;
    while (true) {
      auto ended = child->try_wait();
      if (!ended) return std::unexpected(std::move(ended).error());
      if (*ended) {
        if ((*ended)->success()) return {};
        return std::unexpected((*ended)->text());
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    child->release();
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
