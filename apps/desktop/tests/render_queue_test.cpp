// The render queue: its file, its commands, and the dispatcher's state table
// with a fake exporter.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "render_queue_fixture.h"
#include "test_dirs.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/desktop/shell/desktop_shell.h"
#include "zelvane/desktop/shell/startup.h"
#include "zelvane/export_jobs/render_queue.h"
#include "zelvane/export_jobs/render_queue_records.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
using export_jobs::test::json;
using export_jobs::test::kConfig;
using export_jobs::test::kT;
using export_jobs::test::QueueFile;
using export_jobs::test::read_text;
using export_jobs::test::sample_job;
using export_pipeline::ExportError;
using project_model::JsonValue;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// ---------------------------------------------------------------------------
// Commands and the dispatcher, with a fake exporter

// Records every notified view; waits for a count.
class ViewLog {
 public:
  // The closure holds a plain pointer to this log, so the log has to outlive whatever thread calls
  // it. It locks because notices arrive from other threads while the test thread reads.
  export_jobs::RenderQueueNotify notify() {
    return [this](const export_jobs::RenderJobView& view) {
      std::lock_guard lock(mutex_);
      views_.push_back(view);
      changed_.notify_all();
    };
  }
  // Returns a copy of what has arrived, even when the 20 seconds run out first. The vector can
  // then be shorter than count, and a check of the whole sequence fails instead of hanging.
  std::vector<export_jobs::RenderJobView> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return views_.size() >= count; });
    return views_;
  }
  std::vector<export_jobs::RenderJobView> views() {
    std::lock_guard lock(mutex_);
    return views_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<export_jobs::RenderJobView> views_;
};

// One step of a scripted export.
using Script = std::function<std::expected<std::uint64_t, ExportError>(const export_jobs::RenderJob&,
                                                                       const export_jobs::ExportHooks&)>;

// Sets the kind only. The helpers below add the fields that belong to their kind, and the rest
// keep their defaults.
export_jobs::ExportProgress event(export_jobs::ExportProgress::Kind kind) {
  export_jobs::ExportProgress p;
  p.kind = kind;
  return p;
}
export_jobs::ExportProgress started(std::uint64_t total) {
  export_jobs::ExportProgress p = event(export_jobs::ExportProgress::Kind::Started);
  p.frame_total = total;
  return p;
}
// The index counts from zero while the progress counts finished frames: frame(1, 2) gives 2/2 =
// 1.0 and frame(39, 100) gives 40/100 = 0.4. A total of zero would divide by zero.
export_jobs::ExportProgress frame(std::uint64_t i, std::uint64_t total) {
  export_jobs::ExportProgress p = event(export_jobs::ExportProgress::Kind::Frame);
  p.frame_total = total;
  p.index = i;
  p.progress = static_cast<double>(i + 1) / static_cast<double>(total);
  return p;
}
export_jobs::ExportProgress done(std::uint64_t bytes) {
  export_jobs::ExportProgress p = event(export_jobs::ExportProgress::Kind::Done);
  p.bytes_written = bytes;
  return p;
}

// Drives a real queue through the same router commands the desktop uses, with a scripted function
// in place of the exporter. A test calls make, usually enqueues, then starts the dispatcher if
// jobs are to run. Until then the jobs stay queued, so the commands can be checked without any
// thread.
class RenderQueueTest : public ::testing::Test {
 protected:
  // The stop has to come before the join, since the dispatcher thread runs until it is told to
  // end. A std::thread destroyed while still joinable would terminate the whole test program. Both
  // checks allow for a test that never made a queue or never started the thread.
  void TearDown() override {
    if (queue_) queue_->stop_dispatcher();
    if (dispatcher_.joinable()) dispatcher_.join();
  }

  // A router whose state holds a queue run by `script`; no dispatcher yet.
  void make(Script script, export_jobs::JobThreadStarter starter = {}, std::vector<export_jobs::RenderJob> jobs = {}) {
    // The queue is shared between the fixture, the application state and later the dispatcher
    // thread, so tests can look at its state directly as well as through commands.
    queue_ = std::make_shared<export_jobs::RenderQueue>(std::move(jobs), queue_file_.path(), std::move(script),
                                                        std::move(starter));
    // Replaces the time source, so ids and time stamps are exact values. The clock is read from
    // other threads while a test moves it, hence the atomic.
    queue_->clock = [this] { return now_.load(); };
    AppStateSettings settings;
    settings.render_queue = queue_;
    ASSERT_TRUE(router_.manage(std::make_shared<AppState>(std::move(settings))));
  }
  void start_dispatcher() {
    // The thread takes its own shared pointer to the queue, but the notifier still points into
    // log_, which is why TearDown joins before the members go.
    dispatcher_ = std::thread([q = queue_, n = log_.notify()] { export_jobs::run_render_queue_dispatcher(q, n); });
  }

