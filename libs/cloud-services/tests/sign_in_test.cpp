/*
 * Runs the Google and Apple loopback sign-ins from start to end with a scripted browser, and tests
 * the callback rules, the result page, the random texts and the callback server on their own. A
 * sign-in hands its address to the opener; FakeBrowser reads the port and state from it and
 * requests the scripted targets on that port from its own thread. The waiting sign-in ends with
 * the first callback that decides, with a failure the opener reports late, or when its time is up.
 * The opener is held by a bare pointer, so a FakeBrowser must outlive the sign-in that uses it.
 */
#include "zelvane/cloud_services/sign_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "zelvane/cloud_services/callback_server.h"
#include "zelvane/net/exchange.h"
#include "zelvane/net/url.h"

namespace zelvane::cloud_services {
namespace {

using namespace std::chrono_literals;

// Letters and digits need no percent-encoding, so a random text appears unchanged in an address.
// They also leave out "|", which separates the port from the random part in Apple's state.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The decoded query of an address.
std::map<std::string, std::string> query_of(std::string_view address) {
  std::map<std::string, std::string> out;
  // Kept in a variable because the view below points into it; a view of the temporary would
  // dangle.
  const std::string whole = net::parse_url(address).value().query;
  std::string_view query = whole;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    // A name given twice keeps its last value. A pair without "=" maps its text to itself, because
    // npos + 1 wraps to 0 and substr then returns the whole pair.
    out[net::form_decode(pair.substr(0, eq))] = net::form_decode(pair.substr(eq + 1));
    query = amp == std::string_view::npos ? "" : query.substr(amp + 1);
  }
  return out;
}

// True when nothing listens on the port any more: a connection is refused.
bool port_is_free(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // The result is worked out before close(), which may change errno. Any error other than a
  // refusal counts as not free, so a failed socket() cannot pass for a released port.
  const bool refused =
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
  ::close(fd);
  return refused;
}

// Status 0 means that no reply came; the body then holds the error text of the exchange.
struct Visit {
  int status = 0;
  std::string body;
};

// A browser opener the tests script, handed to a flow as its BrowserOpen.
class TestOpener {
 public:
  using LateEnd = BrowserLateEnd;
  virtual ~TestOpener() = default;
  // An error returned here means that the browser could not be opened. An end that becomes known
  // afterwards goes through late_end, which may be called from another thread, and even before
  // open() returns.
  virtual std::expected<void, std::string> open(const std::string& address, LateEnd late_end) = 0;
};

// Captures the pointer and takes no ownership, so the opener has to live as long as the returned
// function may be called.
BrowserOpen opener_of(TestOpener* opener) {
  return [opener](const std::string& address, BrowserLateEnd late_end) {
    return opener->open(address, std::move(late_end));
  };
}

// Plays the browser: given the opened address, requests the targets its
// script names on the loopback port, in order, on a thread of its own. With a
// late end, it first tells that (an opener let go that ended later).
class FakeBrowser final : public TestOpener {
 public:
  using Script = std::function<std::vector<std::string>(const std::map<std::string, std::string>& query)>;
  // With a failure, open() returns it and starts no thread, so the script is not run and port
  // stays 0. With a late end, open() succeeds and the thread reports that end before its first
  // request.
  explicit FakeBrowser(Script script, std::optional<std::string> failure = std::nullopt,
                       std::optional<std::expected<void, std::string>> late = std::nullopt)
      : script_(std::move(script)), failure_(std::move(failure)), late_(std::move(late)) {}
  // Destroying a std::thread that is still joinable ends the program, so the script has to be
  // waited for, also when a test stops early at a failed ASSERT.
  ~FakeBrowser() override {
    if (thread_.joinable()) thread_.join();
  }

