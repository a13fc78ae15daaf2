// The HTTP stand-ins of the shell tests, on cpp-httplib like every other one.
//
//   zelvane-stand-in services PORT_FILE LOG_FILE [BIND_ADDRESS [PORT]]
//     The remote services of the cloud commands on one port. One line per
//     request goes to LOG_FILE: the method, the target and the headers the
//     tests look at (Authorization, xi-api-key, X-Client, Referer), then the
//     body.
//   zelvane-stand-in models PORT_FILE ROOT
//     The model service and the public model host on 127.0.0.1: ROOT/files/NAME
//     at /files/NAME (GET and HEAD, with its length), ROOT/hf/NAME at any
//     /hf/... path ending in NAME; /proxy/signed-url?key=K and
//     /models/download-url answer {"url", "sha256"} for the file of K's last
//     component (quorval-models-v1.tar.zst for the second) when ROOT/files
//     holds it, else 404.
//
// Either writes the port it listens on to PORT_FILE (renamed into place, so
// that it appears whole) once it accepts connections, and serves until killed.
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <httplib.h>

namespace {

namespace fs = std::filesystem;

// The port listened on, set before the first request is served.
int g_port = 0;

struct Reply {
  int status = 200;
  std::string content_type;
  std::string body;
};

// The bodies as the services word them.
const std::map<std::pair<std::string, std::string>, Reply>& service_replies() {
  static const std::map<std::pair<std::string, std::string>, Reply> replies = {
      {{"POST", "/api/generation/voice/clone"},
       {200, "application/json", R"({"success": true, "data": {"voice_id": "v-1", "title": "Mine"}})"}},
      {{"GET", "/api/music/search"},
       {200, "application/json",
        R"({"data": [{"id": 7, "name": "Rain", "audio": "https://a/7.mp3", "duration": 60}]})"}},
      {{"POST", "/tts/v1/voice"}, {200, "application/json", R"({"audioContent": "SUQzaW53b3JsZA=="})"}},
      {{"GET", "/v1/search"},
       {200, "application/json",
        R"({"photos": [{"src": {"original": "https://p/1.jpg", "medium": "https://p/1m.jpg"}, "width": 6000, )"
        R"("height": 4000}]})"}},
      {{"GET", "/videos/search"},
       {200, "application/json",
        R"({"videos": [{"video_files": [{"quality": "sd", "link": "https://v/sd.mp4"}, {"quality": "hd", )"
        R"("link": "https://v/hd.mp4"}], "image": "https://v/still.jpg", "duration": 7.3, "width": 1920, )"
        R"("height": 1080}]})"}},
      {{"GET", "/api/videos"},
       {200, "application/json",
        R"({"hits": [{"videos": {"medium": {"url": "https://x/m.mp4"}}, "duration": 12, )"
        R"("userImageURL": "https://x/u.jpg"}]})"}},
      {{"GET", "/search/photos"},
       {401, "application/json", R"({"errors": ["OAuth error: The access token is invalid"]})"}},
      {{"GET", "/i.js"},
       {200, "application/json",
        R"({"results": [{"image": "https://img/big.jpg", "thumbnail": "https://img/t.jpg", "width": 1920, )"
        R"("height": 1080}, {"image": "https://img/small.jpg", "width": 640, "height": 480}]})"}},
      {{"POST", "/tts"}, {200, "audio/wav", "RIFF-fal-wav"}},
      {{"GET", "/"},
       {200, "text/html; charset=utf-8", "<html><script>x('/d.js?vqd=4-2937_ab&kl=wt-wt')</script></html>"}},
      {{"GET", "/media/clip.mp4"}, {200, "video/mp4", "stand-in movie bytes"}},
  };
  return replies;
}

// Every reply whole: a Range asked for is not honoured, as by a server
// without range support (httplib would answer 206 on its own).
void whole_replies(const httplib::Request& req) { const_cast<httplib::Request&>(req).ranges.clear(); }

// The target as it came: path and query.
std::string target_of(const httplib::Request& req) { return req.target.empty() ? req.path : req.target; }

void serve_services(httplib::Server& server, const std::string& log_file) {
  static std::mutex log_mutex;
  const auto handler = [log_file](const httplib::Request& req, httplib::Response& res) {
    whole_replies(req);
    std::string seen;
    for (const char* name : {"Authorization", "xi-api-key", "X-Client", "Referer"}) {
      if (!req.has_header(name)) continue;
      const std::string value = req.get_header_value(name);
      if (value.empty()) continue;
      if (!seen.empty()) seen += ' ';
      seen += fmt::format("{}={}", name, value);
    }
    {
      const std::lock_guard lock(log_mutex);
      std::ofstream log(log_file, std::ios::app | std::ios::binary);
      log << req.method << ' ' << target_of(req) << ' ' << seen << ' ' << req.body << '\n';
    }
    const auto& replies = service_replies();
    if (const auto it = replies.find({req.method, req.path}); it != replies.end()) {
      res.status = it->second.status;
      res.set_content(it->second.body, it->second.content_type);
      return;
    }
    if (req.method == "POST" && req.path.starts_with("/v1/text-to-speech/")) {
      res.set_content("ID3-elevenlabs", "audio/mpeg");
      return;
    }
    if (req.path == "/media/redirect-local") {
      res.status = 302;
      res.set_header("Location", fmt::format("http://127.0.0.1:{}/x", g_port));
      res.set_content("", "text/plain");
      return;
    }
    res.status = 404;
    res.set_content("no such stand-in", "text/plain");
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
}

std::optional<std::string> file_bytes(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string sha256_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

std::string last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void serve_models(httplib::Server& server, const fs::path& root) {
  const auto not_found = [](httplib::Response& res) {
    res.status = 404;
    res.set_content("", "application/octet-stream");
  };
  const auto signed_url = [root, not_found](const std::string& name, httplib::Response& res) {
    const auto bytes = file_bytes(root / "files" / name);
    if (!bytes) return not_found(res);
    res.set_content(fmt::format(R"({{"url": "http://127.0.0.1:{}/files/{}?token=t", "sha256": "{}"}})", g_port, name,
                                sha256_hex(*bytes)),
                    "application/json");
  };
  // GET and HEAD alike: httplib answers a HEAD from the GET route, without the body.
  server.Get(".*", [root, not_found, signed_url](const httplib::Request& req, httplib::Response& res) {
    whole_replies(req);
    if (req.path == "/proxy/signed-url") return signed_url(last_component(req.get_param_value("key")), res);
    if (req.path == "/models/download-url") return signed_url("quorval-models-v1.tar.zst", res);
    const char* folder = req.path.starts_with("/files/") ? "files" : req.path.starts_with("/hf/") ? "hf" : nullptr;
    if (folder == nullptr) return not_found(res);
    const auto bytes = file_bytes(root / folder / last_component(req.path));
    if (!bytes) return not_found(res);
    res.set_content(*bytes, "application/octet-stream");
  });
}

bool write_port(const std::string& port_file, int port) {
  const std::string partial = port_file + ".tmp";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << port;
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(partial, port_file, ec);
  return !ec;
}

int usage() {
  std::fputs(
      "usage: zelvane-stand-in services PORT_FILE LOG_FILE [BIND_ADDRESS [PORT]]\n"
      "       zelvane-stand-in models PORT_FILE ROOT\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string mode = argv[1];
  const std::string port_file = argv[2];
  httplib::Server server;
  std::string bind = "127.0.0.1";
  int port = 0;
  if (mode == "services") {
    if (argc > 4) bind = argv[4];
    if (argc > 5) port = std::stoi(argv[5]);
    serve_services(server, argv[3]);
  } else if (mode == "models" && argc == 4) {
    serve_models(server, argv[3]);
  } else {
    return usage();
  }
  if (port == 0) {
    port = server.bind_to_any_port(bind);
  } else if (!server.bind_to_port(bind, port)) {
    port = -1;
  }
  if (port < 0) {
    std::fprintf(stderr, "zelvane-stand-in: cannot listen on %s\n", bind.c_str());
    return 1;
  }
  g_port = port;
  if (!write_port(port_file, port)) {
    std::fprintf(stderr, "zelvane-stand-in: cannot write %s\n", port_file.c_str());
    return 1;
  }
  return server.listen_after_bind() ? 0 : 1;
}