  // Takes a JSON array as text and wraps it in the args object the command expects, so tests can
  // pass malformed jobs as well.
  CommandAnswer enqueue(std::string_view jobs_json) {
    return router_.call("enqueue_export", json(R"({"args":{"jobs":)" + std::string(jobs_json) + "}}"));
  }
  // Builds one job as text. The extra part is raw JSON members without braces, and an empty one
  // also drops the comma, giving a job with no outputPath at all.
  static std::string spec(std::string_view extra = R"("outputPath":"/out/a.mp4")",
                          std::string_view project = R"({"metadata":{"id":"p1"}})") {
    return R"({"project":)" + std::string(project) + R"(,"config":)" + std::string(kConfig) +
           (extra.empty() ? "" : ",") + std::string(extra) + "}";
  }
  JsonValue list() {
    const auto answer = router_.call("list_render_queue", JsonValue::object());
    EXPECT_TRUE(answer.ok()) << answer.text;
    return json(answer.text);
  }
  // False covers both a wait that gives no value and one that answers false, so callers can assert
  // on one result.
  bool wait_idle() {
    auto idle = queue_->wait_idle(std::chrono::steady_clock::now() + std::chrono::seconds(20));
    return idle && *idle;
  }

  // Members are destroyed in reverse order, so the file's folder and the clock value outlast the
  // router, the queue and the log that are declared after them.
  const QueueFile queue_file_{"data/render-queue.json"};
  std::atomic<std::uint64_t> now_{kT};
  CommandRouter router_;
  std::shared_ptr<export_jobs::RenderQueue> queue_;
  ViewLog log_;
  std::thread dispatcher_;
};

// For tests that only exercise commands. ADD_FAILURE does not leave the lambda, so it still has to
// return a value.
Script never_runs() {
  return
      [](const export_jobs::RenderJob&, const export_jobs::ExportHooks&) -> std::expected<std::uint64_t, ExportError> {
        ADD_FAILURE() << "the exporter ran";
        return 0;
      };
}

TEST_F(RenderQueueTest, EnqueueBuildsIdsAndSavesWithoutEvents) {
  make(never_runs());
  auto answer = enqueue("[" + spec() + "," + spec(R"("outputPath":"/out/b.mp4","label":"B","sceneId":"s2")") + "]");
  ASSERT_TRUE(answer.ok()) << answer.text;
  // An id is made of the project's id, the clock's second and the job's position in its batch,
  // here 0 and 1.
  EXPECT_EQ(answer.text, R"(["render-p1-1700000000-0","render-p1-1700000000-1"])");
  // The same second again: ids stay unique.
  answer = enqueue("[" + spec() + "," + spec(R"("outputPath":"/o")", R"({"metadata":{"id":7}})") + "]");
  // The clock has not moved, so position 0 of project p1 collides and gets the suffix -2. The
  // second job's project id is the number 7, not a string, so the word project stands in, and that
  // id is still free.
  EXPECT_EQ(answer.text, R"(["render-p1-1700000000-0-2","render-project-1700000000-1"])");

  const JsonValue jobs = list();
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_EQ(jobs[1].at("label"), "B");
  EXPECT_EQ(jobs[1].at("sceneId"), "s2");
  EXPECT_EQ(jobs[1].at("status"), "queued");
  EXPECT_EQ(jobs[1].at("enqueuedAt"), kT);
  // No dispatcher runs here, so the file can only have been written by the enqueue command itself.
  auto saved = export_jobs::read_queue_store(queue_file_.text());
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(saved->jobs.size(), 4u);
  EXPECT_EQ(saved->jobs[0].project.get(), json(R"({"metadata":{"id":"p1"}})"));
  EXPECT_TRUE(log_.views().empty());
}

