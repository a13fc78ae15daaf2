/*
 * Tests the desktop shell's start-up: finding the bundled tools, reading or repairing the
 * settings, sweeping leftovers, choosing ports and bringing up the local servers. The set-up tests
 * share a fixture whose environment points into a temporary folder; prepare() yields a handover,
 * which start_local_services() turns into the state held by the router, and the server threads and
 * the shutdown then work on that state. Health and sidecars come from test doubles, while files,
 * sockets and child processes are real. Messages are part of what is tested, so output is captured
 * just before a call and fetched right after it.
 */
#include "zelvane/desktop/shell/startup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_dirs.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/net_test_support/test_server.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;

using Env = std::map<std::string, std::string, std::less<>>;

// The returned function keeps a reference, so the map must outlive it. A temporary, as in
// lookup({}), lasts to the end of the full expression, which is enough when the lookup is used up
// within that same call.
app_folders::EnvLookup lookup(const Env& env) {
  return [&env](std::string_view name) -> std::optional<std::string> {
    // The map's std::less<> lets find take the string_view directly, without building a
    // std::string.
    if (auto it = env.find(name); it != env.end()) return it->second;
    return std::nullopt;
  };
}

// Owner rights are granted after the write, so that the file passes for a program and not just for
// a file of the right name.
void make_executable(const fs::path& p) {
  write_file(p, "#!/bin/sh\n");
  fs::permissions(p, fs::perms::owner_all);
}

// A local server standing in for a sidecar: GET /health answers `body`.
class FakeSidecar : public net::ScriptedServer {
 public:
  // The default body reports both models as loaded; tests pass another body or status to play a
  // server that fails or does not speak JSON.
  explicit FakeSidecar(std::string body = R"({"status":"ok","text_model_loaded":true,"vision_model_loaded":true})",
                       int status = 200) {
    reply("/health", {.status = status, .body = std::move(body)});
  }
};

