// zelvane-dev bridge [OPTIONS]
// The window's two schemes over loopback HTTP, for pages in a browser: the
// embedded interface and the command channel, on 127.0.0.1 at a port the
// system assigns, to pages of its own origin only. Prints
// "bridge http://127.0.0.1:PORT" once it listens, then serves until standard
// input ends; then it stops, waits for the run's background jobs as invoke
// does (--wait S) and exits 0.
//
//   GET  /PATH                   the embedded interface, answered as the
//                                window's page scheme answers (policy header
//                                included)
//   POST /.zelvane/invoke/NAME   one command through the router, as the
//                                window's command scheme delivers it
//                                (command_channel.h): JSON or raw bodies,
//                                x-zelvane-* headers, JSON or bytes answers
//   GET  /.zelvane/events        the core's events as a text/event-stream,
//                                each message {"event":NAME,"payload":VALUE}
//
// Refused with 403: a Host other than 127.0.0.1:PORT, an Origin other than
// the bridge's own, and a POST without an Origin. Synchronous commands run
// one at a time, as on the window's main thread; asynchronous ones answer
// from the runtime. The shell's own operations ("plugin:...") have no window
// here and are rejected. Options are those of invoke that shape the state:
// --startup, --sidecars, --wait, --resources, --dialog-answer, --fake-opener,
// --hold-queue.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include "invoke_session.h"
#include "verbs.h"
#include "zelvane/app_context/embedded_files.h"
#include "zelvane/app_context/page_permissions.h"
#include "zelvane/app_context/page_scheme.h"
#include "zelvane/base/ascii_text.h"
#include "zelvane/desktop/router/command_channel.h"
#include "zelvane/project_model/json_text.h"

namespace zelvane::dev {
namespace {

namespace ac = zelvane::app_context;

constexpr std::string_view kInvokePrefix = "/.zelvane/invoke/";
constexpr std::string_view kEventsPath = "/.zelvane/events";

// The event streams of the connected pages. The emitter's sink queues each
// event for every stream; each stream's provider thread writes its own.
class EventHub {
 public:
  struct Stream {
    std::deque<std::string> pending;
  };

  std::shared_ptr<Stream> subscribe() {
    auto stream = std::make_shared<Stream>();
    std::lock_guard lock(mutex_);
    streams_.push_back(stream);
    return stream;
  }

  void unsubscribe(const std::shared_ptr<Stream>& stream) {
    std::lock_guard lock(mutex_);
    streams_.remove(stream);
  }

  void publish(std::string_view event, std::string_view payload_json) {
    std::string line = "{\"event\":";
    project_model::append_json_string(line, event);
    line += ",\"payload\":";
    line += payload_json;
    line += "}";
    std::string message;
    // One "data:" line per line of the text, so a line break cannot end the message early.
    std::size_t at = 0;
    while (true) {
      const std::size_t end = line.find('\n', at);
      message += "data: ";
      message.append(line, at, end == std::string::npos ? std::string::npos : end - at);
      message += '\n';
      if (end == std::string::npos) break;
      at = end + 1;
    }
    message += '\n';
    {
      std::lock_guard lock(mutex_);
      for (const auto& stream : streams_) stream->pending.push_back(message);
    }
    wake_.notify_all();
  }

  // The next message of `stream`: none once the hub closed. Waits in short
  // steps so a stream whose page went away is noticed by its writer.
  std::optional<std::string> next(const std::shared_ptr<Stream>& stream, std::chrono::milliseconds step) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, step, [&] { return closed_ || !stream->pending.empty(); });
    if (closed_) return std::nullopt;
    if (stream->pending.empty()) return std::string();
    std::string message = std::move(stream->pending.front());
    stream->pending.pop_front();
    return message;
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::list<std::shared_ptr<Stream>> streams_;
  bool closed_ = false;
};

class Bridge {
 public:
  Bridge(desktop::CommandRouter& router, EventHub& hub) : router_(router), hub_(hub) {}

  // Binds 127.0.0.1 at a free port; false when that fails.
  bool bind() {
    // Pages hold a few connections each and one event stream; a short
    // keep-alive lets the server stop soon after its last page.
    server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_.set_keep_alive_timeout(1);
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (auto refusal = refused(req)) {
        res.status = 403;
        res.set_content(*refusal, "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.Post(std::string(kInvokePrefix) + "(.+)",
                 [this](const httplib::Request& req, httplib::Response& res) { invoke(req, res); });
    server_.Get(std::string(kEventsPath), [this](const httplib::Request&, httplib::Response& res) { events(res); });
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { page(req, res); });
    const int port = server_.bind_to_any_port("127.0.0.1");
    if (port <= 0) return false;
    host_ = fmt::format("127.0.0.1:{}", port);
    origin_ = "http://" + host_;
    return true;
  }

  [[nodiscard]] const std::string& origin() const { return origin_; }

  void serve() {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }

  void stop() {
    hub_.close();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::optional<std::string> refused(const httplib::Request& req) const {
    if (req.get_header_value("Host") != host_) return "this bridge answers only " + host_;
    const bool has_origin = req.has_header("Origin");
    if (has_origin && req.get_header_value("Origin") != origin_) return "origin not allowed";
    if (!has_origin && req.method == "POST") return "a command needs the page's origin";
    return std::nullopt;
  }

  void invoke(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    const auto answer = [&] {
      if (name.starts_with(ac::kShellOperationPrefix)) {
        return desktop::CommandAnswer::rejected(
            fmt::format("{} is a shell operation, and the bridge has no window", name));
      }
      std::map<std::string, std::string> headers;
      for (const auto& [key, value] : req.headers) desktop::keep_channel_header(headers, key, value);
      desktop::CommandPayload payload = desktop::JsonPayload();
      if (desktop::is_raw_channel_body(req.get_header_value("Content-Type"))) {
        payload = desktop::RawBody{std::vector<std::uint8_t>(req.body.begin(), req.body.end())};
      } else {
        auto parsed = desktop::channel_json_payload(name, req.body);
        if (!parsed) return std::move(parsed).error();
        payload = std::move(*parsed);
      }
      return route(desktop::CommandMessage(name, std::move(payload), std::move(headers)));
    }();
    const desktop::ChannelAnswerForm form = desktop::channel_answer_form(answer.kind);
    res.status = form.status;
    const std::string type(form.content_type);
    switch (answer.kind) {
      case desktop::AnswerKind::json: res.set_content(answer.text, type); break;
      case desktop::AnswerKind::bytes:
        res.set_content(reinterpret_cast<const char*>(answer.bytes.data()), answer.bytes.size(), type);
        break;
      case desktop::AnswerKind::rejected: res.set_content(desktop::rejection_json(answer.text), type); break;
    }
  }

  // One message through the router: a synchronous command runs to its answer
  // while it holds the "main thread", an asynchronous one is only spawned.
  desktop::CommandAnswer route(desktop::CommandMessage message) {
    auto answered = std::make_shared<std::promise<desktop::CommandAnswer>>();
    auto future = answered->get_future();
    const std::string name = message.name;
    bool handled = false;
    {
      std::lock_guard main_thread(main_thread_);
      handled = router_.invoke(std::move(message),
                               [answered](desktop::CommandAnswer answer) { answered->set_value(std::move(answer)); });
    }
    if (!handled) return desktop::CommandAnswer::rejected(fmt::format("Command {} not found", name));
    return future.get();
  }

  void events(httplib::Response& res) {
    auto stream = hub_.subscribe();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream, opened = false](std::size_t, httplib::DataSink& sink) mutable {
          if (!opened) {
            opened = true;
            constexpr std::string_view kOpen = ": open\n\n";
            return sink.write(kOpen.data(), kOpen.size());
          }
          const auto message = hub_.next(stream, std::chrono::milliseconds(200));
          if (!message) {
            sink.done();
            return true;
          }
          if (message->empty()) return sink.is_writable();
          return sink.write(message->data(), message->size());
        },
        [this, stream](bool) { hub_.unsubscribe(stream); });
  }

  void page(const httplib::Request& req, httplib::Response& res) {
    ac::PageSchemeSettings settings;
    settings.origin = origin_;
    const ac::SchemeAnswer answer = ac::answer_page_request(ac::embedded_front_end(), origin_ + req.target, settings);
    res.status = answer.status;
    std::string type = "application/octet-stream";
    for (const auto& [key, value] : answer.headers) {
      if (base::ascii_iequal(key, "Content-Type")) {
        type = value;
      } else {
        res.set_header(key, value);
      }
    }
    res.set_content(reinterpret_cast<const char*>(answer.body.data()), answer.body.size(), type);
  }

  desktop::CommandRouter& router_;
  EventHub& hub_;
  httplib::Server server_;
  std::string host_;
  std::string origin_;
  std::mutex main_thread_;
  std::thread thread_;
};

int bridge(std::span<const std::string_view> args) {
  auto options = parse_invoke_options(args);
  if (!options || !options->operands.empty() || options->no_state || options->bytes_file || options->out_file ||
      options->events_file || !options->headers.empty() || options->cancel_audio_after ||
      options->cancel_after_frames) {
    std::fputs(
        "usage: zelvane-dev bridge [--startup [--sidecars]] [--wait S] [--resources DIR] "
        "[--dialog-answer delete|cancel|close] [--fake-opener] [--hold-queue]\n",
        stderr);
    return 2;
  }
  auto session = InvokeSession::open(*options);
  if (!session) {
    std::fprintf(stderr, "%s\n", session.error().c_str());
    return 1;
  }
  desktop::CommandRouter& router = (*session)->router();
  EventHub hub;
  Bridge served(router, hub);
  if (!served.bind()) {
    std::fputs("bridge: cannot listen on 127.0.0.1\n", stderr);
    return 1;
  }
  router.events().set_sink(
      [&hub](std::string_view event, std::string_view payload_json) { hub.publish(event, payload_json); });
  served.serve();
  std::printf("bridge %s\n", served.origin().c_str());
  std::fflush(stdout);

  char chunk[256];
  while (std::fread(chunk, 1, sizeof chunk, stdin) > 0) {
  }
  served.stop();
  router.events().set_sink({});
  if (options->sidecars) (*session)->shut_down_sidecars();
  (*session)->wait_for_background(options->wait_seconds);
  return 0;
}

const bool bridge_registered = register_verb(
    {"bridge",
     "[--startup [--sidecars]] [--wait S] [--resources DIR] [--dialog-answer delete|cancel|close] [--fake-opener] "
     "[--hold-queue]",
     &bridge});

}  // namespace
}  // namespace zelvane::dev
