/*
 * Downloads go through download_media_file to an HTTP server on loopback, while a DownloadRoute
 * replaces name lookup, connecting, the target folder and, in one test, the clock. The resolve
 * hook answers from a table of names, and the connect hook notes the address it was asked for
 * before sending the connection to the server. Tests can therefore use public addresses and still
 * talk to this machine. They judge a download by its result or error text, the names looked up,
 * the addresses connected to, the requests the server recorded and the files left in the folder.
 * The extension rule is also tested on its own, without a server.
 */
#include "zelvane/cloud_services/media_download.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "zelvane/base/file_io.h"
#include "zelvane/base/test_support.h"
#include "zelvane/net_test_support/test_server.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::cloud_services {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using base::test::TempDir;
using base::test::write_file;

// The whole file; empty when it cannot be read.
std::string slurp(const fs::path& path) { return base::read_whole_file(path).value_or(std::string()); }

// For literals known to parse: a text that does not parse makes value() throw, which fails the
// test.
net::IpAddress ip(std::string_view text) { return net::IpAddress::parse(text).value(); }

// A folder that does not exist counts as empty, because the fixture's folder hook creates it only
// when called and a refused download may never get that far. The names are sorted since
// directory_iterator gives them in no fixed order.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// A stand-in on loopback reached through public addresses: the test's names
// resolve as the table says, and every connection the guard lets through is
// moved to the stand-in.
class MediaDownloadTest : public testing::Test {
 protected:
  void SetUp() override {
    auto& http = server.http();
    // The pattern also matches /files, which the content type test needs for a last segment of
    // five letters. A type parameter comes back as the reply's Content-Type; without one it is
    // video/mp4.
    http.Get(R"(/file.*)", [this](const httplib::Request& req, httplib::Response& res) {
      server.record(req);
      res.set_content("movie-bytes", req.has_param("type") ? req.get_param_value("type") : "video/mp4");
    });
    // Counts down by redirects, 301 from odd numbers and 307 from even ones, so both kinds are
    // followed in one chain. The last hop gives a relative Location: ../file.mp4 seen from /hop/0
    // is /file.mp4, so the client must resolve it against the current address.
    http.Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      server.record(req);
      const int left = std::stoi(req.matches[1]);
      res.status = left % 2 ? 301 : 307;
      res.set_header("Location", left == 0 ? "../file.mp4" : url(fmt::format("/hop/{}", left - 1)));
    });
    // The target arrives as a query value and is sent back decoded, so a test must percent-encode
    // it.
    http.Get("/redirect", [this](const httplib::Request& req, httplib::Response& res) {
      server.record(req);
      res.status = 302;
      res.set_header("Location", req.get_param_value("to"));
    });
    http.Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      server.record(req);
      res.status = std::stoi(req.matches[1]);
      res.set_content("error page", "text/html");
    });
    // Declares 600,000,000 bytes and sends none: only a refusal at the head
    // can answer "too large".
    http.Get("/declared-huge", [this](const httplib::Request& req, httplib::Response& res) {
      server.record(req);
      res.set_content_provider(600'000'000, "video/mp4",
                               [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
    });
    // A chunked reply carries no Content-Length, so a size limit can only be noticed while the
    // body is read. For /chunked/1001 the provider gives ten pieces of 100 bytes and one of 1
    // byte, then calls done().
    http.Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const std::size_t size = std::stoul(req.matches[1]);
      res.set_chunked_content_provider("video/mp4", [size](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= size) {
          sink.done();
          return true;
        }
        const std::string piece(std::min<std::size_t>(size - offset, 100), 'x');
        sink.write(piece.data(), piece.size());
        return true;
      });
    });
    // Declares 100 bytes but writes 10, then returns false to drop the connection, so the client
    // sees the body end early.
    http.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(100, "video/mp4", [](std::size_t, std::size_t, httplib::DataSink& sink) {
        sink.write("0123456789", 10);
        return false;
      });
    });
    // The one byte gets the reply past its head before it stalls, so the failure is one of reading
    // the body and not of sending the request.
    http.Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("video/mp4", [this](std::size_t, httplib::DataSink& sink) {
        sink.write("x", 1);
        server.stall();
        return false;
      });
    });
    // Started once the handlers are registered, and before a test builds an address, since url()
    // puts server.port() into it.
    server.start();

    route.resolve = [this](const std::string& host,
                           std::uint16_t) -> std::expected<std::vector<net::IpAddress>, std::string> {
      // The lock guards the two lists the hooks append to. Tests read and clear them without it,
      // so they must do that only when no download is running.
      const std::lock_guard lock(mutex);
      // Noted before the lookup, so names that fail to resolve are counted too. An unknown name is
      // an error, while a name with an empty list is a successful answer without addresses; the
      // download reports the two with different messages.
      resolved.push_back(host);
      const auto it = names.find(host);
      if (it == names.end()) return std::unexpected("Name or service not known");
      return it->second;
    };
    // The target is noted before it is swapped, so connected holds the address the download chose
    // and not 127.0.0.1. The port is replaced as well.
    route.connect = [this](const net::Endpoint& target) {
      const std::lock_guard lock(mutex);
      connected.push_back(target.address.text());
      return net::Endpoint{ip("127.0.0.1"), server.port()};
    };
    route.folder = [this]() -> std::expected<fs::path, std::string> {
      fs::create_directories(folder());
      return folder();
    };
  }

  // An IPv6 host has to be passed with its brackets, as in "[2001:db8::5]", because the port
  // follows straight after it.
  [[nodiscard]] std::string url(std::string_view path, std::string_view host = "media.test") const {
    return fmt::format("http://{}:{}{}", host, server.port(), path);
  }
  [[nodiscard]] fs::path folder() const { return temp.path() / "agent"; }

  net::TestServer server;
  TempDir temp;
  std::map<std::string, std::vector<net::IpAddress>> names = {
      {"media.test", {ip("203.0.113.5")}},        {"v6.test", {ip("2001:db8::5")}},
      {"local.test", {ip("127.0.0.1")}},          {"mixed.test", {ip("203.0.113.5"), ip("192.168.1.1")}},
      {"metadata.test", {ip("169.254.169.254")}}, {"empty.test", {}},
  };
  std::mutex mutex;
  std::vector<std::string> resolved;
  std::vector<std::string> connected;
  // A test may replace hooks and limits here after SetUp. GoogleTest builds a new fixture object
  // for each test, so such changes do not carry over.
  DownloadRoute route;
};