// Covers which folder wins and which variables are set from it. A variable that already has a
// value must not appear in the plan, and PATH must not gain a folder it already lists.
TEST(ToolLookup, PublishesTheToolFolderWithoutOverridingOrRepeating) {
  TempDir dir;
  const fs::path bin = dir.path() / "bin";
  make_executable(bin / "ffmpeg");
  make_executable(bin / "ffprobe");
  const fs::path other = dir.path() / "other-ffmpeg";
  make_executable(other);
  // Never created, so the development fallback finds nothing and a result can only come from the
  // other sources.
  const fs::path no_dev = dir.path() / "no-dev";

  struct Row {
    const char* name;
    Env env;
    // A vector and not a map, so the comparison checks the order of the variables as well as their
    // values.
    std::vector<std::pair<std::string, std::string>> want;
    std::string line;
  };
  const std::string b = bin.string();
  const Row rows[] = {
      {"named folder, PATH prepended",
       {{"ZELVANE_BIN_DIR", b}, {"PATH", "/usr/bin"}},
       {{"ZELVANE_BIN_DIR", b},
        {"FFMPEG_PATH", b + "/ffmpeg"},
        {"FFPROBE_PATH", b + "/ffprobe"},
        {"PATH", b + ":/usr/bin"}},
       "[quorval] Bundled ffmpeg: " + b + "/ffmpeg (ffprobe: " + b + "/ffprobe)\n"},
      {"FFMPEG_PATH already set stays, folder already on PATH",
       {{"ZELVANE_BIN_DIR", b}, {"FFMPEG_PATH", other.string()}, {"PATH", "/usr/bin:" + b}},
       {{"ZELVANE_BIN_DIR", b}, {"FFPROBE_PATH", b + "/ffprobe"}},
       "[quorval] Bundled ffmpeg: " + other.string() + " (ffprobe: " + b + "/ffprobe)\n"},
      {"no PATH at all",
       {{"ZELVANE_BIN_DIR", b}},
       {{"ZELVANE_BIN_DIR", b}, {"FFMPEG_PATH", b + "/ffmpeg"}, {"FFPROBE_PATH", b + "/ffprobe"}, {"PATH", b}},
       "[quorval] Bundled ffmpeg: " + b + "/ffmpeg (ffprobe: " + b + "/ffprobe)\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Without an executable path and with a missing development folder, ZELVANE_BIN_DIR is the one
    // source left. The lookup refers to row.env, which lives as long as the table.
    const auto plan = plan_tool_environment(lookup(row.env), std::nullopt, no_dev);
    EXPECT_EQ(plan.variables, row.want);
    EXPECT_EQ(plan.line, row.line);
  }

  // Only "ffmpeg.exe": folder and PATH set, FFMPEG_PATH not, the line shows the .exe.
  const fs::path exe_only = dir.path() / "exe-only";
  make_executable(exe_only / "ffmpeg.exe");
  Env env{{"ZELVANE_BIN_DIR", exe_only.string()}, {"PATH", "/usr/bin"}};
  const auto plan = plan_tool_environment(lookup(env), std::nullopt, no_dev);
  // Two entries, the folder and PATH: FFMPEG_PATH and FFPROBE_PATH are both left out when only the
  // .exe is there.
  ASSERT_EQ(plan.variables.size(), 2u);
  EXPECT_EQ(plan.variables[1].first, "PATH");
  // No ffprobe lies in the folder, so the line falls back to the bare command name for it.
  EXPECT_EQ(plan.line, "[quorval] Bundled ffmpeg: " + (exe_only / "ffmpeg.exe").string() + " (ffprobe: ffprobe)\n");

  // Beside the executable, then the development folder, then nothing.
  const fs::path app = dir.path() / "app";
  make_executable(app / "bin" / "ffmpeg");
  // Given the executable app/zelvane, the folder looked for is app/bin.
  EXPECT_EQ(find_bundled_bin_dir(lookup({}), app / "zelvane"), app / "bin");
  // There is no x/bin, so the search goes on to the development folder, which here is the filled
  // one.
  EXPECT_EQ(plan_tool_environment(lookup({}), dir.path() / "x" / "zelvane", bin).bin_dir, bin);
  // With no folder found the plan is empty and PATH stays as it was, but the line still has
  // something to say about PATH.
  const auto none = plan_tool_environment(lookup({{"PATH", "/usr/bin"}}), dir.path() / "x" / "zelvane", no_dev);
  EXPECT_FALSE(none.bin_dir.has_value());
  EXPECT_TRUE(none.variables.empty());
  EXPECT_NE(none.line.find("PATH"), std::string::npos);
}

// Home, config and data folders all lie below one temporary folder, so a test cannot touch the
// settings of whoever runs it. dir must stay the first member, because the initialisers of the
// others use it.
struct SetupFixture : ::testing::Test {
  TempDir dir;
  Env env{{"HOME", (dir.path() / "home").string()},
          {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
          {"XDG_DATA_HOME", (dir.path() / "data").string()}};
  fs::path config_json = dir.path() / "config" / "com.zelvane.desktop" / "config.json";
  // The legacy place hangs off HOME, not off the XDG folders, so both settings files can exist
  // side by side.
  fs::path legacy_json = dir.path() / "home" / ".cache" / "quorval" / "config.json";
  // One vault serves every start within a test, so a key saved through it before the second
  // prepare() can be read back by that start.
  std::shared_ptr<ApiKeyVault> vault = std::make_shared<FileKeyVault>(dir.path() / "data" / "k");

  // Plays one application start; calling it again plays a restart on the same folders. A failure
  // is recorded and an empty handover returned, so the test runs on. The message is streamed only
  // on failure, which matters because error() may not be called on an expected that holds a value.
  LocalServicesHandover prepare() {
    auto handover = prepare_setup(lookup(env), vault);
    EXPECT_TRUE(handover.has_value()) << handover.error();
    return handover.value_or(LocalServicesHandover{});
  }
};

TEST_F(SetupFixture, FirstStartWritesTheDefaults) {
  testing::internal::CaptureStdout();
  const auto h = prepare();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(h.config, AppConfig{});
  EXPECT_EQ(h.paths.models_dir, dir.path() / "data" / "com.zelvane.desktop" / "models");
  EXPECT_EQ(h.paths.queue_file, dir.path() / "data" / "com.zelvane.desktop" / "render-queue.json");
  // The defaults must be on disk too, not just in the handover: that file is what makes the next
  // start an ordinary one.
  EXPECT_EQ(read_app_config_text(slurp(config_json)).value(), AppConfig{});
  EXPECT_EQ(out, "[quorval] Config: " + config_json.string() + " | Models: " + h.paths.models_dir.string() + "\n");
}

// The first start merges the legacy file and writes config.json; from then on config.json alone
// counts.
TEST_F(SetupFixture, LegacyFileMergesOnlyAtAStartWithoutConfigJson) {
  // The empty "fai" key checks that blank keys are dropped: the merged map holds pexels and
  // nothing else.
  write_file(legacy_json, R"({"api_keys":{"pexels":"old","fai":""},"local_tts_enabled":true,)"
                          R"("local_image_gen_enabled":true,"default_tts_provider":"inworld"})");
  // An existing legacy models folder is used where it lies, instead of the one in the data folder
  // that a first start without it gets.
  fs::create_directories(legacy_json.parent_path() / "models");
  const auto first = prepare();
  EXPECT_EQ(first.config.api_keys, (std::map<std::string, std::string, std::less<>>{{"pexels", "old"}}));
  EXPECT_TRUE(first.config.local_tts_enabled);
  EXPECT_TRUE(first.config.local_image_gen_enabled);
  EXPECT_EQ(first.config.default_tts_provider, "");  // the provider is not taken over
  EXPECT_EQ(first.paths.models_dir, legacy_json.parent_path() / "models");

  // The user switches narration off; the legacy file no longer overrides it.
  AppConfig changed = first.config;
  // Both edits contradict the legacy file (true and "old"), so a second merge would show up as a
  // difference below.
  changed.local_tts_enabled = false;
  changed.api_keys["pexels"] = "new";
  ASSERT_TRUE(save_app_config(config_json, changed, *vault).has_value());
  const auto second = prepare();
  EXPECT_EQ(second.config, changed);
}

// A file that does not parse is moved to config.json.bak and defaults are written in its place, so
// a typing error never costs the user the text.
TEST_F(SetupFixture, DamagedConfigIsSetAsideNotOverwritten) {
  // An earlier backup must give way to the file set aside now.
  write_file(config_json.string() + ".bak", "older backup");
  // The comma before the closing brace is what makes this invalid JSON; the rest is well-formed.
  write_file(config_json, R"({"api_keys":{"pexels":"kept"},"local_tts_enabled":true,})");
  testing::internal::CaptureStderr();
  const auto h = prepare();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(h.config, AppConfig{});
  EXPECT_EQ(slurp(config_json.string() + ".bak"), R"({"api_keys":{"pexels":"kept"},"local_tts_enabled":true,})");
  EXPECT_EQ(read_app_config_text(slurp(config_json)).value(), AppConfig{});
  EXPECT_NE(err.find("config.json.bak"), std::string::npos) << err;
  EXPECT_EQ(err.find("kept"), std::string::npos);  // the file's content is not echoed
  // A damaged file is not a missing one: the legacy file does not step in.
  write_file(config_json, "not json");
  // The legacy values differ from the defaults in three places, so taking over even one of them
  // would fail the comparison.
  write_file(legacy_json,
             R"({"api_keys":{"pexels":"legacy"},"local_tts_enabled":true,"local_image_gen_enabled":true})");
  testing::internal::CaptureStderr();
  EXPECT_EQ(prepare().config, AppConfig{});
  (void)testing::internal::GetCapturedStderr();
}

TEST_F(SetupFixture, UnresolvableFoldersFailWithTheirMessages) {
  Env none;
  // The config folder is resolved first, so its message is the one returned when neither folder
  // can be found.
  EXPECT_EQ(prepare_setup(lookup(none), vault).error(),
            "Failed to resolve app config dir: XDG_CONFIG_HOME is not an absolute path and HOME is not set");
  // Now the config folder resolves but the data folder cannot, with neither XDG_DATA_HOME nor HOME
  // set. Only the start of the message is compared.
  Env config_only{{"XDG_CONFIG_HOME", (dir.path() / "c").string()}};
  testing::internal::CaptureStdout();
  EXPECT_TRUE(prepare_setup(lookup(config_only), vault).error().starts_with("Failed to resolve app data dir: "));
  (void)testing::internal::GetCapturedStdout();
}

// An export video goes when no running export can own it: named by this
// process or by one that has ended. Everything else stays.
TEST_F(SetupFixture, StaleExportVideosGoAtStartUp) {
  // The environment has no XDG_CACHE_HOME, so the cache folder is the one under HOME.
  const fs::path temp = dir.path() / "home" / ".cache" / "com.zelvane.desktop" / "tmp";
  // A child that ends at once supplies a process id that was real and is now free. It leaves
  // through _exit, so it neither runs the exit handlers nor flushes the buffers copied from the
  // test process.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  // Reaping is needed: until then the child is a zombie and its id still counts as existing.
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const auto video = [](auto pid, std::string_view rest) {
    return "zelvane-export-video-" + std::to_string(pid) + "-" + std::string(rest);
  };
  // The test's own id is stale as well: at start-up this process has not exported anything yet, so
  // such a file comes from an earlier process that had the same id.
  const std::string gone[] = {video(ended, "1-clip.mp4"), video(::getpid(), "3-my.clip.webm")};
  // Besides the live process, these are near misses: another prefix, an id that is not a number,
  // and a name that ends right after the id. The sweep has to match the whole pattern.
  const std::string kept[] = {
      video(1, "2-running.mp4"),                  // a live process: perhaps an export of another window
      "zelvane-export-export-p1-1797445294.mp4",  // a finished export without an output path
      "zelvane-export-video-x1-1-odd.mp4",
      "zelvane-export-video-" + std::to_string(ended) + ".mp4",
      "zelvane-optical-flow-e1.mp4",
  };
  for (const auto& name : gone) write_file(temp / name, "video");
  for (const auto& name : kept) write_file(temp / name, "kept");
  // The name matches in full, but it is a folder, and only files are removed.
  fs::create_directories(temp / video(ended, "4-folder.mp4"));

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  (void)prepare();
  (void)testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  for (const auto& name : gone) EXPECT_FALSE(fs::exists(temp / name)) << name;
  for (const auto& name : kept) EXPECT_EQ(slurp(temp / name), "kept") << name;
  EXPECT_TRUE(fs::is_directory(temp / video(ended, "4-folder.mp4")));
  // The count is of files really removed, two here, and leaves out the folder with the matching
  // name.
  EXPECT_EQ(err, "[quorval] Removed 2 stale export video(s) from " + temp.string() + "\n");

  // A temporary folder that is a link is not ours to sweep.
  const fs::path elsewhere = dir.path() / "elsewhere";
  // Same content as before, now reached through a link at the usual place.
  fs::rename(temp, elsewhere);
  fs::create_directory_symlink(elsewhere, temp);
  // The first pass deleted this file, so it is written again; otherwise its survival could not be
  // checked.
  write_file(elsewhere / gone[0], "video");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  (void)prepare();
  (void)testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(fs::exists(elsewhere / gone[0]));
}

// A save or an install killed halfway leaves its temporary sibling; the next
// start removes those whose process has ended.
TEST_F(SetupFixture, LeftoversOfAKilledSaveOrInstallGoAtStartUp) {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const fs::path config = config_json.parent_path();
  const fs::path data = dir.path() / "data" / "com.zelvane.desktop";
  const fs::path models = data / "models";
  // Builds names such as .config.json.tmp-4321-0 or .kokoro.staging-4321-0, with the process id
  // between the kind and a counter.
  const auto named = [](std::string_view name, std::string_view kind, long pid) {
    return fmt::format(".{}.{}-{}-0", name, kind, pid);
  };
  // The leftovers are spread over the config, data and models folders. The one for the models
  // folder itself lies beside it, in the data folder.
  const fs::path gone[] = {config / named("config.json", "tmp", ended), data / named("api-keys.key", "tmp", ended),
                           models / named("kokoro", "staging", ended), data / named("models", "staging", ended)};
  // Two carry the id of a live process, whose work may still be going on; the third is a finished
  // install, whose name has no such marking.
  const fs::path kept[] = {config / named("config.json", "tmp", 1), models / named("fish-s2", "staging", 1),
                           models / "kokoro" / "kokoro.onnx"};
  for (const auto& path : gone) {
    // Staging leftovers are folders with content, so they need a recursive removal; the others are
    // plain files. Only the last path component is searched, so the temporary folder's own name
    // cannot matter.
    if (path.filename().native().find(".staging-") != std::string::npos) {
      write_file(path / "weights.bin", "partial");
    } else {
      write_file(path, "half");
    }
  }
  for (const auto& path : kept) write_file(path, "kept");

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  (void)prepare();
  (void)testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[quorval] Removed 4 leftover(s) of an interrupted save or install\n");
  for (const auto& path : gone) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
}

// Separates two questions: whether a port can be bound, and whether a server worth keeping already
// answers on it.
TEST(LocalPorts, ACanonicalPortWhoseHealthAnswersIsKept) {
  FakeSidecar old_server;
  EXPECT_TRUE(probe_health(old_server.port()));
  const auto health = fetch_health_status(old_server.port());
  ASSERT_TRUE(health.has_value());
  EXPECT_TRUE(health->text_model_loaded);

  // The port is taken by the old server: a bare probe would move away from it.
  EXPECT_NE(pick_loopback_port(old_server.port()), old_server.port());
  // The same answering port is offered twice. Inference keeps it, and media must move elsewhere
  // although the health check would answer for it too.
  const auto ports = choose_local_ports(&probe_health, old_server.port(), old_server.port(), 0);
  EXPECT_EQ(ports.inference, old_server.port());
  EXPECT_NE(ports.media, ports.inference);
  EXPECT_NE(ports.image_sidecar, ports.inference);
  EXPECT_NE(ports.image_sidecar, ports.media);

  FakeSidecar failing("oops", 500);
  EXPECT_FALSE(probe_health(failing.port()));
  // A status of 200 is enough for the bare probe, whatever the body; reading the status also needs
  // a body that parses.
  FakeSidecar not_json("oops", 200);
  EXPECT_TRUE(probe_health(not_json.port()));
  EXPECT_FALSE(fetch_health_status(not_json.port()).has_value());
  const std::uint16_t free_port = pick_loopback_port(0);
  EXPECT_NE(free_port, 0);
  EXPECT_FALSE(probe_health(free_port));
  // A wanted port that is free is returned unchanged; 0 asks for any free one.
  EXPECT_EQ(pick_loopback_port(free_port), free_port);
}

// A server of an earlier run answered with "Connection: close" and stopped: its
// side of the connection, which closed first, waits out TIME-WAIT on the port,
// which a restart still takes.
TEST(LocalPorts, APortWhoseConnectionsAreStillClosingIsFree) {
  std::uint16_t port = 0;
  {
    // Bound with SO_REUSEADDR, as the servers are; the served side closes
    // first, as after a "Connection: close" reply, so the wait is on the port.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ASSERT_EQ(::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes), 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t size = sizeof bound;
    // The bind used port 0, so the system chose one. Reading it back into bound also gives connect
    // its address.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &size), 0);
    port = ntohs(bound.sin_port);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
    // One thread is enough: the connection is completed from the listen queue before accept is
    // called.
    const int served = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(served, 0);
    ::close(served);
    char byte = 0;
    // A read of 0 proves that the served side's close has arrived. Only then does the client
    // close, which leaves TIME-WAIT on the server's port and not on the client's.
    EXPECT_EQ(::read(client, &byte, 1), 0);  // the client sees the end, then closes
    ::close(client);
    ::close(listener);
  }
  // A bind without SO_REUSEADDR is refused while the closed connection waits.
  const int plain = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool plain_bound = ::bind(plain, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(plain);
  // Checks the set-up itself: had the plain bind worked, no connection would be waiting and the
  // next checks would prove nothing.
  EXPECT_FALSE(plain_bound);
  EXPECT_EQ(pick_loopback_port(port), port);
  // With no health function given, the port can only be kept because it is free.
  EXPECT_EQ(choose_local_ports(nullptr, port, 0, 0).inference, port);
}

// A shell without window whose health checks and sidecars are the test's.
class TestShell final : public StartupShell {
 public:
  explicit TestShell(Env env) : env_(std::move(env)) {}
  CommandRouter& router() override { return router_; }
  app_folders::EnvLookup environment() override { return lookup(env_); }
  // Answers from the set at the time of the call and opens no connection, so a test can declare a
  // port alive without a server behind it.
  bool health_answers(std::uint16_t port) override { return answering.contains(port); }
  std::expected<std::unique_ptr<local_ai::SidecarProcess>, std::string> spawn_sidecar(SidecarKind, AppState&) override {
    struct Fake final : local_ai::SidecarProcess {
      explicit Fake(int* k) : kills(k) {}
      // Counts into the shell's own counter, so the shell must outlive each sidecar it hands out.
      void kill_and_wait() noexcept override { ++*kills; }
      int* kills;
    };
    // Starting a sidecar succeeds for either kind and runs no process.
    return std::make_unique<Fake>(&kills);
  }
  std::set<std::uint16_t> answering;
  int kills = 0;

 private:
  Env env_;
  CommandRouter router_;
};

// Follows one run from the handover through registration, the manifest and a settings change to
// the server threads and shutdown.
TEST_F(SetupFixture, LocalServicesRegisterTheStateAndWriteTheManifest) {
  TestShell shell(env);
  shell.answering = {8342};  // a server of an earlier run: its port is kept
  auto handover = prepare();
  handover.config.local_tts_enabled = true;
  testing::internal::CaptureStdout();
  start_local_services(shell, std::move(handover), false);
  const std::string out = testing::internal::GetCapturedStdout();
  auto state = shell.router().managed_state();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->inference_port, 8342);
  EXPECT_NE(state->media_port, state->inference_port);
  EXPECT_EQ(state->config_path, config_json);
  // lock() gives a result that may be empty around a guard: the first star unwraps the result, the
  // arrow or a second star reaches the value.
  EXPECT_TRUE((*state->config.lock())->local_tts_enabled);
  const std::string manifest = slurp(config_json.parent_path() / "local-services.json");
  // The whole text is compared, so key order, indentation and the missing final newline are fixed
  // too. The media port is read from the state because it can differ from run to run.
  EXPECT_EQ(manifest, "{\n  \"inference_port\": 8342,\n  \"media_port\": " + std::to_string(state->media_port) +
                          ",\n  \"model_distribution_api\": \"https://models.zelvane.app\"\n}");
  EXPECT_NE(out.find("[quorval] Local services manifest: inference=8342 media="), std::string::npos) << out;
  // A settings change of this run reaches config.json.
  EXPECT_TRUE(state->save_config);
  // Copies the settings; the guard is a temporary, so the lock is released at the end of this
  // statement, before the save.
  AppConfig changed = **state->config.lock();
  changed.api_keys["pexels"] = "typed";
  ASSERT_TRUE(save_live_config(*state, changed).has_value());
  // Read back from disk through the vault, which shows that the typed key survives the round trip.
  EXPECT_EQ(load_app_config(config_json, *vault), changed);

  // Server threads, run here in turn: no base models, so the inference server is
  // neither reused nor started; the media server starts into its slot.
  testing::internal::CaptureStderr();
  inference_server_thread(shell);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("not fully installed"), std::string::npos) << err;
  EXPECT_FALSE(**state->models_loaded.lock());
  testing::internal::CaptureStdout();
  // Only 8342 answers, so nothing is found on the media port and a sidecar is spawned through the
  // shell.
  media_server_thread(shell);
  stop_all_sidecars(*state);
  stop_all_sidecars(*state);  // a second shutdown finds the slots empty
  const std::string started = testing::internal::GetCapturedStdout();
  EXPECT_EQ(started, "[quorval] Media server started on port " + std::to_string(state->media_port) +
                         "\n[quorval] Shutting down media server...\n");
  // One kill for two shutdowns: the first call takes the process out of its slot.
  EXPECT_EQ(shell.kills, 1);
}

// What keeps a damaged config.json from being set aside: a non-empty folder
// where the copy would go (this stops root too), or a folder that cannot be
// written to.
enum class SetAsideBlocker { backup_is_a_folder, read_only_folder };

// Adds the blocker as a parameter to the set-up fixture, so one test body covers both ways in
// which the move can fail.
class UnmovableDamagedConfig : public SetupFixture, public ::testing::WithParamInterface<SetAsideBlocker> {};

TEST_P(UnmovableDamagedConfig, IsLeftAsFoundAndNothingWritesItThatRun) {
  // Damaged by the comma before the closing brace. The key value is a marker to search for in the
  // messages.
  const std::string damaged = R"({"api_keys":{"pexels":"zv-gcm:1:c2VjcmV0"},"local_tts_enabled":true,})";
  write_file(config_json, damaged);
  const fs::path folder = config_json.parent_path();
  if (GetParam() == SetAsideBlocker::backup_is_a_folder) {
    write_file(fs::path(config_json.string() + ".bak") / "older", "x");
  } else {
    if (::geteuid() == 0) GTEST_SKIP() << "root renames inside a read-only folder (the other case covers root)";
    // Renaming needs write permission on the folder, which is taken away; read and search rights
    // stay, so the file can still be opened.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  }
  // Gives the rights back on every way out, a failed ASSERT included. As a local it is destroyed
  // before the fixture's TempDir, which could not clear a read-only folder.
  struct Writable {
    fs::path folder;
    ~Writable() { fs::permissions(folder, fs::perms::owner_all); }
  } restore{folder};

  testing::internal::CaptureStderr();
  auto h = prepare();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("could not be moved to " + config_json.string() + ".bak"), std::string::npos) << err;
  EXPECT_NE(err.find("nothing is saved to it this run"), std::string::npos) << err;
  EXPECT_EQ(err.find("c2VjcmV0"), std::string::npos);  // the file's content is not echoed
  // This flag travels with the handover into the state and is what refuses later saves, so it must
  // not be lost on the way.
  EXPECT_FALSE(h.save_config);
  EXPECT_EQ(h.config, AppConfig{});
  EXPECT_EQ(slurp(config_json), damaged);

  // The settings commands' writes are refused too, in words; the live settings keep the change.
  TestShell shell(env);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  start_local_services(shell, std::move(h), false);
  (void)testing::internal::GetCapturedStderr();
  (void)testing::internal::GetCapturedStdout();
  auto state = shell.router().managed_state();
  ASSERT_NE(state, nullptr);
  EXPECT_FALSE(state->save_config);
  // Declared outside the block so that the guard is gone before save_live_config gets the state.
  AppConfig copy;
  {
    auto live = state->config.lock();
    ASSERT_TRUE(live.has_value());
    (*live)->local_image_gen_enabled = true;
    (*live)->api_keys["pexels"] = "typed this run";
    copy = **live;
  }
  testing::internal::CaptureStderr();
  const auto saved = save_live_config(*state, copy);
  const std::string skipped = testing::internal::GetCapturedStderr();
  // The same sentence goes to the caller and, with the prefix, to stderr, so the two must stay in
  // step.
  const std::string message = "Not saving settings to " + config_json.string() +
                              ": the file did not read as settings at start-up and was left as found";
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), message);
  EXPECT_EQ(skipped, "[quorval] " + message + "\n");
  EXPECT_EQ(slurp(config_json), damaged);
  // The refusal concerns the file alone: the change made in memory holds for the rest of the run.
  EXPECT_EQ(**state->config.lock(), copy);
}