  std::expected<void, std::string> open(const std::string& address, LateEnd late_end) override {
    // Recorded before a failure is returned, so a test can still read the port out of the address.
    opened.push_back(address);
    told = late_end;
    if (failure_) return std::unexpected(*failure_);
    const auto query = query_of(address);
    const std::string redirect =
        query.contains("state") && query.at("state").find('|') != std::string::npos
            ? fmt::format("http://127.0.0.1:{}", query.at("state").substr(0, query.at("state").find('|')))
            : query.at("redirect_uri").substr(0, query.at("redirect_uri").rfind('/'));
    port = static_cast<std::uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
    // A thread is needed because open() has to return before the sign-in can wait for its
    // callback. The script runs here, before the thread starts, since query is a local that is
    // gone once open() returns; the thread owns copies of what it uses.
    thread_ = std::thread([this, redirect, targets = script_(query), late_end] {
      if (late_) late_end(*late_);
      for (const auto& target : targets) {
        const auto reply = net::exchange({.url = redirect + target});
        const std::lock_guard held(mutex_);
        visits_.push_back(reply ? Visit{reply->status, reply->body} : Visit{0, reply.error()});
      }
    });
    return {};
  }

  // Waits for the whole script first, so the list is complete. Call it after the sign-in has
  // returned, as open() assigns the thread it joins.
  std::vector<Visit> visits() {
    if (thread_.joinable()) thread_.join();
    const std::lock_guard held(mutex_);
    return visits_;
  }

  // These three are set by open() without the lock, so read them only after the sign-in has
  // returned.
  std::vector<std::string> opened;
  std::uint16_t port = 0;
  LateEnd told;  // the late end it was given

