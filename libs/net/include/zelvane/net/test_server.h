#pragma once
// For tests only (link PkgConfig::HTTPLIB): a cpp-httplib server on
// 127.0.0.1 at a port the system assigns, standing in for a local sidecar or a
// remote service.
//
//   TestServer server;
//   server.http().Get("/health", [](const httplib::Request&, httplib::Response& res) { ... });
//   server.start();                     // routes first, then start
//   net::exchange({.url = server.url("/health")});
//
// stall() holds a handler until release() or the server's end, so a test can
// run a time limit out without the server outliving it; record() keeps each
// request a handler saw. Handlers run on the server's own threads; record()
// and requests() may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "zelvane/net/url.h"

namespace zelvane::net {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as received
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class TestServer {
 public:
  TestServer() = default;
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  ~TestServer() {
    release();
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  [[nodiscard]] httplib::Server& http() { return server_; }

  void start() {
    port_ = static_cast<std::uint16_t>(server_.bind_to_any_port("127.0.0.1"));
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::string url(std::string_view path) const { return loopback_url(port_, path); }

  // Blocks the calling handler until release() or `longest`, whichever comes first.
  void stall(std::chrono::milliseconds longest = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    released_cv_.wait_for(lock, longest, [this] { return released_; });
  }
  void release() {
    {
      const std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
  }

  void record(const httplib::Request& request) {
    RecordedRequest copy{request.method, request.target, {}, request.body};
    for (const auto& [name, value] : request.headers) copy.headers.emplace_back(name, value);
    const std::lock_guard lock(mutex_);
    requests_.push_back(std::move(copy));
  }
  [[nodiscard]] std::vector<RecordedRequest> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  httplib::Server server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::vector<RecordedRequest> requests_;
};

}  // namespace zelvane::net
