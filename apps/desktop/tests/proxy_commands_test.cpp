/*
 * Runs the proxy commands through a router on temporary folders and checks their answers, events,
 * proxy files and registry. A command answers at once with a job id while the encoding goes on in
 * the background, so a test calls, waits for the background work and then reads the recorded
 * events. Events reach the fixture through a sink and are kept under a mutex. Environment
 * variables choose the cache folder and, where a failure or a slow run is wanted, a shell script
 * in place of ffmpeg or ffprobe. Tests that need a playable clip are skipped when it could not be
 * made.
 */
#include "zelvane/desktop/proxy/proxy_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_dirs.h"
#include "zelvane/app_folders/app_folders.h"
#include "zelvane/desktop/router/command_context.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/media_decode/proxy_job.h"
#include "zelvane/media_decode/proxy_registry.h"
#include "zelvane/media_decode/proxy_settings.h"
#include "zelvane/process/path_text.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
namespace md = media_decode;
using std::chrono::seconds;

// ---------------------------------------------------------------------------
// Pure parts

TEST(ProxyJobIds, FromStemsAndProjects) {
  EXPECT_EQ(proxy_job_id("/media/beach.mov", 1718000000123), "proxy-beach-1718000000123");
  // A name that starts with its only dot has no extension, so the whole name is the stem.
  EXPECT_EQ(proxy_job_id("/media/.hidden", 5), "proxy-.hidden-5");
  // Only the last extension is dropped: a.b.c.mov gives a.b.c.
  EXPECT_EQ(proxy_job_id("/media/a.b.c.mov", 5), "proxy-a.b.c-5");
  // A path ending in .. names no file, so the word proxy takes the place of the stem.
  EXPECT_EQ(proxy_job_id("/media/..", 5), "proxy-proxy-5");
  // The project id goes in unchanged, space included.
  EXPECT_EQ(proxy_batch_job_id("project 1", 7), "proxy-batch-project 1-7");
}

TEST(ProxyJobMapTest, ReplacedFlagsAndPoison) {
  // The text given to the constructor is what every refused operation reports once the map is
  // poisoned.
  jobs::JobRegistry<> jobs{std::string(kProxyJobsPoisoned)};
  auto older = jobs::make_cancel_flag();
  auto newer = jobs::make_cancel_flag();
  ASSERT_TRUE(jobs.register_job("a", older));
  // Registering an id again replaces its flag without raising the old one.
  ASSERT_TRUE(jobs.register_job("a", newer));
  EXPECT_EQ(jobs.cancel("a"), true);
  EXPECT_FALSE(older->load());  // a later cancel reaches only the newer job
  EXPECT_TRUE(newer->load());
  ASSERT_TRUE(jobs.unregister_job("a"));
  // Removing an id that was never registered still counts as success.
  ASSERT_TRUE(jobs.unregister_job("never"));
  // An unknown id answers false, which is a value and not an error; the error side is kept for the
  // poisoned lock below.
  EXPECT_EQ(jobs.cancel("a"), false);

  jobs.lock().value().poison();
  EXPECT_EQ(jobs.register_job("b", older).error(), "proxy jobs poisoned");
  EXPECT_EQ(jobs.cancel("b").error(), "proxy jobs poisoned");
}

// ---------------------------------------------------------------------------
// Commands through the router

struct Event {
  std::string name;
  // Kept as the text that was sent, so a test can compare it exactly, member order included.
  std::string payload;
  // Text that is not JSON makes value() throw, which gtest reports as a failure of the running
  // test.
  [[nodiscard]] JsonValue value() const { return project_model::parse_json_text(payload).value(); }
};

// The shell returns 0 only when both programs are found on the PATH.
bool have_ffmpeg_and_ffprobe() {
  return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0;
}

// The execute bits are needed because the script is started as a program of its own.
void make_executable(const fs::path& path, std::string_view script) {
  write_file(path, script);
  ::chmod(path.c_str(), 0755);
}