 private:
  Script script_;
  std::optional<std::string> failure_;
  std::optional<std::expected<void, std::string>> late_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Visit> visits_;
};

const std::string kMismatchPage =
    sign_in_result_page("Sign-in failed", "#ef4444", "Security check failed (state mismatch).");

TEST(CallbackJudge, EachRequestByItsTargetAndState) {
  struct Row {
    const char* target;
    int status;
    const char* body;                  // a page's message, or a plain text
    std::optional<std::string> ended;  // "code/state" or the failure; none: serving goes on
  };
  // The rows also fix which check comes first. The state is compared before an error is believed,
  // and an error wins over a code in the same request. A request with neither code nor error is
  // answered "missing code" and does not end the wait, even without a state. Of two codes the last
  // counts, so code=a&code=4%2F0b+x gives "4/0b x". States compare by case, so s does not match S.
  const Row rows[] = {
      {"/favicon.ico", 404, "not found", std::nullopt},
      {"/callback/", 404, "not found", std::nullopt},
      {"/callback?x=1", 200, "missing code", std::nullopt},
      {"/callback?state=S", 200, "missing code", std::nullopt},
      {"/callback?code=c&state=S", 200, "You're signed in.", "c/S"},
      {"/callback?code=a&code=4%2F0b+x&state=S&scope=email", 200, "You're signed in.", "4/0b x/S"},
      {"/callback?code=c", 200, "Security check failed (state mismatch).", "state mismatch"},
      {"/callback?code=c&state=s", 200, "Security check failed (state mismatch).", "state mismatch"},
      {"/callback?error=access_denied&error_description=User%20cancelled&state=S", 200,
       "Provider returned: access_denied (User cancelled)", "access_denied (User cancelled)"},
      {"/callback?error_description=User+cancelled&error=access_denied&state=S", 200,
       "Provider returned: access_denied", "access_denied"},
      {"/callback?error=x&code=c&state=S", 200, "Provider returned: x", "x"},
      // Forged error callbacks: no state, another state.
      {"/callback?error=access_denied", 200, "Security check failed (state mismatch).", "state mismatch"},
      {"/callback?error=%3Cb%3Egone%3C%2Fb%3E&state=T", 200, "Security check failed (state mismatch).",
       "state mismatch"},
      {"/callback?error=%3Cscript%3Ealert(1)%3C%2Fscript%3E&state=S", 200,
       "Provider returned: <script>alert(1)</script>", "<script>alert(1)</script>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.target);
    const auto reply = judge_callback(row.target, "S");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, row.status);
    // Replies that leave the server waiting are plain text and carry no outcome; the ones that end
    // it are HTML pages.
    if (!row.ended) {
      EXPECT_EQ(reply->body, row.body);
      EXPECT_EQ(reply->content_type, "text/plain");
      EXPECT_FALSE(reply->outcome.has_value());
      continue;
    }
    EXPECT_EQ(reply->content_type, "text/html; charset=utf-8");
    // The signed-in message is the one in the table that begins with "You", so it also picks the
    // heading and the colour expected of the page.
    const bool success = std::string_view(row.body).starts_with("You");
    EXPECT_EQ(reply->body,
              sign_in_result_page(success ? "Signed in" : "Sign-in failed", success ? "#22c55e" : "#ef4444", row.body));
    ASSERT_TRUE(reply->outcome.has_value());
    const auto& outcome = *reply->outcome;
    // The outcome is a result inside an optional: the optional tells whether the wait is over, and
    // the result holds either the code and state or the failure.
    EXPECT_EQ(outcome ? outcome->code + "/" + outcome->state : outcome.error(), *row.ended);
  }
  // A target with a raw space gets no reply at all, not even a 404.
  EXPECT_FALSE(judge_callback("/call back", "S").has_value());
}

TEST(CallbackJudge, ThePageShowsTextAsText) {
  // Heading and message together hold &, <, >, single and double quotes, each of which must come
  // out as an entity. The heading is used twice, in the title and in the h1, so both places are
  // checked.
  const std::string page = sign_in_result_page("A & B", "#ef4444", "Provider returned: <script>x('y')</script>\"");
  EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"));
  EXPECT_NE(page.find("<title>Zelvane \xE2\x80\x93 A &amp; B</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>A &amp; B</h1>"), std::string::npos);
  EXPECT_NE(page.find("<p>Provider returned: &lt;script&gt;x(&#39;y&#39;)&lt;/script&gt;&quot;</p>"),
            std::string::npos);
  EXPECT_EQ(page.find("<script>x"), std::string::npos);
  EXPECT_NE(page.find("background: #ef4444;"), std::string::npos);
  EXPECT_NE(sign_in_result_page("Signed in", "#22c55e", "You're signed in.").find("<p>You&#39;re signed in.</p>"),
            std::string::npos);
}

// A local process that sends its request a byte at a time holds the one
// worker only until its deadline; the browser's callback behind it then decides.
TEST(CallbackServer, AConnectionThatDribblesIsCutAtItsDeadline) {
  const auto port = pick_callback_port();
  ASSERT_TRUE(port.has_value()) << port.error();
  // The 300ms is the time one connection may take to deliver its request.
  auto server = CallbackServer::start(*port, 300ms);
  ASSERT_TRUE(server.has_value()) << server.error();

  const int slow = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(*port);
  // Connected before the browser thread exists, so the slow connection is first in the queue and
  // the browser has to wait behind it.
  ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  bool cut = false;
  std::thread dribbler([&] {
    // There is no blank line to end the headers, so this request never completes and its code
    // "theirs" must not be taken.
    const std::string head = "GET /callback?code=theirs&state=S HTTP/1.1\r\nX-Slow: ";
    // Without MSG_NOSIGNAL, sending to a connection the server has closed would raise SIGPIPE and
    // end the test program.
    if (::send(slow, head.data(), head.size(), MSG_NOSIGNAL) < 0) return;
    // One byte at a time until the server hangs up.
    while (::send(slow, "a", 1, MSG_NOSIGNAL) == 1) {
      pollfd watched{slow, POLLIN, 0};
      // The poll spaces the bytes about 20ms apart, so some 15 are sent within the 300ms, and it
      // also notices the hang-up: recv then returns 0, or -1 after a reset.
      if (::poll(&watched, 1, 20) > 0) {
        char byte = 0;
        if (::recv(slow, &byte, 1, 0) <= 0) break;
      }
    }
    // Reached when a send fails or the server hangs up, but not when the head could not be sent at
    // all.
    cut = true;
  });
  std::optional<Visit> visit;
  std::thread browser([&] {
    const auto reply = net::exchange({.url = fmt::format("http://127.0.0.1:{}/callback?code=ours&state=S", *port)});
    visit = reply ? Visit{reply->status, reply->body} : Visit{0, reply.error()};
  });

  // The 60s is far above the 300ms deadline, so the callback can get through only because the slow
  // connection was cut.
  const auto outcome = (*server)->wait_for_callback("S", 60s);
  // Both threads are joined before visit and cut are read, since neither variable has a lock.
  browser.join();
  dribbler.join();
  ::close(slow);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->code, "ours");
  EXPECT_TRUE(cut);
  ASSERT_TRUE(visit.has_value());
  EXPECT_EQ(visit->status, 200);
  EXPECT_EQ(visit->body, sign_in_result_page("Signed in", "#22c55e", "You're signed in."));
}

