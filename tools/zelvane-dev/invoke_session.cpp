#include "invoke_session.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "zelvane/desktop/app_state.h"
#include "zelvane/project_model/json_text.h"

namespace zelvane::dev {

class InvokeSession::HeadlessShell final : public desktop::StartupShell {
 public:
  desktop::CommandRouter& router() override { return router_; }

 private:
  desktop::CommandRouter router_;
};

std::optional<InvokeOptions> parse_invoke_options(std::span<const std::string_view> args) {
  InvokeOptions o;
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
    } else {
      return std::nullopt;
    }
  }
  if (o.startup && o.no_state) return std::nullopt;
  for (; i < args.size(); ++i) o.operands.emplace_back(args[i]);
  return o;
}

desktop::CommandRouter& InvokeSession::router() { return shell_->router(); }

InvokeSession::InvokeSession() : shell_(std::make_unique<HeadlessShell>()) {}

InvokeSession::~InvokeSession() {
  shell_.reset();
  if (events_ != nullptr) std::fclose(events_);
}

std::expected<std::unique_ptr<InvokeSession>, std::string> InvokeSession::open(const InvokeOptions& o) {
  std::unique_ptr<InvokeSession> session(new InvokeSession());
  if (o.events_file) {
    session->events_ = std::fopen(o.events_file->c_str(), "wb");
    if (session->events_ == nullptr) return std::unexpected("cannot write " + *o.events_file);
    std::FILE* events = session->events_;
    session->router().events().set_sink([events](std::string_view event, std::string_view payload_json) {
      std::string line = "{\"event\":";
      project_model::append_json_string(line, event);
      line += ",\"payload\":";
      line += payload_json;
      line += "}\n";
      std::fwrite(line.data(), 1, line.size(), events);
      std::fflush(events);
    });
  }
  if (o.startup) {
    if (auto started = desktop::run_headless_startup(*session->shell_); !started) {
      return std::unexpected(std::move(started).error());
    }
  } else if (!o.no_state) {
    session->router().manage(std::make_shared<desktop::AppState>());
  }
  return session;
}

void InvokeSession::wait_for_background(double seconds) {
  const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  if (!router().wait_for_background(limit)) {
    std::fputs("wait timed out\n", stderr);
    std::fflush(stderr);
    if (events_ != nullptr) std::fflush(events_);
    // Jobs still running would hold the router: leave without unwinding them.
    std::_Exit(3);
  }
}

bool write_body(const std::string& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  return static_cast<bool>(out.flush());
}

}  // namespace zelvane::dev