TEST_F(RenderQueueTest, EnqueueSettingsAndOutputPaths) {
  // Must be set before the enqueue, because default output paths are worked out then and are
  // placed below this folder.
  ScopedEnv cache("XDG_CACHE_HOME", (queue_file_.folder() / "cache").string());
  make(never_runs());
  const std::string audio_on =
      R"({"width":2,"height":2,"fps":[1,1],"format":"webm","quality":"low","exportWithAudio":true,"audioWavPath":"/a.wav"})";
  // Five jobs in one batch: outputPath absent, null and empty, then two whose project is the
  // number 1 and whose audio settings sit both in the config and beside it.
  const std::string jobs = "[" + spec("") + "," + spec(R"("outputPath":null)") + "," + spec(R"("outputPath":"")") +
                           R"(,{"project":1,"config":)" + audio_on + R"(,"includeAudio":false},)" +
                           R"({"project":1,"config":)" + std::string(kConfig) +
                           R"(,"includeAudio":true,"audioWavPath":"/b.wav","mediaPaths":{"m":"/m.mov"}}])";
  ASSERT_TRUE(enqueue(jobs).ok());
  const fs::path temp = queue_file_.folder() / "cache" / "com.zelvane.desktop" / "tmp";
  const JsonValue listed = list();
  // An absent and a null path are treated alike. The file name puts a prefix before the job id,
  // which itself begins with render-, so that word appears twice.
  EXPECT_EQ(listed[0].at("outputPath"), (temp / "zelvane-render-render-p1-1700000000-0.mp4").string());
  EXPECT_EQ(listed[1].at("outputPath"), (temp / "zelvane-render-render-p1-1700000000-1.mp4").string());
  // An empty string counts as a given path and is kept, unlike null.
  EXPECT_EQ(listed[2].at("outputPath"), "");
  // The extension follows the config's format, webm here. A project that is no object has no id to
  // use, so the job id says project.
  EXPECT_EQ(listed[3].at("outputPath"), (temp / "zelvane-render-render-project-1700000000-3.webm").string());
  // includeAudio false beside the config does not switch off audio that the config itself asks
  // for.
  EXPECT_EQ(listed[3].at("config").at("exportWithAudio"), true);
  EXPECT_EQ(listed[4].at("config").at("exportWithAudio"), true);
  // The path given beside the config ends up in the job's config, so the exporter needs to look in
  // one place only.
  EXPECT_EQ(listed[4].at("config").at("audioWavPath"), "/b.wav");
  // The lock is held until the end of the test, so this comes after the last command: commands
  // take the same lock.
  auto held = queue_->state.lock();
  EXPECT_EQ((**held).jobs[4].media_paths.at("m"), "/m.mov");
}

TEST_F(RenderQueueTest, RefusedJobKeepsEarlierOnesQueued) {
  make(never_runs());
  const std::string hdr =
      R"({"width":2,"height":2,"fps":[1,1],"format":"mp4","quality":"low","hdr":"hdr10","videoCodec":"h264"})";
  // The middle job asks for hdr10 with h264, which is refused. Jobs are taken in order, so the
  // first is already queued by then and the third is not reached.
  const auto answer = enqueue("[" + spec() + R"(,{"project":{},"config":)" + hdr + "}," + spec() + "]");
  ASSERT_FALSE(answer.ok());
  EXPECT_THAT(answer.text, StartsWith("unsupported export configuration: "));
  const JsonValue listed = list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].at("status"), "queued");
  // The file agrees with memory: the job accepted before the refusal is saved too.
  EXPECT_EQ(export_jobs::read_queue_store(queue_file_.text())->jobs.size(), 1u);

  EXPECT_EQ(enqueue("[]").text, "enqueue_export requires at least one job");
  // A missing field is caught while the arguments are read, so the message names the command and
  // the argument, unlike the refusal of an empty batch.
  EXPECT_EQ(enqueue(R"([{"config":)" + std::string(kConfig) + "}]").text,
            "invalid args `args` for command `enqueue_export`: missing field `project`");
}