TEST(SignInValues, RandomTextsAndTheChallenge) {
  const auto state = random_sign_in_text(32);
  const auto verifier = random_sign_in_text(64);
  ASSERT_TRUE(state.has_value() && verifier.has_value());
  EXPECT_EQ(state->size(), 32u);
  EXPECT_EQ(verifier->size(), 64u);
  EXPECT_EQ(verifier->find_first_not_of(kAlphabet), std::string::npos);
  EXPECT_NE(*random_sign_in_text(32), *state);
  // Every character of the alphabet turns up, none more than chance allows.
  std::map<char, int> seen;
  // 62 * 400 is 24,800 characters, so each one is expected about 400 times with a standard
  // deviation near 20. The bound of 600 is ten deviations away, so chance alone will practically
  // never fail this.
  const std::string many = random_sign_in_text(62 * 400).value();
  for (const char c : many) ++seen[c];
  EXPECT_EQ(seen.size(), 62u);
  for (const auto& [c, n] : seen) EXPECT_LT(n, 600) << c;
  // The example of RFC 7636.
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // A SHA-256 hash is 32 bytes, which is 43 characters in base64url without padding.
  EXPECT_EQ(code_challenge(*verifier).size(), 43u);
}

TEST(GoogleSignIn, TheAddressTheCallbackAndTheAnswer) {
  // The first two requests must not end the sign-in, as a real browser may ask for an icon before
  // the callback arrives. The third carries the state from the opened address and does end it.
  FakeBrowser browser([](const auto& query) {
    return std::vector<std::string>{"/favicon.ico", "/callback",
                                    "/callback?code=4%2F0AbC&scope=email&state=" + query.at("state")};
  });
  const SignInRoute route{.authorize_base = "https://accounts.example", .opener = opener_of(&browser)};
  // The client id has a space and an ampersand to show the encoding, my%20app%26x. With no scope
  // given, the address asks for openid email profile.
  const auto result = google_sign_in_loopback({"my app&x", std::nullopt}, route);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(browser.opened.size(), 1u);
  const std::string redirect = fmt::format("http://127.0.0.1:{}/callback", browser.port);
  ASSERT_TRUE(result->code_verifier.has_value());
  EXPECT_EQ(browser.opened[0],
            fmt::format("https://accounts.example/o/oauth2/v2/auth?client_id=my%20app%26x&redirect_uri=http%3A%2F%2F"
                        "127.0.0.1%3A{}%2Fcallback&response_type=code&scope=openid%20email%20profile&state={}"
                        "&code_challenge={}&code_challenge_method=S256&access_type=offline&prompt=consent",
                        browser.port, result->state, code_challenge(*result->code_verifier)));
  EXPECT_EQ(result->code, "4/0AbC");
  EXPECT_EQ(result->state.size(), 32u);
  EXPECT_EQ(result->redirect_uri, redirect);
  EXPECT_EQ(result->code_verifier->size(), 64u);
  EXPECT_EQ(result->code_verifier->find_first_not_of(kAlphabet), std::string::npos);
  // The code is written with its slash as it is: the JSON text does not escape it.
  EXPECT_EQ(oauth_code_result_json(*result),
            fmt::format(R"({{"code":"4/0AbC","state":"{}","redirect_uri":"{}","code_verifier":"{}"}})", result->state,
                        redirect, *result->code_verifier));
  // Joins the browser's thread, so the replies to all three requests are in the list.
  const auto visits = browser.visits();
  ASSERT_EQ(visits.size(), 3u);
  EXPECT_EQ(visits[0].status, 404);
  EXPECT_EQ(visits[0].body, "not found");
  EXPECT_EQ(visits[1].body, "missing code");
  EXPECT_EQ(visits[2].status, 200);
  EXPECT_EQ(visits[2].body, sign_in_result_page("Signed in", "#22c55e", "You're signed in."));
  EXPECT_TRUE(port_is_free(browser.port));

  // A scope given empty is sent empty.
  FakeBrowser second(
      [](const auto& query) { return std::vector<std::string>{"/callback?code=c&state=" + query.at("state")}; });
  const SignInRoute again{.authorize_base = "https://accounts.example", .opener = opener_of(&second)};
  ASSERT_TRUE(google_sign_in_loopback({"c", ""}, again).has_value());
  EXPECT_NE(second.opened[0].find("&response_type=code&scope=&state="), std::string::npos) << second.opened[0];
}

