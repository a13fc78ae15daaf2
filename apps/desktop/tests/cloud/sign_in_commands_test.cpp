// The sign-in commands over the router, and the desktop's browser opener
// that they hand the flows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "../test_dirs.h"
#include "zelvane/cloud_services/sign_in.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/desktop_shell.h"

namespace zelvane::desktop {
namespace {

using namespace std::chrono_literals;

// The commands read their arguments before anything starts, and a flow that
// fails abnormally is reported as the blocking task's failure.
TEST(SignInCommands, ArgumentsFirstAndATaskThatThrows) {
  class CountingOpener final : public UrlOpener {
   public:
    std::expected<void, std::string> open(const std::string&, LateEnd) override {
      ++opened;
      throw std::runtime_error("browser exploded");
    }
    int opened = 0;
  };
  auto opener = std::make_shared<CountingOpener>();
  CommandRouter router;
  DesktopServices services = router.desktop_services();
  services.url_opener = opener;
  router.set_desktop_services(services);
  EXPECT_EQ(router.call("start_oauth_google", parse(R"({"scope":"email"})")).text,
            "invalid args `clientId` for command `start_oauth_google`: command start_oauth_google missing required key "
            "clientId");
  EXPECT_EQ(router.call("start_oauth_apple", parse(R"({"clientId":"c","scope":5})")).text,
            "invalid args `scope` for command `start_oauth_apple`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(opener->opened, 0);
  const auto thrown = router.call("start_oauth_google", parse(R"({"clientId":"c","scope":null})"));
  EXPECT_TRUE(thrown.text.starts_with("oauth task panicked: task ")) << thrown.text;
  EXPECT_TRUE(thrown.text.ends_with(" panicked with message \"browser exploded\"")) << thrown.text;
  EXPECT_EQ(opener->opened, 1);
}

// The watch decides by the child's end, never by how fast it comes: a long
// watch waits for every exit, a watch of 0 lets a running child go at once.
TEST(SystemUrlOpener, XdgOpenOnThePathWatchedForItsExitThenHeardFromLate) {
  TempDir bin;
  const auto script = [&](std::string_view body) {
    write_file(bin.path() / "xdg-open", fmt::format("#!/bin/sh\n{}\n", body));
    std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);
  };
  const process::test::ScopedEnv path("PATH", bin.path().string());
  const auto watching = system_url_opener(std::chrono::hours(24));
  int late_ends = 0;
  const UrlOpener::LateEnd counted = [&](std::expected<void, std::string>) { ++late_ends; };
  EXPECT_EQ(watching->open("https://a", counted).error(), "No such file or directory");
  const std::string opened = (bin.path() / "opened").string();
  script("echo \"$1\" > " + opened + "; exit 0");
  EXPECT_TRUE(watching->open("https://accounts.example/?a=1&b=2", counted).has_value());
  EXPECT_EQ(slurp(bin.path() / "opened"), "https://accounts.example/?a=1&b=2\n");
  script("exit 4");
  EXPECT_EQ(watching->open("https://a", counted).error(), "exit code: 4");

  // Still running when let go: opened, left running, and heard from when it
  // ends, however it ends.
  const auto letting_go = system_url_opener(0ms);
  const std::filesystem::path go = bin.path() / "go";
  script(fmt::format("while [ ! -e {0} ]; do /bin/sleep 0.01; done; read code < {0}; echo done >> {1}; exit \"$code\"",
                     go.string(), (bin.path() / "ran").string()));
  for (const auto& [code, ended] : {std::pair{"3", std::expected<void, std::string>(std::unexpected("exit code: 3"))},
                                    std::pair{"0", std::expected<void, std::string>{}}}) {
    SCOPED_TRACE(code);
    std::filesystem::remove(go);
    auto heard = std::make_shared<std::promise<std::expected<void, std::string>>>();
    auto late = heard->get_future();
    ASSERT_TRUE(
        letting_go->open("https://a", [heard](std::expected<void, std::string> end) { heard->set_value(end); }));
    // Whole before the script can see it.
    write_file(bin.path() / "go.part", code);
    std::filesystem::rename(bin.path() / "go.part", go);
    ASSERT_EQ(late.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    EXPECT_EQ(late.get(), ended);
  }
  EXPECT_EQ(slurp(bin.path() / "ran"), "done\ndone\n");
  EXPECT_EQ(late_ends, 0);

  // The sign-in ends with the failure of a browser opener let go.
  script("/bin/sleep 0.1; exit 4");
  EXPECT_EQ(cloud_services::google_sign_in_loopback(
                {"c", std::nullopt}, {.authorize_base = "https://a",
                                      .opener =
                                          [&](const std::string& address, cloud_services::BrowserLateEnd late) {
                                            return letting_go->open(address, std::move(late));
                                          },
                                      .wait = std::chrono::hours(1)})
                .error(),
            "failed to open browser: exit code: 4");
}

}  // namespace
}  // namespace zelvane::desktop