TEST_F(RenderQueueTest, CancelAndClearQueuedJobs) {
  make(never_runs());
  ASSERT_TRUE(enqueue("[" + spec() + "," + spec() + "," + spec() + "]").ok());
  // Moves the clock on after the enqueue, so finishedAt can be told apart from enqueuedAt.
  now_ = kT + 3;
  auto cancel = [&](std::string_view id) { return router_.call("cancel_render_job", JsonValue{{"jobId", id}}).text; };
  EXPECT_EQ(cancel("render-p1-1700000000-1"), "true");
  // The job is already canceled, so there is nothing left to cancel. That, like an unknown id,
  // answers false and is no error.
  EXPECT_EQ(cancel("render-p1-1700000000-1"), "false");
  EXPECT_EQ(cancel("nope"), "false");
  JsonValue listed = list();
  EXPECT_EQ(listed[1].at("status"), "canceled");
  EXPECT_EQ(listed[1].at("finishedAt"), kT + 3);
  // A cancel is an end of its own and not a failure, so no error text is stored.
  EXPECT_TRUE(listed[1].at("error").is_null());
  EXPECT_EQ(export_jobs::read_queue_store(queue_file_.text())->jobs[1].status, export_jobs::RenderJobStatus::Canceled);

  // The answer is the number of jobs removed. The canceled one goes, and the two still queued keep
  // their order and ids.
  EXPECT_EQ(router_.call("clear_completed", JsonValue::object()).text, "1");
  listed = list();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].at("id"), "render-p1-1700000000-0");
  EXPECT_EQ(listed[1].at("id"), "render-p1-1700000000-2");
  // With the file gone, a save would show itself by bringing it back.
  fs::remove(queue_file_.path());
  EXPECT_EQ(router_.call("clear_completed", JsonValue::object()).text, "0");
  EXPECT_FALSE(fs::exists(queue_file_.path()));  // nothing removed, nothing written
  EXPECT_EQ(list().size(), 2u);
}

TEST_F(RenderQueueTest, PoisonedLockRejectsEveryCommand) {
  make(never_runs());
  {
    // The inner block releases the lock before the commands run. The poison mark outlasts the
    // guard, so each later lock attempt reports it.
    auto held = queue_->state.lock();
    held->poison();
  }
  for (const char* name : {"list_render_queue", "clear_completed"}) {
    EXPECT_EQ(router_.call(name, JsonValue::object()).text, "render queue poisoned") << name;
  }
  // The id is unknown, yet the answer is the lock's error and not false: the lock is taken before
  // the id is looked up.
  EXPECT_EQ(router_.call("cancel_render_job", JsonValue{{"jobId", "x"}}).text, "render queue poisoned");
  EXPECT_EQ(enqueue("[" + spec() + "]").text, "render queue poisoned");
}

std::vector<std::string> statuses(const std::vector<export_jobs::RenderJobView>& views) {
  std::vector<std::string> out;
  for (const auto& v : views) out.emplace_back(export_jobs::render_job_status_word(v.job.status));
  return out;
}

// Follows one job from claim to end. Seven views are expected: the claim, the started event, two
// frames, the note, the done event, and the end recorded from the exporter's return value.
TEST_F(RenderQueueTest, JobRunsThroughItsStatesWithEvents) {
  make([&](const export_jobs::RenderJob& job,
           const export_jobs::ExportHooks& hooks) -> std::expected<std::uint64_t, ExportError> {
    EXPECT_EQ(job.output_path, "/out/a.mp4");
    EXPECT_EQ(job.project.get(), json(R"({"metadata":{"id":"p1"}})"));
    hooks.progress(started(2));
    for (std::uint64_t i = 0; i < 2; ++i) {
      // Asked before each frame, as an exporter would do. Nobody cancels here, so both frames are
      // reported.
      if (hooks.cancelled()) return std::unexpected(ExportError::cancelled());
      hooks.progress(frame(i, 2));
    }
    hooks.note("Export compositor fallback (x)");
    hooks.progress(done(1234));
    return 1234;
  });
  ASSERT_TRUE(enqueue("[" + spec() + "]").ok());
  // The job was enqueued at kT, so a start time of kT + 1 shows that the clock is read again at
  // the claim.
  now_ = kT + 1;
  start_dispatcher();
  ASSERT_TRUE(wait_idle());
  // Being idle and having delivered every notice are waited for separately, so the checks do not
  // depend on which comes first.
  const auto views = log_.wait_for(7);
  EXPECT_THAT(statuses(views),
              ::testing::ElementsAre("running", "running", "running", "running", "running", "done", "done"));
  EXPECT_EQ(views[0].job.started_at, kT + 1);
  // The stored index is one more than the event's: frame(0, 2) is kept as 1 and frame(1, 2) as 2,
  // so it reads as the number of frames finished.
  EXPECT_EQ(views[2].job.frame_index, 1u);
  EXPECT_EQ(views[3].job.frame_index, 2u);
  EXPECT_EQ(views[3].job.progress, 1.0);
  EXPECT_EQ(views[4].job.pipeline_note, "Export compositor fallback (x)");
  EXPECT_EQ(views[6].job.bytes_written, 1234u);
  EXPECT_EQ(views[6].job.finished_at, kT + 1);
  // The final state and the note are in the file as well, so they survive a restart.
  auto saved = export_jobs::read_queue_store(queue_file_.text());
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->jobs[0].status, export_jobs::RenderJobStatus::Done);
  EXPECT_EQ(saved->jobs[0].pipeline_note, "Export compositor fallback (x)");
}