// A fake ffmpeg that creates its output file (the last argument) first, so
// that a test sees whether the job removes it.
std::string fake_ffmpeg(std::string_view body) {
  // A for loop without a list walks over the script's arguments, so "last" ends up as the final
  // one, and the redirected no-op creates that file empty before the body runs.
  return "#!/bin/sh\nfor a; do last=\"$a\"; done\n: > \"$last\"\n" + std::string(body) + "\n";
}

class ProxyCommands : public ::testing::Test {
 protected:
  // Makes one clip for all tests of the suite, since encoding it is slow. clip_ is set only when
  // ffmpeg ended with 0; otherwise it stays empty and REQUIRE_CLIP skips.
  static void SetUpTestSuite() {
    if (!have_ffmpeg_and_ffprobe()) return;
    clip_dir_ = new TempDir();
    const fs::path clip = clip_dir_->path() / "clip.mp4";
    const std::string command =
        "ffmpeg -loglevel error -f lavfi -i testsrc2=size=320x180:rate=30:duration=1 "
        "-pix_fmt yuv420p -y '" +
        clip.string() + "'";
    if (std::system(command.c_str()) == 0) clip_ = clip;
  }
  static void TearDownTestSuite() {
    delete clip_dir_;
    clip_dir_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(router_.manage(state_));
    // Jobs send events from their own threads while the test reads the list, so both sides take
    // mutex_; the notification wakes wait_for_events.
    router_.events().set_sink([this](std::string_view name, std::string_view payload) {
      const std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), std::string(payload)});
      changed_.notify_all();
    });
  }
  // Jobs still running would use the sink, the folders and the environment of this fixture, so
  // they must end before its members are destroyed.
  void TearDown() override { EXPECT_TRUE(router_.wait_for_background(seconds(60))); }

  // A fresh copy of the lavfi clip (its own name, so its own proxy path).
  fs::path source(std::string_view name) {
    if (!clip_) return {};
    const fs::path out = dir_.path() / "media" / name;
    fs::create_directories(out.parent_path());
    fs::copy_file(*clip_, out, fs::copy_options::overwrite_existing);
    return out;
  }
  // Has to match the folder the program derives from XDG_CACHE_HOME, which cache_env_ points at
  // dir_/cache.
  fs::path proxies() const { return dir_.path() / "cache" / "com.zelvane.desktop" / "proxies"; }

  CommandAnswer call(std::string_view name, const std::string& payload) {
    return router_.call(CommandMessage{std::string(name), JsonPayload::from_text(payload).value()});
  }
  // The spec is JSON text and goes in as it stands, so a test can send a malformed one; an empty
  // spec leaves the member out altogether.
  CommandAnswer generate(const fs::path& src, std::string_view spec = "") {
    std::string payload = R"({"sourcePath":)" + json_text(src.string());
    if (!spec.empty()) payload += R"(,"spec":)" + std::string(spec);
    return call("generate_proxy", payload + "}");
  }
  bool wait() { return router_.wait_for_background(seconds(60)); }
  // FFMPEG_PATH names a fake ffmpeg running `body` (see fake_ffmpeg).
  void use_fake_ffmpeg(const std::string& name, std::string_view body) {
    const fs::path fake = dir_.path() / name;
    make_executable(fake, fake_ffmpeg(body));
    // emplace destroys the earlier ScopedEnv before it makes the new one, so a second call in the
    // same test does not stack on the first.
    fake_env_.emplace("FFMPEG_PATH", fake.string());
  }

  // Returns a copy, so a test can look through it without holding the mutex while jobs go on
  // adding events.
  std::vector<Event> events() {
    const std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits until `count` events arrived.
  bool wait_for_events(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The condition is checked before the first wait, so events that came earlier count too. Gives
    // false after 30 seconds.
    return changed_.wait_for(lock, seconds(30), [&] { return events_.size() >= count; });
  }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With an error code, a missing proxies folder gives an empty loop instead of an exception, so
    // "no folder" reads as "no leftovers".
    for (const auto& e : fs::directory_iterator(proxies(), ec)) {
      if (e.path().native().find(".partial.") != std::string::npos) out.push_back(e.path().filename());
    }
    return out;
  }

  static inline TempDir* clip_dir_ = nullptr;
  static inline std::optional<fs::path> clip_;
  // Members are built in this order, and cache_env_ needs the path of dir_, so dir_ must stay
  // above it.
  TempDir dir_;
  ScopedEnv cache_env_{"XDG_CACHE_HOME", (dir_.path() / "cache").string()};
  // Clears a value set on the developer's machine; fake_env_ comes later, so it is undone first.
  ScopedEnv ffmpeg_env_{"FFMPEG_PATH", std::nullopt};
  std::optional<ScopedEnv> fake_env_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  CommandRouter router_;  // last: its runtime ends first
};

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used in the test
// body; inside a helper only the helper would end.
#define REQUIRE_CLIP() \
  if (!clip_) GTEST_SKIP() << "ffmpeg and ffprobe are needed to make the test clip"