INSTANTIATE_TEST_SUITE_P(Blockers, UnmovableDamagedConfig,
                         ::testing::Values(SetAsideBlocker::backup_is_a_folder, SetAsideBlocker::read_only_folder),
                         [](const ::testing::TestParamInfo<SetAsideBlocker>& blocker) {
                           // Names the cases in the test output; googletest accepts only letters,
                           // digits and underscores here.
                           return blocker.param == SetAsideBlocker::backup_is_a_folder ? "BackupIsAFolder"
                                                                                       : "ReadOnlyFolder";
                         });

// The manifest is optional: when it cannot be written, the message is printed and the state is
// registered all the same.
TEST_F(SetupFixture, AManifestThatCannotBeWrittenStillRegisters) {
  TestShell shell(env);
  auto handover = prepare();
  write_file(dir.path() / "blocker", "x");
  // A folder below a regular file cannot be created, even by root. The path is changed after
  // prepare(), so the set-up itself still succeeds.
  handover.paths.folders.config_dir = dir.path() / "blocker" / "sub";
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  start_local_services(shell, std::move(handover), false);
  (void)testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("[quorval] Could not write local-services manifest: Failed to create config dir: "))
      << err;
  EXPECT_NE(shell.router().managed_state(), nullptr);
}

TEST(ServerThreads, AServerOfAnEarlierRunIsReusedNotRecorded) {
  TempDir dir;
  // These files, with the tokenizer files below, make the models count as installed; without them
  // the inference thread stops at "not fully installed". One byte each is enough here.
  for (const char* f : {"gemma-4-E2B-it-UD-Q4_K_XL.gguf", "mmproj-F16.gguf", "gemma-v11-lora.gguf"}) {
    write_file(dir.path() / "models" / "gemma-4-e2b-gguf" / f, "x");
  }
  for (const char* f : {"tokenizer.json", "tokenizer_config.json"}) {
    write_file(dir.path() / "models" / "gemma-4-e2b-it-unsloth-8bit" / f, "x");
  }
  // A real server is used besides the shell's set of ports because the set says only that a port
  // answers, while this one also serves a status with the models loaded.
  FakeSidecar earlier;
  TestShell shell({});
  AppStateSettings settings;
  settings.models_dir = dir.path() / "models";
  settings.inference_port = earlier.port();
  settings.media_port = earlier.port();
  // The state is registered by hand, since start_local_services() is not part of this test and the
  // threads take it from the router.
  ASSERT_TRUE(shell.router().manage(std::make_shared<AppState>(std::move(settings))));
  shell.answering = {earlier.port()};
  testing::internal::CaptureStdout();
  inference_server_thread(shell);
  media_server_thread(shell);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string port = std::to_string(earlier.port());
  EXPECT_EQ(out, "[quorval] Reusing inference server already on port " + port +
                     "\n[quorval] Local AI models loaded\n[quorval] Reusing media server already on port " + port +
                     "\n");
  auto state = shell.router().managed_state();
  EXPECT_TRUE(**state->models_loaded.lock());
  EXPECT_EQ(**state->inference_server.lock(), nullptr);  // not ours: not stopped at exit
  // Neither thread spawned a sidecar, so there was nothing to stop.
  EXPECT_EQ(shell.kills, 0);
}

}  // namespace
}  // namespace zelvane::desktop