// Each script makes a single request, and that request ends the sign-in. A wrong or missing state
// is final too: the sign-in fails with "state mismatch" at once and does not go on waiting for a
// better callback.
TEST(GoogleSignIn, ProviderErrorsAndForgedOnes) {
  struct Row {
    const char* name;
    std::function<std::vector<std::string>(const std::map<std::string, std::string>&)> script;
    const char* failure;
  };
  const Row rows[] = {
      {"cancelled",
       [](const auto& q) {
         return std::vector<std::string>{"/callback?error=access_denied&error_description=User%20cancelled&state=" +
                                         q.at("state")};
       },
       "access_denied (User cancelled)"},
      {"another program's error, then nothing",
       [](const auto&) { return std::vector<std::string>{"/callback?error=gotcha"}; }, "state mismatch"},
      {"a code for another state", [](const auto&) { return std::vector<std::string>{"/callback?code=c&state=x"}; },
       "state mismatch"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeBrowser browser(row.script);
    const auto result =
        google_sign_in_loopback({"c", std::nullopt}, {.authorize_base = "https://a", .opener = opener_of(&browser)});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), row.failure);
    EXPECT_EQ(browser.visits().size(), 1u);
  }
}

// The redirect goes to the bridge's address, which says nothing of the loopback port, so the port
// travels in front of the state. The result keeps only the random part of 32 characters, the part
// the callback has to match.
TEST(AppleSignIn, TheStateCarriesThePortAndTheBridgeForwardsItsRandomPart) {
  FakeBrowser bridge([](const auto& query) {
    const std::string state = query.at("state");
    // Drops the port and the bar: from "51234|abc" the callback gets state=abc.
    return std::vector<std::string>{"/callback?code=apple-code&state=" + state.substr(state.find('|') + 1)};
  });
  const SignInRoute route{.authorize_base = "https://apple.example",
                          .bridge = "https://backend.example/auth/apple-bridge",
                          .opener = opener_of(&bridge)};
  const auto result = apple_sign_in_loopback({"com.zelvane.web", std::nullopt}, route);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(bridge.opened[0],
            fmt::format("https://apple.example/auth/authorize?client_id=com.zelvane.web&redirect_uri=https%3A%2F%2F"
                        "backend.example%2Fauth%2Fapple-bridge&response_type=code+id_token&response_mode=form_post"
                        "&scope=name%20email&state={}%7C{}",
                        bridge.port, result->state));
  EXPECT_EQ(result->state.size(), 32u);
  // The opened address has no code_challenge, so there is no verifier to hand on, and the JSON
  // says null where Google's has a text.
  EXPECT_EQ(oauth_code_result_json(*result),
            fmt::format(R"({{"code":"apple-code","state":"{}","redirect_uri":"https://backend.example/auth/)"
                        R"(apple-bridge","code_verifier":null}})",
                        result->state));

  // A bridge that forwards the whole state.
  FakeBrowser whole([](const auto& query) {
    return std::vector<std::string>{"/callback?code=c&state=" + net::percent_encode(query.at("state"))};
  });
  const SignInRoute whole_route{
      .authorize_base = "https://apple.example", .bridge = "https://b", .opener = opener_of(&whole)};
  // With the port still in front, the state no longer equals the expected random part, so the
  // sign-in is refused.
  EXPECT_EQ(apple_sign_in_loopback({"c", std::nullopt}, whole_route).error(), "state mismatch");
}