TEST_F(ProxyCommands, EncodesThenReusesAndResolves) {
  REQUIRE_CLIP();
  const fs::path src = source("beach.mp4");
  const auto first = generate(src);
  ASSERT_TRUE(first.ok()) << first.text;
  const JsonValue answer = project_model::parse_json_text(first.text).value();
  const std::string proxy = answer["proxyPath"].get<std::string>();
  // The modification time is part of the proxy's path, so it must be read from this very copy of
  // the clip.
  const auto stamp = process::read_file_stamp(src).value();
  const fs::path expected_proxy = md::proxy_output_path(proxies(), src, stamp.mtime_secs, md::default_proxy_spec());
  EXPECT_EQ(proxy, expected_proxy.string());
  // Members in this order; the arguments name the final proxy path.
  std::string args;
  for (const auto& a : md::proxy_ffmpeg_args(src, expected_proxy, md::default_proxy_spec())) {
    args += (args.empty() ? "" : ",") + json_text(a);
  }
  const std::string job = answer["jobId"].get<std::string>();
  // Compared as whole text, because a parsed comparison would not notice a change in the order of
  // members.
  EXPECT_EQ(first.text, R"({"jobId":)" + json_text(job) + R"(,"sourcePath":)" + json_text(src.string()) +
                            R"(,"proxyPath":)" + json_text(proxy) + R"(,"ffmpegArgs":[)" + args +
                            R"(],"cached":false})");
  EXPECT_TRUE(job.starts_with("proxy-beach-")) << job;
  ASSERT_TRUE(wait());

  // 0.0, out_time values up to 0.999, 1.0 at the end, 1.0 after the rename, done.
  const auto seen = events();
  // The least possible run has 0.0, 1.0, 1.0 and done; how many out_time values come between
  // depends on ffmpeg.
  ASSERT_GE(seen.size(), 4u);
  std::vector<double> progress;
  // Stops before the last event, which is the done event and has no progress.
  for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
    ASSERT_EQ(seen[i].name, "proxy:progress") << seen[i].payload;
    progress.push_back(seen[i].value()["progress"].get<double>());
  }
  EXPECT_EQ(seen.front().payload, md::proxy_progress_payload(job, src.string(), 0.0));
  EXPECT_EQ(progress.front(), 0.0);
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress[progress.size() - 1], 1.0);
  EXPECT_EQ(progress[progress.size() - 2], 1.0);
  // Leaves out the first value and the last two. With five values only those at 1 and 2 are
  // checked against 0.999.
  for (std::size_t i = 1; i + 2 < progress.size(); ++i) {
    EXPECT_GE(progress[i], 0.0);
    EXPECT_LE(progress[i], 0.999);
  }
  EXPECT_EQ(seen.back().name, "proxy:done");
  EXPECT_EQ(seen.back().payload, md::proxy_done_payload(job, src.string(), proxy, false));
  EXPECT_GT(fs::file_size(proxy), 0u);
  EXPECT_TRUE(leftovers().empty());

  // Recorded with the source's version; resolve hands out the proxy.
  const auto registry = md::load_proxy_registry(proxies());
  ASSERT_EQ(registry.entries.count(src.string()), 1u);
  const auto& entry = registry.entries.at(src.string());
  EXPECT_EQ(entry.proxy_path, proxy);
  EXPECT_EQ(entry.source_mtime_secs, stamp.mtime_secs);
  EXPECT_EQ(entry.source_size, stamp.size);
  // The source is listed twice but gets one member in the answer, and a path without an entry maps
  // to itself.
  const std::string paths =
      R"({"paths":[)" + json_text(src.string()) + R"(,"/not/registered.mov",)" + json_text(src.string()) + "],";
  EXPECT_EQ(
      call("resolve_media_paths", paths + R"("mode":"preview"})").text,
      "{" + json_text(src.string()) + ":" + json_text(proxy) + R"(,"/not/registered.mov":"/not/registered.mov"})");
  // In export mode the original is handed out even though a proxy is recorded.
  EXPECT_EQ(call("resolve_media_paths", paths + R"("mode":"export"})").text,
            "{" + json_text(src.string()) + ":" + json_text(src.string()) +
                R"(,"/not/registered.mov":"/not/registered.mov"})");

  // A repeat is reused: cached, one 1.0 and done with reused true.
  const auto second = generate(src);
  ASSERT_TRUE(second.ok()) << second.text;
  EXPECT_TRUE(second.text.ends_with(R"("cached":true})")) << second.text;
  const std::string job2 = project_model::parse_json_text(second.text).value()["jobId"].get<std::string>();
  ASSERT_TRUE(wait());
  const auto again = events();
  // The list still holds the events of the first run, so exactly two may be added and they start
  // at seen.size().
  ASSERT_EQ(again.size(), seen.size() + 2);
  EXPECT_EQ(again[seen.size()].payload, md::proxy_progress_payload(job2, src.string(), 1.0));
  EXPECT_EQ(again[seen.size() + 1].payload, md::proxy_done_payload(job2, src.string(), proxy, true));

  // Toggling off keeps the entries and makes every lookup answer its input.
  EXPECT_EQ(call("toggle_proxies", R"({"enabled":false})").text, "false");
  const auto off = md::load_proxy_registry(proxies());
  EXPECT_FALSE(off.enabled);
  EXPECT_EQ(off.entries, md::load_proxy_registry(proxies()).entries);
  EXPECT_EQ(off.entries.size(), 1u);
  EXPECT_EQ(call("resolve_media_paths", R"({"paths":[)" + json_text(src.string()) + R"(],"mode":""})").text,
            "{" + json_text(src.string()) + ":" + json_text(src.string()) + "}");
  // Proxies must be on again for the next step; while off, a lookup gives the source anyway and
  // the changed time would prove nothing.
  EXPECT_EQ(call("toggle_proxies", R"({"enabled":true})").text, "true");

  // A source changed since its proxy was made is not shown through it.
  const struct utimbuf later { stamp.mtime_secs + 10, stamp.mtime_secs + 10 };
  // Moves only the modification time, ten seconds on; the size stays the same. The time recorded
  // in the entry no longer matches, so the lookup falls back to the source.
  ASSERT_EQ(::utime(src.c_str(), &later), 0);
  EXPECT_EQ(call("resolve_media_paths", R"({"paths":[)" + json_text(src.string()) + R"(],"mode":""})").text,
            "{" + json_text(src.string()) + ":" + json_text(src.string()) + "}");
}