TEST_F(MediaDownloadTest, TheGuardRefusesBeforeAnythingIsSent) {
  struct Row {
    std::string url;
    const char* message;
  };
  // The rows keep pointers into this string, so it has to outlive them and must not be changed.
  const std::string local = "Downloads from local network addresses are not allowed";
  const Row rows[] = {
      {"ftp://media.test/a.mp4", "Only http(s) downloads are supported"},
      {"file:///etc/passwd", "Only http(s) downloads are supported"},
      {"not a url", "Invalid download URL"},
      {"http://127.0.0.1/a.mp4", local.c_str()},
      {"http://10.1.2.3/a.mp4", local.c_str()},
      {"http://172.20.0.1/a.mp4", local.c_str()},
      {"http://192.168.1.1/a.mp4", local.c_str()},
      {"http://169.254.1.1/a.mp4", local.c_str()},
      {"http://100.64.0.1/a.mp4", local.c_str()},
      {"http://0.0.0.0/a.mp4", local.c_str()},
      {"http://[::1]/a.mp4", local.c_str()},
      {"http://[fd00::1]/a.mp4", local.c_str()},
      {"http://[fe80::1]/a.mp4", local.c_str()},
      {"http://[::ffff:192.168.1.1]/a.mp4", local.c_str()},
      {"http://0x7f000001/a.mp4", local.c_str()},
      {url("/file.mp4", "local.test"), local.c_str()},
      {url("/file.mp4", "metadata.test"), local.c_str()},
      // One public and one private address: refused as a whole.
      {url("/file.mp4", "mixed.test"), local.c_str()},
      {url("/file.mp4", "nowhere.test"), "Could not resolve download host: Name or service not known"},
      {url("/file.mp4", "empty.test"), "Could not resolve download host"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const auto path = download_media_file(row.url, route);
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error(), row.message);
  }
  // The list of resolved names is not checked here, since a host name has to be looked up before
  // its addresses can be refused.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(connected.empty());
  EXPECT_TRUE(files_in(folder()).empty());
}