TEST(SignIn, AFailingBrowserOrAnEndedWaitReleasesThePort) {
  FakeBrowser failing([](const auto&) { return std::vector<std::string>{}; }, "exit code: 3");
  const auto refused =
      google_sign_in_loopback({"c", std::nullopt}, {.authorize_base = "https://a", .opener = opener_of(&failing)});
  EXPECT_EQ(refused.error(), "failed to open browser: exit code: 3");
  const auto failed_port =
      static_cast<std::uint16_t>(std::stoi(query_of(failing.opened.at(0)).at("redirect_uri").substr(17)));
  EXPECT_TRUE(port_is_free(failed_port));

  // A request for the icon is answered but decides nothing, so the 300ms run out.
  FakeBrowser idle([](const auto&) { return std::vector<std::string>{"/favicon.ico"}; });
  const auto waited = google_sign_in_loopback(
      {"c", std::nullopt}, {.authorize_base = "https://a", .opener = opener_of(&idle), .wait = 300ms});
  EXPECT_EQ(waited.error(), "OAuth sign-in timed out. Please try again.");
  EXPECT_TRUE(port_is_free(idle.port));
}

// An opener let go while it still ran: its later failure ends the wait with
// it at once (no callback is coming); its later success changes nothing.
TEST(SignIn, AnOpenerThatFailsLateEndsTheWait) {
  // The whole wait, were the failure not heard: the test would time out.
  constexpr auto kLong = std::chrono::hours(1);
  FakeBrowser failing([](const auto&) { return std::vector<std::string>{}; }, std::nullopt,
                      std::unexpected(std::string("exit code: 4")));
  const auto failed = google_sign_in_loopback(
      {"c", std::nullopt}, {.authorize_base = "https://a", .opener = opener_of(&failing), .wait = kLong});
  EXPECT_EQ(failed.error(), "failed to open browser: exit code: 4");
  EXPECT_TRUE(port_is_free(failing.port));
  // Told again once the sign-in and its server are gone: nothing happens.
  failing.visits();
  failing.told(std::unexpected(std::string("exit code: 5")));

  // The late success is told before the callback is requested, so the sign-in has to keep waiting
  // after it.
  FakeBrowser bridge(
      [](const auto& query) {
        const std::string state = query.at("state");
        return std::vector<std::string>{"/callback?code=c&state=" + state.substr(state.find('|') + 1)};
      },
      std::nullopt, std::expected<void, std::string>{});
  const auto signed_in = apple_sign_in_loopback(
      {"c", std::nullopt},
      {.authorize_base = "https://a", .bridge = "https://b", .opener = opener_of(&bridge), .wait = kLong});
  ASSERT_TRUE(signed_in.has_value()) << signed_in.error();
  EXPECT_EQ(signed_in->code, "c");

  // Failing while open() still runs, before the wait has begun.
  class FailsWhileOpening final : public TestOpener {
   public:
    std::expected<void, std::string> open(const std::string&, LateEnd late_end) override {
      // open() itself returns success, so the sign-in can learn of this failure only if the late
      // end is remembered until the wait begins; otherwise it would wait the full hour.
      late_end(std::unexpected(std::string("signal: 9")));
      return {};
    }
  } early;
  EXPECT_EQ(google_sign_in_loopback({"c", std::nullopt},
                                    {.authorize_base = "https://a", .opener = opener_of(&early), .wait = kLong})
                .error(),
            "failed to open browser: signal: 9");
}

}  // namespace
}  // namespace zelvane::cloud_services
