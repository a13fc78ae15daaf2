#pragma once
// The one kind of HTTP stand-in for tests (target zelvane::net-test-support):
// cpp-httplib servers on 127.0.0.1 at a port the system assigns, standing in
// for a local sidecar or a remote service, and a raw one for replies no
// library would send.
//
//   TestServer server;
//   server.http().Get("/health", [](const httplib::Request&, httplib::Response& res) { ... });
//   server.start();                     // routes first, then start
//   net::exchange({.url = server.url("/health")});
//
// endless_reply() is a route that streams a body without end.
//
// stall() holds a handler until release() or the server's end, so a test can
// run a time limit out without the server outliving it; record() keeps each
// request a handler saw. Handlers run on the server's own threads; record()
// and requests() may be called from any thread.
//
// ScriptedServer answers every path with what the test scripted for it
// (status, body, a delay before the status, a body cut short, held back
// halfway or repeated without end) and records each request; an unscripted
// path answers 404 {"detail":"not scripted"}.
//
// RawTestServer keeps every request byte for byte as it arrived (request line,
// header lines in their order, body) and answers each with the raw reply its
// script gives (raw_reply() writes a whole one), one request per connection,
// closing each first (its side waits out TIME-WAIT):
//
//   RawTestServer raw([](const std::string& request) {
//     return raw_reply("200 OK", "text/plain", "ok");
//   });
//   EXPECT_EQ(raw.requests()[0], "GET /x HTTP/1.1\r\nHost: 127.0.0.1:...\r\n\r\n");

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

#include <fmt/format.h>

#include "zelvane/net/url.h"

namespace zelvane::net {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as received
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// A handler whose reply never ends: a chunked body of `piece` over and over
// until the client hangs up, for a server that streams past any limit.
inline httplib::Server::Handler endless_reply(std::string content_type, std::string piece) {
  return [content_type = std::move(content_type), piece = std::move(piece)](const httplib::Request&,
                                                                            httplib::Response& res) {
    res.set_chunked_content_provider(
        content_type, [piece](std::size_t, httplib::DataSink& sink) { return sink.write(piece.data(), piece.size()); });
  };
}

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

  // `host`: another loopback address (127.0.0.2) stands for a machine elsewhere.
  void start(std::string host = "127.0.0.1") {
    host_ = std::move(host);
    port_ = static_cast<std::uint16_t>(server_.bind_to_any_port(host_));
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::string url(std::string_view path) const {
    return "http://" + host_ + ":" + std::to_string(port_) + std::string(path);
  }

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
  std::string host_ = "127.0.0.1";
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::vector<RecordedRequest> requests_;
};

class RawTestServer {
 public:
  using Script = std::function<std::string(const std::string& request)>;

  explicit RawTestServer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;  // as servers bind
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_, 16);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  RawTestServer(const RawTestServer&) = delete;
  RawTestServer& operator=(const RawTestServer&) = delete;
  ~RawTestServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::string url(std::string_view path) const { return loopback_url(port_, path); }
  [[nodiscard]] std::vector<std::string> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (true) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      std::string request = read_request(connection);
      {
        const std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      const std::string reply = script_(request);
      for (std::size_t sent = 0; sent < reply.size();) {
        const ssize_t n = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(connection, SHUT_WR);
      char drain[256];
      while (::recv(connection, drain, sizeof drain, 0) > 0) {
      }
      ::close(connection);
    }
  }

  // The head up to its blank line, then as many body bytes as Content-Length says.
  static std::string read_request(int connection) {
    std::string data;
    char buffer[4096];
    std::size_t head_end = std::string::npos;
    std::size_t wanted = 0;
    while (true) {
      if (head_end == std::string::npos) {
        head_end = data.find("\r\n\r\n");
        if (head_end != std::string::npos) wanted = head_end + 4 + content_length(data.substr(0, head_end));
      }
      if (head_end != std::string::npos && data.size() >= wanted) return data;
      const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return data;
      data.append(buffer, static_cast<std::size_t>(n));
    }
  }

  static std::size_t content_length(std::string head) {
    std::ranges::transform(head, head.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::size_t at = head.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + 18));
  }

  Script script_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

// One whole HTTP/1.1 reply that closes its connection.
inline std::string raw_reply(std::string_view status, std::string_view content_type, std::string_view body,
                             std::string_view extra_headers = "") {
  return fmt::format("HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n{}Connection: close\r\n\r\n{}", status,
                     content_type, body.size(), extra_headers, body);
}

struct Scripted {
  int status = 200;
  std::string body{};
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};       // before the status line
  std::optional<std::size_t> cut_after{};   // body bytes sent before the connection closes
  std::chrono::milliseconds body_stall{0};  // a pause after half of the body
  bool endless = false;                     // the body repeated without end, chunked
};

class ScriptedServer {
 public:
  ScriptedServer() {
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    server_.http().Get(".*", handler);
    server_.http().Post(".*", handler);
    server_.start();
  }

  [[nodiscard]] std::uint16_t port() const { return server_.port(); }
  [[nodiscard]] std::string url(std::string_view path) const { return server_.url(path); }

  // Every later request to `path` gets `scripted`.
  void reply(const std::string& path, Scripted scripted) { replies(path, {std::move(scripted)}); }
  // The requests to `path` get these in turn, the last one repeated.
  void replies(const std::string& path, std::vector<Scripted> in_turn) {
    const std::lock_guard lock(mutex_);
    scripts_[path] = std::deque<Scripted>(in_turn.begin(), in_turn.end());
  }

  [[nodiscard]] std::vector<RecordedRequest> requests() const { return server_.requests(); }
  // The requests to one path, in order.
  [[nodiscard]] std::vector<RecordedRequest> requests(std::string_view path) const {
    std::vector<RecordedRequest> out;
    for (auto& request : server_.requests()) {
      if (request.target == path) out.push_back(request);
    }
    return out;
  }
  [[nodiscard]] std::string last_body(std::string_view path) const {
    const auto seen = requests(path);
    return seen.empty() ? std::string("(no request)") : seen.back().body;
  }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    server_.record(req);
    Scripted scripted{.status = 404, .body = R"({"detail":"not scripted"})"};
    {
      const std::lock_guard lock(mutex_);
      if (auto it = scripts_.find(req.path); it != scripts_.end() && !it->second.empty()) {
        scripted = it->second.front();
        if (it->second.size() > 1) it->second.pop_front();
      }
    }
    if (scripted.delay.count() > 0) server_.stall(scripted.delay);
    res.status = scripted.status;
    if (scripted.endless) {
      endless_reply(scripted.content_type, scripted.body)(req, res);
      return;
    }
    if (!scripted.cut_after && scripted.body_stall.count() == 0) {
      res.set_content(scripted.body, scripted.content_type);
      return;
    }
    auto body = std::make_shared<std::string>(scripted.body);
    res.set_content_provider(body->size(), scripted.content_type,
                             [this, body, scripted](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               const std::size_t half = body->size() / 2;
                               if (scripted.cut_after) {
                                 sink.write(body->data(), std::min(*scripted.cut_after, body->size()));
                                 return false;  // the connection closes short of the declared length
                               }
                               if (offset == 0) {
                                 sink.write(body->data(), half);
                                 server_.stall(scripted.body_stall);
                                 return true;
                               }
                               sink.write(body->data() + offset, body->size() - offset);
                               return true;
                             });
  }

  TestServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<Scripted>, std::less<>> scripts_;
};

}  // namespace zelvane::net