TEST_F(MediaDownloadTest, WritesTheBodyToANewPrivateFile) {
  for (const std::string& address : {url("/file.mp4"), url("/file.mp4", "[2001:db8::5]"), url("/file.mp4", "v6.test"),
                                     url("/file.mp4", "172.32.0.1"), url("/file.mp4", "100.128.0.1")}) {
    SCOPED_TRACE(address);
    // Cleared for each address, so that the size check below counts the connections of one
    // download.
    connected.clear();
    const auto path = download_media_file(address, route);
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(path->parent_path(), folder());
    EXPECT_TRUE(path->filename().string().starts_with("download_"));
    EXPECT_EQ(path->extension(), ".mp4");
    EXPECT_EQ(slurp(*path), "movie-bytes");
    // The word struct is needed because stat is also the name of the function called on the next
    // line.
    struct stat st {};
    ASSERT_EQ(::stat(path->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // It connected to the checked address, nowhere else.
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_NE(connected[0], "127.0.0.1");
  }
  // The stand-in saw a plain GET: no header of the program's own.
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  const auto& sent = requests.front();
  EXPECT_EQ(sent.method, "GET");
  // cpp-httplib adds the REMOTE_ and LOCAL_ entries to a request on the server side, so Host is
  // the one header here that really came over the wire.
  for (const auto& [name, value] : sent.headers) {
    EXPECT_TRUE(name == "Host" || name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
                name == "LOCAL_PORT")
        << name;
  }
  // One file per address: a later download did not overwrite an earlier one.
  EXPECT_EQ(files_in(folder()).size(), 5u);
}

TEST_F(MediaDownloadTest, FiveRedirectsAreFollowedEachCheckedAndASixthIsRefused) {
  // /hop/4 leads to 3, 2, 1 and 0 and then to /file.mp4, which makes five redirects and six
  // requests, hence the sixes below.
  const auto path = download_media_file(url("/hop/4"), route);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(slurp(*path), "movie-bytes");
  // Every hop went through the guard's resolution again.
  EXPECT_EQ(std::ranges::count(resolved, "media.test"), 6);
  EXPECT_EQ(connected.size(), 6u);

  // Starting one higher needs a sixth redirect to reach the file. The single file counted
  // afterwards is the one from the first download.
  const auto too_many = download_media_file(url("/hop/5"), route);
  EXPECT_EQ(too_many.error(), "Download request failed: too many redirects");
  EXPECT_EQ(files_in(folder()).size(), 1u);
}

TEST_F(MediaDownloadTest, RedirectsTheGuardRefusesAreNotRequested) {
  // A redirect gets this one message whatever the reason, be it a local address, a name that does
  // not resolve or another scheme. The same targets given as first addresses get messages of their
  // own.
  const std::string refused = "Download request failed: redirect to a local network address is not allowed";
  for (const std::string& target :
       {std::string("http://127.0.0.1/file.mp4"), std::string("http://169.254.169.254/latest/meta-data"),
        url("/file.mp4", "local.test"), url("/file.mp4", "mixed.test"), url("/file.mp4", "nowhere.test"),
        std::string("ftp://media.test/file.mp4"), std::string("file:///etc/passwd"),
        std::string("http://[::ffff:10.0.0.1]/x")}) {
    SCOPED_TRACE(target);
    const auto before = server.requests().size();
    const auto path = download_media_file(url("/redirect?to=" + net::percent_encode(target)), route);
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error(), refused);
    EXPECT_EQ(server.requests().size(), before + 1);  // the redirect only
  }
  EXPECT_TRUE(files_in(folder()).empty());
}

TEST_F(MediaDownloadTest, StatusesSizesAndBrokenBodies) {
  // The limit itself is still allowed: 1000 bytes pass and 1001 are refused. The low-speed limit
  // set next lets the client give up on /silent soon.
  route.size_limit = 1000;
  route.low_speed = net::LowSpeedLimit{1, 1s};
  struct Row {
    std::string path;
    std::string message;  // empty: accepted
  };
  const Row rows[] = {
      {"/status/404", "Download failed: HTTP 404 Not Found"},
      {"/status/304", "Download failed: HTTP 304 Not Modified"},
      {"/status/401", "Download failed: HTTP 401 Unauthorized"},
      {"/status/503", "Download failed: HTTP 503 Service Unavailable"},
      {"/status/500", "Download failed: HTTP 500 Internal Server Error"},
      {"/status/599", "Download failed: HTTP 599 <unknown status code>"},
      {"/status/302", "Download failed: HTTP 302 Found"},  // no Location to follow
      {"/declared-huge", "Download is too large"},
      {"/chunked/1000", ""},
      {"/chunked/1001", "Download is too large"},
      {"/cut", "Failed to read download body: error reading response body for url (" + url("/cut") + ")"},
      {"/silent", "Failed to read download body: error reading response body for url (" + url("/silent") + ")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const auto path = download_media_file(url(row.path), route);
    if (row.message.empty()) {
      ASSERT_TRUE(path.has_value()) << path.error();
      EXPECT_EQ(fs::file_size(*path), 1000u);
      // Removed so that the check for an empty folder holds for the accepted row as well.
      fs::remove(*path);
    } else {
      ASSERT_FALSE(path.has_value());
      EXPECT_EQ(path.error(), row.message);
    }
    // Matters most for /chunked/1001, /cut and /silent, which fail after the body has begun: a
    // partly written file must not stay behind.
    EXPECT_TRUE(files_in(folder()).empty());
  }

  // No reply at all.
  names["refused.test"] = {ip("203.0.113.9")};
  // Port 1 on loopback normally has no listener, so the connection is refused. The error still
  // names the requested address, not the endpoint the hook chose.
  route.connect = [](const net::Endpoint&) { return net::Endpoint{ip("127.0.0.1"), 1}; };
  const auto unsent = download_media_file(url("/file.mp4", "refused.test"), route);
  EXPECT_EQ(unsent.error(),
            "Download request failed: error sending request for url (" + url("/file.mp4", "refused.test") + ")");
}

// The rows settle the rule by example. The query is cut off first, then the text after the last
// slash and the last dot is taken, lowercased and stripped of characters such as "-", so a.b-c
// gives bc. If that leaves nothing or more than four characters, the content type decides, with
// mp4 as the fallback.
TEST(DownloadExtension, FromTheAddressElseTheContentType) {
  struct Row {
    const char* url;
    const char* content_type;
    const char* ext;
  };
  // Some results look odd but follow from that rule. A segment without a dot counts whole, so
  // /clip gives clip, and a bare host gives com. A fragment is not cut off, so a.png#frag gives
  // the too long pngfrag and falls back to mp4. Content types match by case, so IMAGE/PNG is not
  // taken for a PNG.
  const Row rows[] = {
      {"https://h/photo.JPG?size=large", "", "jpg"},
      {"https://h/a/b/clip.mp4", "image/png", "mp4"},
      {"https://h/a.b-c", "", "bc"},
      {"https://h/clip.mpeg4", "video/quicktime", "mp4"},
      {"https://h/clip.mpeg4", "", "mp4"},
      {"https://h/image", "image/webp", "jpg"},
      {"https://h/image", "image/png; charset=binary", "png"},
      {"https://h/image", "application/x-png", "png"},
      {"https://h/image", "image/pjpeg", "jpg"},
      {"https://h/image", "IMAGE/PNG", "mp4"},
      {"https://h/image", "application/octet-stream", "mp4"},
      {"https://h/image", "", "mp4"},
      {"https://h/track", "audio/mpeg", "mp3"},
      {"https://h/movie", "video/webm", "mp4"},
      {"https://h/clip", "image/png", "clip"},
      {"https://h/a.", "audio/wav", "mp3"},
      {"https://h/", "image/gif", "jpg"},
      {"https://cdn.example.com", "", "com"},
      {"https://cdn.example.media", "", "mp4"},
      {"https://h/a.png#frag", "", "mp4"},
      {"https://h/x.webp?a=b/c.jpg", "", "webp"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(download_extension(row.url, row.content_type), row.ext);
  }
}

TEST_F(MediaDownloadTest, TheExtensionByTheRepliesContentType) {
  struct Row {
    const char* query;
    const char* ext;
  };
  // In the first row %3B%20 and %3D decode to a Content-Type of "image/png; charset=x", so the
  // parameter after the semicolon has to be ignored.
  for (const Row row : {Row{"?type=image/png%3B%20charset%3Dx", ".png"}, Row{"?type=audio/mpeg", ".mp3"},
                        Row{"?type=image/webp", ".jpg"}, Row{"?type=application/octet-stream", ".mp4"}}) {
    SCOPED_TRACE(row.query);
    // A last segment of five letters leaves the choice to the content type.
    const auto path = download_media_file(url(std::string("/files") + row.query), route);
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(path->extension().string(), row.ext);
  }
}

TEST_F(MediaDownloadTest, ATakenNameTakesTheNextNanosecond) {
  // This conversion compiles only where system_clock counts in nanoseconds or finer, as in
  // libstdc++.
  const auto instant = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'700'000'000'123'456'789));
  // A clock that stands still makes every download in this part ask for the same name first.
  route.clock = [instant] { return instant; };
  // The folder hook has not run yet, and the link needs a folder to be planted in.
  fs::create_directories(folder());
  // A link planted under the first name is neither followed nor replaced.
  const fs::path outside = temp.path() / "outside.txt";
  write_file(outside, "keep");
  fs::create_symlink(outside, folder() / "download_1700000000123456789.mp4");

  const auto first = download_media_file(url("/file.mp4"), route);
  const auto second = download_media_file(url("/file.mp4"), route);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  // The link holds the name ending in 789, so the first download moves on to 790, and the second
  // finds both taken and gets 791.
  EXPECT_EQ(first->filename(), "download_1700000000123456790.mp4");
  EXPECT_EQ(second->filename(), "download_1700000000123456791.mp4");
  EXPECT_EQ(slurp(outside), "keep");

  // Five seconds before 1970 would give a negative count; the name uses 0 instead.
  route.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(-5)); };
  const auto early = download_media_file(url("/file.mp4"), route);
  ASSERT_TRUE(early.has_value()) << early.error();
  EXPECT_EQ(early->filename(), "download_0.mp4");
}

TEST_F(MediaDownloadTest, AFolderThatCannotBeMadeFailsWithItsReasonAlone) {
  // This error must come back unchanged, without a prefix such as "Download request failed".
  route.folder = [] {
    return std::expected<fs::path, std::string>(std::unexpect, "temporary folder is not private: /x");
  };
  EXPECT_EQ(download_media_file(url("/file.mp4"), route).error(), "temporary folder is not private: /x");
  // Names a folder without creating it, so the failure comes from opening the file in it and
  // carries the system's own text.
  route.folder = [this]() -> std::expected<fs::path, std::string> { return temp.path() / "missing"; };
  EXPECT_EQ(download_media_file(url("/file.mp4"), route).error(), "No such file or directory");
}

}  // namespace
}  // namespace zelvane::cloud_services