TEST_F(ProxyCommands, TwoJobsForOneProxyPathRunOneAfterTheOther) {
  REQUIRE_CLIP();
  const fs::path src = source("twice.mp4");
  ASSERT_TRUE(generate(src).ok());
  // Started without waiting for the first, so both jobs aim at the same proxy path at once.
  ASSERT_TRUE(generate(src).ok());
  ASSERT_TRUE(wait());
  std::vector<bool> reused;
  for (const auto& e : events()) {
    if (e.name == "proxy:done") reused.push_back(e.value()["reused"].get<bool>());
    EXPECT_NE(e.name, "proxy:error") << e.payload;
  }
  // One encoded; the other waited for it and took its proxy (the two "done"
  // events may come in either order).
  std::sort(reused.begin(), reused.end());
  // false sorts before true, so this holds whichever job finished first.
  EXPECT_EQ(reused, (std::vector<bool>{false, true}));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(ProxyCommands, AnEmptyProxyFileIsEncodedAgainAndAnUnreadableSourceFailsItsProbe) {
  REQUIRE_CLIP();
  const fs::path src = source("empty.mp4");
  const fs::path proxy =
      md::proxy_output_path(proxies(), src, process::read_file_stamp(src).value().mtime_secs, md::default_proxy_spec());
  write_file(proxy, "");
  const auto answer = generate(src);
  // "cached" is already true when a file stands at the proxy path. The job itself finds it empty
  // and encodes, so the done event says reused is false.
  EXPECT_TRUE(answer.text.ends_with(R"("cached":true})")) << answer.text;
  ASSERT_TRUE(wait());
  EXPECT_TRUE(events().back().payload.ends_with(R"("reused":false})")) << events().back().payload;
  EXPECT_GT(fs::file_size(proxy), 0u);

  // ffprobe decides first: a source it cannot read fails, finished proxy or not.
  const fs::path fake = dir_.path() / "ffprobe";
  // The proxy is finished by now, so only the failing probe can turn this run into an error.
  make_executable(fake, "#!/bin/sh\necho 'no such codec' >&2\nexit 1\n");
  const ScopedEnv use{"FFPROBE_PATH", fake.string()};
  const std::size_t before = events().size();
  ASSERT_TRUE(generate(src).ok());
  ASSERT_TRUE(wait());
  const auto seen = events();
  ASSERT_EQ(seen.size(), before + 1);  // no progress at all
  EXPECT_EQ(seen.back().name, "proxy:error");
  EXPECT_TRUE(seen.back().value()["error"].get<std::string>().starts_with("proxy probe failed: ffprobe failed for " +
                                                                          src.string()))
      << seen.back().payload;
}

TEST_F(ProxyCommands, FfmpegFailuresCarryItsLastWordsAndLeaveNoPartialFile) {
  REQUIRE_CLIP();
  // The script writes this to stderr before it prints to stdout. Stderr has to be drained
  // meanwhile, or the script would block and the job never end. The whole text is expected in the
  // error.
  const std::string flood(300'000, 'x');  // more than a pipe holds, before any progress line
  // Each error is "exit code" or "signal" with its number, then what ffmpeg wrote to stderr. A
  // killed script wrote nothing, and the line with a byte that is not UTF-8 is left out, so both
  // texts end after the colon.
  const struct {
    const char* name;
    const char* script;
    std::string error;
  } cases[] = {
      {"exit 1", "echo 'clip.mp4: Invalid data found when processing input' >&2\nexit 1",
       "proxy ffmpeg error: ffmpeg exited with exit code: 1: clip.mp4: Invalid data found when processing input"},
      {"signal", "kill -9 $$", "proxy ffmpeg error: ffmpeg exited with signal: 9: "},
      {"stderr flood", "head -c 300000 /dev/zero | tr '\\0' x >&2\necho progress=end\nexit 2",
       "proxy ffmpeg error: ffmpeg exited with exit code: 2: " + flood},
      {"not UTF-8", "printf '\\377 bad\\n' >&2\nexit 3", "proxy ffmpeg error: ffmpeg exited with exit code: 3: "},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use_fake_ffmpeg("ffmpeg-" + std::to_string(n), c.script);
    // n grows here, after the script took its name, so script and source share a number: ffmpeg-0
    // with fail0.mp4. A new source for each case also means a new proxy path.
    const fs::path src = source("fail" + std::to_string(n++) + ".mp4");
    const std::size_t before = events().size();
    ASSERT_TRUE(generate(src).ok());
    ASSERT_TRUE(wait());
    const auto seen = events();
    // Events of earlier cases stay in the list; those of this case start at index before.
    ASSERT_GT(seen.size(), before);
    EXPECT_EQ(seen[before].name, "proxy:progress");
    EXPECT_EQ(seen[before].value()["progress"].get<double>(), 0.0);
    EXPECT_EQ(seen.back().name, "proxy:error");
    EXPECT_EQ(seen.back().value()["error"].get<std::string>(), c.error);
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(md::load_proxy_registry(proxies()).entries.empty());
  }
}

TEST_F(ProxyCommands, CancelStopsFfmpegAndRemovesThePartialFile) {
  REQUIRE_CLIP();
  // exec puts sleep in the place of the shell, so stopping the process stops the sleep itself and
  // leaves no child holding the output open.
  use_fake_ffmpeg("ffmpeg-sleeps", "echo out_time_us=0\nexec sleep 30");
  const fs::path src = source("cancel.mp4");
  const auto started = generate(src);
  ASSERT_TRUE(started.ok()) << started.text;
  const std::string job = project_model::parse_json_text(started.text).value()["jobId"].get<std::string>();
  // The second event proves that the script is running and its output is read, so the cancel below
  // meets a live process and not a job about to start.
  ASSERT_TRUE(wait_for_events(2));  // 0.0 at the start, 0.0 from the line
  EXPECT_EQ(call("cancel_proxy_job", R"({"jobId":)" + json_text(job) + "}").text, "true");
  ASSERT_TRUE(wait());
  const auto seen = events();
  EXPECT_EQ(seen.back().payload, md::proxy_error_payload(job, src.string(), "proxy generation cancelled"));
  EXPECT_TRUE(leftovers().empty());
  EXPECT_TRUE(md::load_proxy_registry(proxies()).entries.empty());
  // The job's thread has ended: its id is gone.
  EXPECT_EQ(call("cancel_proxy_job", R"({"jobId":)" + json_text(job) + "}").text, "false");
  // An id that never existed answers the same as one that has ended.
  EXPECT_EQ(call("cancel_proxy_job", R"({"jobId":"proxy-never-1"})").text, "false");
}

TEST_F(ProxyCommands, SourceAndArgumentFaults) {
  // A folder named like a video: existing is not enough, the source has to be a file.
  const fs::path folder = dir_.path() / "folder.mov";
  fs::create_directories(folder);
  EXPECT_EQ(generate(folder).text, "proxy source not found: " + folder.string());
  EXPECT_EQ(generate(dir_.path() / "missing.mov").text,
            "proxy source not found: " + (dir_.path() / "missing.mov").string());
  // The refusal comes before a job is registered, so the map stays empty.
  EXPECT_EQ((*state_->proxy_jobs.lock())->size(), 0u);

  // The file exists, so the refusals below can come only from the spec. Its content does not
  // matter, as no job gets as far as probing it.
  write_file(dir_.path() / "x.mov", "not media");
  EXPECT_EQ(generate(dir_.path() / "x.mov", R"({"longEdge":720,"codec":"hevc"})").text,
            "invalid args `spec` for command `generate_proxy`: unknown variant `hevc`, expected `h264` or `prores`");
  EXPECT_EQ(generate(dir_.path() / "x.mov", R"({"codec":"prores"})").text,
            "invalid args `spec` for command `generate_proxy`: missing field `longEdge`");
  EXPECT_EQ(call("toggle_proxies", R"({"enabled":1})").text,
            "invalid args `enabled` for command `toggle_proxies`: invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(call("resolve_media_paths", R"({"paths":"a","mode":""})").text,
            "invalid args `paths` for command `resolve_media_paths`: invalid type: string \"a\", expected a sequence");
  EXPECT_EQ(call("resolve_media_paths", R"({"paths":[],"mode":"export"})").text, "{}");

  // No cache folder to be had: every command that needs it says so.
  const ScopedEnv no_cache{"XDG_CACHE_HOME", std::nullopt};
  // Both variables are restored when the test ends. With neither set there is no place to derive
  // the cache folder from.
  const ScopedEnv no_home{"HOME", std::nullopt};
  const std::string why = "failed to resolve app cache dir: XDG_CACHE_HOME is not an absolute path and HOME is not set";
  // The same export lookup of no paths answered {} above; now it fails, so the folder is resolved
  // even when nothing is looked up.
  EXPECT_EQ(call("resolve_media_paths", R"({"paths":[],"mode":"export"})").text, why);
  EXPECT_EQ(call("toggle_proxies", R"({"enabled":true})").text, why);
  EXPECT_EQ(generate(dir_.path() / "x.mov").text, why);
  EXPECT_EQ((*state_->proxy_jobs.lock())->size(), 0u);
}

TEST_F(ProxyCommands, APoisonedJobMapIsReported) {
  state_->proxy_jobs.lock().value().poison();
  EXPECT_EQ(call("cancel_proxy_job", R"({"jobId":"x"})").text, "proxy jobs poisoned");
  // A file that exists, so that a missing source cannot be what the command reports.
  write_file(dir_.path() / "x.mov", "bytes");
  EXPECT_EQ(generate(dir_.path() / "x.mov").text, "proxy jobs poisoned");
}

TEST_F(ProxyCommands, BatchTakesExistingVideosInOrderAndStopsWhenCancelled) {
  REQUIRE_CLIP();
  use_fake_ffmpeg("ffmpeg-sleeps", "echo out_time_us=0\nexec sleep 30");
  const fs::path a = source("a.mp4");
  const fs::path b = source("b.mp4");
  write_file(dir_.path() / "media" / "still.png", "png");
  // Two of the six entries qualify. The image and audio entries are of the wrong kind, deleted.mp4
  // does not exist and the media folder is no file, which leaves a and then b.
  const std::vector<ProxyMediaEntry> entries{{"image", (dir_.path() / "media" / "still.png").string()},
                                             {"video", a.string()},
                                             {"audio", a.string()},
                                             {"video", (dir_.path() / "media" / "deleted.mp4").string()},
                                             {"video", (dir_.path() / "media").string()},
                                             {"video", b.string()}};
  std::string asked;
  // Calls the handler directly with a loader of the test's choice, so the media entries need no
  // project on disk. Jobs still run in the background of router_ and send their events through it.
  auto run = [&](std::string payload, ProxyMediaEntriesLoader load) {
    CommandContext context(CommandMessage{"generate_proxies_for_project", JsonPayload::from_text(payload).value()},
                           router_);
    return generate_proxies_for_project_with(context, load);
  };
  const auto answer = run(R"({"projectId":"p1"})", [&](std::string_view id) {
    asked = id;
    return std::expected<std::vector<ProxyMediaEntry>, std::string>(entries);
  });
  ASSERT_TRUE(answer.ok()) << answer.text;
  EXPECT_EQ(asked, "p1");
  const JsonValue value = project_model::parse_json_text(answer.text).value();
  const std::string batch = value["batchJobId"].get<std::string>();
  EXPECT_TRUE(batch.starts_with("proxy-batch-p1-")) << batch;
  EXPECT_EQ(answer.text, R"({"batchJobId":)" + json_text(batch) + R"(,"sources":[)" + json_text(a.string()) + "," +
                             json_text(b.string()) + R"(],"count":2})");

  // Both events belong to a: 0.0 at the start and 0.0 from the script's line. Cancelling now
  // catches the batch in its first source.
  ASSERT_TRUE(wait_for_events(2));
  // One flag serves the whole batch, so its id stops the running source and keeps b from starting.
  EXPECT_EQ(call("cancel_proxy_job", R"({"jobId":)" + json_text(batch) + "}").text, "true");
  ASSERT_TRUE(wait());
  // The running source stops; the next one never starts.
  for (const auto& e : events()) {
    EXPECT_EQ(e.value()["jobId"].get<std::string>(), batch);
    EXPECT_EQ(e.value()["sourcePath"].get<std::string>(), a.string());
  }
  // The error names the source that was running, under the id of the batch.
  EXPECT_EQ(events().back().payload, md::proxy_error_payload(batch, a.string(), "proxy generation cancelled"));

  // No video: an empty batch still gets its id and ends at once; the store's
  // message passes unchanged.
  const auto empty = run(R"({"projectId":"p2","spec":null})", [](std::string_view) {
    return std::expected<std::vector<ProxyMediaEntry>, std::string>(std::vector<ProxyMediaEntry>{});
  });
  EXPECT_TRUE(empty.text.ends_with(R"(,"sources":[],"count":0})")) << empty.text;
  const auto refused = run(R"({"projectId":"../x"})", [](std::string_view) {
    return std::expected<std::vector<ProxyMediaEntry>, std::string>(std::unexpected("invalid project id"));
  });
  EXPECT_EQ(refused.text, "invalid project id");
  ASSERT_TRUE(wait());
  // The cancelled batch and the empty one have both taken themselves out of the map, and the
  // refused one left nothing there.
  EXPECT_EQ((*state_->proxy_jobs.lock())->size(), 0u);
}

}  // namespace
}  // namespace zelvane::desktop