// A failure reaches the queue twice, first as an event with a bare message and then as the
// returned error. The second text replaces the first, so the job ends with the error's own prefix,
// "ffmpeg error: ".
TEST_F(RenderQueueTest, FailureTakesTheAnsweredErrorsText) {
  make([](const export_jobs::RenderJob&,
          const export_jobs::ExportHooks& hooks) -> std::expected<std::uint64_t, ExportError> {
    hooks.progress(started(1));
    export_jobs::ExportProgress failed = event(export_jobs::ExportProgress::Kind::Failed);
    failed.message = "encoder said no";
    hooks.progress(failed);
    return std::unexpected(ExportError::ffmpeg("encoder said no"));
  });
  ASSERT_TRUE(enqueue("[" + spec() + "]").ok());
  start_dispatcher();
  ASSERT_TRUE(wait_idle());
  // Four views: the claim, the started event, the failed event and the recorded end.
  const auto views = log_.wait_for(4);
  EXPECT_THAT(statuses(views), ::testing::ElementsAre("running", "running", "failed", "failed"));
  EXPECT_EQ(views[2].job.error, "encoder said no");
  EXPECT_EQ(views[3].job.error, "ffmpeg error: encoder said no");
}

// A running job's cancel only sets its flag; its thread records the end.
TEST_F(RenderQueueTest, CancelRunningJobAndGoOnWithTheNext) {
  // Tracks how many exports run at once and the highest number seen. It has to stay at 1, since
  // the dispatcher runs one job at a time.
  std::atomic<int> running{0}, most{0};
  std::promise<void> first_running;
  make([&](const export_jobs::RenderJob& job,
           const export_jobs::ExportHooks& hooks) -> std::expected<std::uint64_t, ExportError> {
    most = std::max(most.load(), ++running);
    hooks.progress(started(1000));
    // Only the first job, whose id ends with its position 0, waits for a cancel. The second runs
    // straight through, so the promise is set once; setting it twice would throw.
    if (job.id.ends_with("-0")) {
      first_running.set_value();
      while (!hooks.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      hooks.progress(event(export_jobs::ExportProgress::Kind::Cancelled));
      --running;
      return std::unexpected(ExportError::cancelled());
    }
    --running;
    return 10;
  });
  ASSERT_TRUE(enqueue("[" + spec() + "," + spec() + "]").ok());
  start_dispatcher();
  // Without this wait the cancel could reach the job while it is still queued, which is a
  // different path through the queue.
  first_running.get_future().wait();
  EXPECT_EQ(list()[1].at("status"), "queued");
  EXPECT_EQ(router_.call("cancel_render_job", JsonValue{{"jobId", "render-p1-1700000000-0"}}).text, "true");
  ASSERT_TRUE(wait_idle());
  const JsonValue listed = list();
  EXPECT_EQ(listed[0].at("status"), "canceled");
  EXPECT_TRUE(listed[0].at("error").is_null());
  EXPECT_FALSE(listed[0].at("finishedAt").is_null());
  EXPECT_EQ(listed[1].at("status"), "done");
  EXPECT_EQ(most.load(), 1);
  // The flag is dropped once the job has ended, and the running count checked below is back at
  // zero, so neither keeps the next job from being claimed.
  EXPECT_TRUE(queue_->cancel_flags.ids().empty());
  auto held = queue_->state.lock();
  EXPECT_EQ((**held).running, 0u);
}

// The starter refuses the first thread and accepts the second. The job without a thread has to be
// recorded as failed and must not block the one behind it.
TEST_F(RenderQueueTest, JobThreadThatCannotStartFailsItsJob) {
  std::atomic<int> starts{0};
  make([](const export_jobs::RenderJob&,
          const export_jobs::ExportHooks&) -> std::expected<std::uint64_t, ExportError> { return 5; },
       [&](std::function<void()> body) -> std::expected<void, std::string> {
         if (starts++ == 0) return std::unexpected(std::string("Resource temporarily unavailable"));
         // The thread is detached, so nothing joins it; waiting for the queue to be idle is what
         // tells the test that the job has ended.
         std::thread(std::move(body)).detach();
         return {};
       });
  ASSERT_TRUE(enqueue("[" + spec() + "," + spec() + "]").ok());
  start_dispatcher();
  ASSERT_TRUE(wait_idle());
  const JsonValue listed = list();
  EXPECT_EQ(listed[0].at("status"), "failed");
  EXPECT_EQ(listed[0].at("error"), "failed to spawn thread: Resource temporarily unavailable");
  EXPECT_EQ(listed[1].at("status"), "done");
  EXPECT_EQ(listed[1].at("bytesWritten"), 5);
}

// A job restored as queued is claimed again with a new startedAt and runs
// from its first frame.
TEST_F(RenderQueueTest, RestoredRunningJobRunsAgain) {
  // Stands for a job that was cut off in the middle: still marked running, with an old start time
  // and seven frames counted.
  export_jobs::RenderJob job = sample_job();
  job.status = export_jobs::RenderJobStatus::Running;
  job.started_at = 1;
  job.frame_index = 7;
  queue_file_.write({job});
  // 99 is a value the script would not see, so a final 0 proves both that the job ran and that its
  // frame count was reset.
  std::atomic<std::uint64_t> first_frame{99};
  make(
      [&](const export_jobs::RenderJob& j,
          const export_jobs::ExportHooks&) -> std::expected<std::uint64_t, ExportError> {
        first_frame = j.frame_index;
        return 1;
      },
      {}, export_jobs::restore_render_queue(queue_file_.path(), kT).jobs);
  now_ = kT + 20;
  start_dispatcher();
  ASSERT_TRUE(wait_idle());
  // The script reports no progress, so there are just two views: the claim and the end.
  const auto views = log_.wait_for(2);
  EXPECT_EQ(views[0].job.started_at, kT + 20);
  EXPECT_EQ(first_frame.load(), 0u);
}

// The window's close, with a scripted answer to its question.
class ScriptedDialog final : public MessageDialog {
 public:
  explicit ScriptedDialog(bool quit) : quit_(quit) {}
  // Keeps each question before answering, so a test can check both that it was asked and how it
  // was worded. True stands for the confirming button.
  bool ask(const DialogRequest& request) override {
    asked.push_back(request);
    return quit_;
  }
  std::vector<DialogRequest> asked;

 private:
  bool quit_;
};

// Lends the fixture's router to the code that expects a start-up shell. It holds a reference, so
// the router has to outlive it.
class RouterShell final : public StartupShell {
 public:
  explicit RouterShell(CommandRouter& router) : router_(router) {}
  CommandRouter& router() override { return router_; }

 private:
  CommandRouter& router_;
};

// Closing the window while a job runs asks first. "Keep working" leaves it
// running; "Quit" stops it as a cancel would (the export removes its partial
// file) but keeps it queued, saved so, and claims nothing more: the next
// start runs it from its first frame.
TEST_F(RenderQueueTest, AQuitWhileAJobRunsAsksThenLeavesItQueuedForTheNextStart) {
  // Set on each run of the script, so it works only because a single run is expected; runs is
  // checked at the end.
  std::promise<void> running;
  std::atomic<int> runs{0};
  make([&](const export_jobs::RenderJob&,
           const export_jobs::ExportHooks& hooks) -> std::expected<std::uint64_t, ExportError> {
    ++runs;
    hooks.progress(started(100));
    // Puts real progress on the job, 40 of 100 frames, so the zeros found after the quit show a
    // reset and not a job that never moved.
    hooks.progress(frame(39, 100));
    running.set_value();
    while (!hooks.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    hooks.progress(event(export_jobs::ExportProgress::Kind::Cancelled));
    return std::unexpected(ExportError::cancelled());
  });
  ASSERT_TRUE(enqueue("[" + spec() + "," + spec() + "]").ok());
  RouterShell shell(router_);
  ScriptedDialog idle(true);
  // Two jobs are queued, but waiting jobs alone do not hold the window open. The dialog would have
  // said yes; that it was not asked is the point.
  EXPECT_TRUE(confirm_window_close(shell, idle, std::chrono::seconds(20)));
  EXPECT_TRUE(idle.asked.empty()) << "nothing runs yet: nothing to ask";
  start_dispatcher();
  running.get_future().wait();

  ScriptedDialog stay(false);
  // False means the window stays open. The script is still looping on its cancel flag, so the
  // status checked below is that of a live export.
  EXPECT_FALSE(confirm_window_close(shell, stay, std::chrono::seconds(20)));
  ASSERT_EQ(stay.asked.size(), 1u);
  EXPECT_EQ(stay.asked[0].title, kCloseDuringExportTitle);
  EXPECT_EQ(stay.asked[0].confirm_label, "Quit");
  EXPECT_EQ(stay.asked[0].cancel_label, "Keep working");
  EXPECT_EQ(list()[0].at("status"), "running");

  ScriptedDialog quit(true);
  // When this returns, the stopped export has already been recorded, which is why the list can be
  // read at once without waiting for the queue to be idle.
  EXPECT_TRUE(confirm_window_close(shell, quit, std::chrono::seconds(20)));
  const JsonValue listed = list();
  // Both jobs look untouched: the stopped one has lost its times and progress, and the second was
  // not claimed although the first had ended.
  for (const auto& job : listed) {
    EXPECT_EQ(job.at("status"), "queued");
    EXPECT_TRUE(job.at("startedAt").is_null());
    EXPECT_TRUE(job.at("finishedAt").is_null());
    EXPECT_EQ(job.at("progress"), 0.0);
    EXPECT_EQ(job.at("frameIndex"), 0);
  }
  EXPECT_EQ(runs.load(), 1);
  EXPECT_FALSE(queue_->has_running_job());
  // Saved as queued, not left as running for the restore to mend.
  const JsonValue stored = json(queue_file_.text());
  ASSERT_EQ(stored.at("jobs").size(), 2u);
  for (const auto& job : stored.at("jobs")) EXPECT_EQ(job.at("status"), "queued");
  // The return to queued is announced as well, so a listener is not left showing a running job.
  EXPECT_EQ(log_.views().back().job.status, export_jobs::RenderJobStatus::Queued);
}

TEST(RenderQueueEvents, UpdateCarriesTheCompactView) {
  jobs::EventEmitter events;
  std::string name, payload;
  // The views handed to the sink are copied into strings, since they need not be valid after the
  // call.
  events.set_sink([&](std::string_view e, std::string_view p) {
    name = e;
    payload = p;
  });
  export_jobs::emit_render_queue_update(events, export_jobs::render_job_view(sample_job()));
  EXPECT_EQ(name, "render-queue:update");
  EXPECT_THAT(payload, StartsWith(R"({"id":"render-p1-1700000000-0",)"));
  // The progress is written as 0.0, not 0, so it stays a floating-point number in the text.
  EXPECT_THAT(payload, HasSubstr(R"("status":"queued","progress":0.0,)"));
}

// The headless start-up restores the file into AppState's queue.
TEST(RenderQueueStartup, SetupHookRestoresTheQueue) {
  TempDir dir;
  // All three variables point into the temporary folder, so the start-up neither reads nor changes
  // the settings and queue of the person running the tests.
  ScopedEnv home("HOME", dir.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
  ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
  export_jobs::RenderJob job = sample_job();
  job.status = export_jobs::RenderJobStatus::Running;
  job.started_at = 3;
  const fs::path file = dir.path() / "data" / "com.zelvane.desktop" / "render-queue.json";
  // The file has to be in place before the start-up, which reads it once while building the state.
  // It holds a job still marked running, with start time 3.
  write_file(file, export_jobs::render_queue_file_text({job}));

  class Shell final : public StartupShell {
   public:
    CommandRouter& router() override { return router_; }
    bool health_answers(std::uint16_t) override { return false; }
    CommandRouter router_;
  } shell;
  // Keeps what the start-up prints out of the test's own output.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(run_headless_startup(shell, false).has_value());
  (void)testing::internal::GetCapturedStdout();
  const auto answer = shell.router().call("list_render_queue", JsonValue::object());
  ASSERT_TRUE(answer.ok()) << answer.text;
  const JsonValue listed = json(answer.text);
  ASSERT_EQ(listed.size(), 1u);
  // The job comes back as queued and its old start time is gone, so it can be claimed afresh.
  EXPECT_EQ(listed[0].at("status"), "queued");
  EXPECT_TRUE(listed[0].at("startedAt").is_null());
}

}  // namespace
}  // namespace zelvane::desktop