namespace zelvane::desktop {
namespace {

// Routed: the batch takes its sources from the project's media index.
TEST_F(ProxyCommands, RoutedBatchReadsTheProjectMediaIndex) {
  REQUIRE_CLIP();
  // Set for this test alone, and before the call, because the project's folder is looked up below
  // it.
  const ScopedEnv data{"XDG_DATA_HOME", (dir_.path() / "data").string()};
  const fs::path media = dir_.path() / "data" / "com.zelvane.desktop" / "projects" / "p1" / "media";
  fs::create_directories(media);
  const fs::path video = media / "1b4e28ba-2fa1-41d2-883f-0016d3cca427.mp4";
  fs::copy_file(*clip_, video);
  write_file(media / "6fa459ea-ee8a-4ca4-894e-db77e160355e.png", "png");

  // The spec may also be an array, read by position; it must give the same values as the ProxySpec
  // built below.
  const auto answer = call("generate_proxies_for_project", R"({"projectId":"p1","spec":[480,"h264",30]})");
  ASSERT_TRUE(answer.ok()) << answer.text;
  // The png in the same folder is not a video, so one source is left.
  EXPECT_TRUE(answer.text.ends_with(R"(,"sources":[)" + json_text(video.string()) + R"(],"count":1})")) << answer.text;
  ASSERT_TRUE(wait());
  const auto seen = events();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().name, "proxy:done") << seen.back().payload;
  const md::ProxySpec spec{480, md::ProxyCodec::H264, 30};
  // The spec is part of the proxy's path, so equal paths show that the array's values, and not the
  // default ones, were used.
  EXPECT_EQ(seen.back().value()["proxyPath"].get<std::string>(),
            md::proxy_output_path(proxies(), video, process::read_file_stamp(video).value().mtime_secs, spec).string());

  // The id would lead out of the projects folder and is refused, with the id itself in the text.
  EXPECT_EQ(call("generate_proxies_for_project", R"({"projectId":"../x"})").text, "Invalid project id: ../x");
}

}  // namespace
}  // namespace zelvane::desktop
