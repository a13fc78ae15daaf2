// Direct export jobs with a fake runner in AppState::export_runner: what the
// commands answer and what the snapshot shows through each stage of a job.
#include "zelvane/desktop/export/export_jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/test_support.h"

namespace zelvane::desktop {
namespace {

namespace ep = export_pipeline;
using project_model::JsonValue;

// The current scene is s2, not the first one, so a job that wrongly took the first scene would be
// noticed. The id becomes part of the job id, as in "export-p1-".
JsonValue project_doc(std::string_view id = "p1") {
  return project_model::test::ProjectDoc{.id = std::string(id),
                                         .name = "t",
                                         .duration = 1'000'000,
                                         .scene_ids = {"s1", "s2"},
                                         .current_scene = "s2",
                                         .scene_name = "S"}
      .build();
}

// Sets nothing about audio, so tests can tell audio settings they add from the defaults. The webm
// format also decides the extension of an output path the command makes up itself.
JsonValue config_doc() {
  return JsonValue{{"width", 64}, {"height", 36}, {"fps", {30, 1}}, {"format", "webm"}, {"quality", "low"}};
}

// What the fake runner was given, and a gate that holds it until released.
struct FakeRunner {
  // Guards release and the values recorded below, which the job's thread writes. Tests read those
  // values without it, but only after finish() has waited for the job to end.
  std::mutex mutex;
  std::condition_variable changed;
  // Stays true once opened. A test that runs several jobs in turn has to set it back to false
  // before each start.
  bool release = false;
  std::optional<std::string> scene;
  ep::ExportConfig config;
  std::string output;
  project_model::MediaPathMap paths;
  // Runs once the gate opens; answers the run's result.
  std::function<std::expected<std::uint64_t, ep::ExportError>(const export_jobs::ExportHooks&)> body =
      [](const export_jobs::ExportHooks&) -> std::expected<std::uint64_t, ep::ExportError> { return 0; };

  export_jobs::ExportRunner runner() {
    // The callable keeps a pointer to this object, so the FakeRunner must outlive every job
    // started with it.
    return [this](const JsonValue&, const std::optional<std::string>& scene_id, const ep::ExportConfig& c,
                  const std::string& out, const project_model::MediaPathMap& media,
                  const export_jobs::ExportHooks& hooks) {
      std::unique_lock lock(mutex);
      scene = scene_id;
      config = c;
      output = out;
      paths = media;
      // Waiting gives up the mutex, which lets open() in. The predicate also covers a gate opened
      // before the job got this far: it then goes on without waiting for a notification.
      changed.wait(lock, [this] { return release; });
      // The mutex is held again here, so a body must not call open(), which would lock it a second
      // time on the same thread.
      return body(hooks);
    };
  }
  // May be called more than once: finish() and TearDown() both do so in most tests.
  void open() {
    std::lock_guard lock(mutex);
    release = true;
    changed.notify_all();
  }
};

class ExportJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    temp_ = std::filesystem::temp_directory_path() / ("zelvane-export-jobs-" + std::to_string(::getpid()));
    ::setenv("XDG_CACHE_HOME", temp_.c_str(), 1);
    // Has to be in place before the first start, so that jobs go to the fake and not to a real
    // export.
    state->export_runner = fake.runner();
    router.manage(state);
  }
  void TearDown() override {
    // Some tests leave jobs waiting at the gate. Without opening it first, the wait below would
    // run into its ten seconds and fail.
    fake.open();
    EXPECT_TRUE(router.wait_for_background(std::chrono::seconds(10)));
    ::unsetenv("XDG_CACHE_HOME");
    // Comes after the wait, so no job is still running when its folder goes away.
    std::filesystem::remove_all(temp_);
  }

  CommandAnswer start(JsonValue args) { return router.call("export_start", JsonValue{{"args", std::move(args)}}); }
  // On a refused start this records the failure and returns an empty id, so that the refusal text
  // is not parsed as JSON.
  std::string start_id(JsonValue args) {
    auto answer = start(std::move(args));
    EXPECT_TRUE(answer.ok()) << answer.text;
    return answer.ok() ? JsonValue::parse(answer.text)["jobId"].get<std::string>() : "";
  }
  // Poll and cancel take jobId at the top level of the payload, whereas start takes its members
  // inside args.
  CommandAnswer poll(const std::string& id) { return router.call("export_poll", JsonValue{{"jobId", id}}); }
  CommandAnswer cancel(const std::string& id) { return router.call("export_cancel", JsonValue{{"jobId", id}}); }
  // Once this returns the job has ended and its snapshot no longer changes. A failed ASSERT leaves
  // only this helper, and the test itself carries on.
  void finish() {
    fake.open();
    ASSERT_TRUE(router.wait_for_background(std::chrono::seconds(10)));
  }

  std::filesystem::path temp_;
  // Declared before the router and the state, so it is destroyed after them. Both can reach the
  // runner, which points back at this object.
  FakeRunner fake;
  CommandRouter router;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
};

TEST_F(ExportJobsTest, AJobIsPollableFromItsStartToLongAfterItsEnd) {
  // Plays a whole successful run: start, a note, two frames, the end. Nothing of it happens before
  // finish() opens the gate.
  fake.body = [](const export_jobs::ExportHooks& hooks) -> std::expected<std::uint64_t, ep::ExportError> {
    hooks.progress(export_jobs::ExportProgress::started(2));
    hooks.note("Optical-flow slow-mo skipped for 1 clip (nearest-frame). 1 clip: media path unresolved");
    hooks.progress(export_jobs::ExportProgress::frame(0, 2, 0, 0.5));
    hooks.progress(export_jobs::ExportProgress::frame(1, 2, 33'333, 1.0));
    hooks.progress(export_jobs::ExportProgress::done(1234));
    return 1234;
  };
  auto answer = start(JsonValue{{"project", project_doc()}, {"config", config_doc()}, {"outputPath", "/v/a.webm"}});
  ASSERT_TRUE(answer.ok()) << answer.text;
  const std::string id = JsonValue::parse(answer.text)["jobId"].get<std::string>();
  EXPECT_EQ(answer.text, R"({"jobId":")" + id + R"(","outputPath":"/v/a.webm"})");
  EXPECT_EQ(id.rfind("export-p1-", 0), 0u) << id;

  // The gate is still shut, so the answer does not depend on timing: the job counts as running,
  // and every number is zero because no event has been reported.
  EXPECT_EQ(poll(id).text,
            R"({"jobId":")" + id +
                R"(","status":"running","progress":0.0,"frameIndex":0,"frameTotal":0,"outputPath":"/v/a.webm"})");
  finish();
  // The note comes back as pipelineNote and the byte count as bytesWritten. Both keys were absent
  // while the job was running without events.
  const std::string done =
      R"({"jobId":")" + id +
      R"(","status":"completed","progress":1.0,"frameIndex":2,"frameTotal":2,"outputPath":"/v/a.webm",)"
      R"("bytesWritten":1234,"pipelineNote":"Optical-flow slow-mo skipped for 1 clip (nearest-frame). )"
      R"(1 clip: media path unresolved"})";
  EXPECT_EQ(poll(id).text, done);
  // Cancelling a finished job answers null and changes nothing.
  EXPECT_EQ(cancel(id).text, "null");
  EXPECT_EQ(poll(id).text, done);
}

TEST_F(ExportJobsTest, FailuresAndCancellationShowInTheSnapshot) {
  // Each row pairs a run with the snapshot it should leave. Only the part after jobId is listed,
  // because the id differs from job to job.
  struct Row {
    const char* name;
    std::function<std::expected<std::uint64_t, ep::ExportError>(const export_jobs::ExportHooks&)> body;
    bool cancel;
    std::string tail;  // the answer from "status" on
  };
  const Row rows[] = {
      {"failed encoder",
       [](const export_jobs::ExportHooks& h) -> std::expected<std::uint64_t, ep::ExportError> {
         // The event says "bad" while the returned error reads "ffmpeg error: bad". The snapshot
         // must show the text of the returned error.
         h.progress(export_jobs::ExportProgress::started(3));
         h.progress(export_jobs::ExportProgress::failed("bad"));
         return std::unexpected(ep::ExportError::ffmpeg("bad"));
       },
       false,
       R"("status":"error","progress":0.0,"frameIndex":0,"frameTotal":3,"outputPath":"/o.webm","error":"ffmpeg error: bad"})"},
      {"error without an event",
       [](const export_jobs::ExportHooks&) -> std::expected<std::uint64_t, ep::ExportError> {
         // No event is sent, so the returned error alone has to end the job and supply the
         // message.
         return std::unexpected(ep::ExportError::scene_not_found("s9"));
       },
       false,
       R"("status":"error","progress":0.0,"frameIndex":0,"frameTotal":0,"outputPath":"/o.webm","error":"scene not found: s9"})"},
      {"cancelled in the loop",
       [](const export_jobs::ExportHooks& h) -> std::expected<std::uint64_t, ep::ExportError> {
         h.progress(export_jobs::ExportProgress::started(9));
         // Frames are reported by index from 0, but the snapshot counts those finished: frame 0 of
         // 9 shows as frameIndex 1 with progress 1/9 = 0.111.
         h.progress(export_jobs::ExportProgress::frame(0, 9, 0, 1.0 / 9));
         // If the cancel request had not reached the hook, the run would end as a success and the
         // row would fail on its status.
         if (!h.cancelled()) return 1;
         h.progress(export_jobs::ExportProgress::cancelled());
         return std::unexpected(ep::ExportError::cancelled());
       },
       true,
       R"("status":"cancelled","progress":0.1111111111111111,"frameIndex":1,"frameTotal":9,"outputPath":"/o.webm"})"},
      {"cancelled before any event",
       [](const export_jobs::ExportHooks&) -> std::expected<std::uint64_t, ep::ExportError> {
         // The cancelled error by itself must give the status "cancelled", with no error key, even
         // though no cancelled event came first.
         return std::unexpected(ep::ExportError::cancelled());
       },
       true, R"("status":"cancelled","progress":0.0,"frameIndex":0,"frameTotal":0,"outputPath":"/o.webm"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Left open from the row before, the gate would let the new job finish before cancel is
    // called. Nothing else uses the flag now, since the last job has ended.
    fake.release = false;
    fake.body = row.body;
    const std::string id =
        start_id(JsonValue{{"project", project_doc()}, {"config", config_doc()}, {"outputPath", "/o.webm"}});
    // Comes before finish(), so the request is already there when the body asks for it.
    if (row.cancel) {
      EXPECT_EQ(cancel(id).text, "null");
    }
    finish();
    EXPECT_EQ(poll(id).text, R"({"jobId":")" + id + "\"," + row.tail);
  }
}

TEST_F(ExportJobsTest, TheJobGetsTheAdjustedSettingsSceneAndPaths) {
  struct Row {
    const char* name;
    JsonValue extra;
    bool with_audio;
    std::optional<std::string> wav;
    std::string scene;
  };
  // Has audio switched on inside the config itself, to see which wins when the arguments beside it
  // say something else.
  JsonValue audio_config = config_doc();
  audio_config["exportWithAudio"] = true;
  audio_config["audioWavPath"] = "/mix/a.wav";
  // Without sceneId the job gets the project's current scene, s2. includeAudio true turns audio on
  // and audioWavPath replaces the config's path, but includeAudio false does not turn off what the
  // config asks for.
  const Row rows[] = {
      {"as sent", JsonValue::object(), false, std::nullopt, "s2"},
      {"includeAudio", {{"includeAudio", true}, {"sceneId", "s1"}}, true, std::nullopt, "s1"},
      {"audioWavPath replaces", {{"audioWavPath", "/mix/b.wav"}, {"config", audio_config}}, true, "/mix/b.wav", "s2"},
      {"includeAudio false keeps the config's",
       {{"includeAudio", false}, {"config", audio_config}},
       true,
       "/mix/a.wav",
       "s2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake.release = false;
    JsonValue args{{"project", project_doc()}, {"config", config_doc()}, {"mediaPaths", {{"m1", "/a.mp4"}}}};
    // Replaces whole members: a row that has its own config swaps the entire config and does not
    // merge into it.
    for (auto& [k, v] : row.extra.items()) args[k] = v;
    auto answer = start(args);
    ASSERT_TRUE(answer.ok()) << answer.text;
    finish();
    EXPECT_EQ(fake.scene, row.scene);
    EXPECT_EQ(fake.config.export_with_audio, row.with_audio);
    EXPECT_EQ(fake.config.audio_wav_path, row.wav);
    EXPECT_EQ(fake.paths, (project_model::MediaPathMap{{"m1", "/a.mp4"}}));
    // Without outputPath: "zelvane-export-" + id + "." + format in the private temporary folder.
    const auto out = JsonValue::parse(answer.text);
    const std::string id = out["jobId"].get<std::string>();
    EXPECT_EQ(out["outputPath"].get<std::string>(),
              (temp_ / "com.zelvane.desktop" / "tmp" / ("zelvane-export-" + id + ".webm")).string());
    // The path answered to the caller and the path handed to the runner must be the same, or the
    // caller would look for the file in the wrong place.
    EXPECT_EQ(fake.output, out["outputPath"].get<std::string>());
  }
}

TEST_F(ExportJobsTest, StartsWithinOneSecondGetDistinctIds) {
  // The id is tried first against a hand-made map. With "export-p-7" and "export-p-7-2" taken, the
  // next is "export-p-7-3", while number 8 is free and gets no suffix.
  std::map<std::string, export_jobs::ExportJobHandles, std::less<>> taken;
  EXPECT_EQ(export_jobs::unique_export_job_id("p", 7, taken), "export-p-7");
  taken["export-p-7"] = {};
  taken["export-p-7-2"] = {};
  EXPECT_EQ(export_jobs::unique_export_job_id("p", 7, taken), "export-p-7-3");
  EXPECT_EQ(export_jobs::unique_export_job_id("p", 8, taken), "export-p-8");

  std::set<std::string> ids;
  // The gate stays shut, so the earlier jobs are still running when the next id is chosen. The set
  // would shrink if two ids were equal.
  for (int i = 0; i < 3; ++i) ids.insert(start_id(JsonValue{{"project", project_doc()}, {"config", config_doc()}}));
  EXPECT_EQ(ids.size(), 3u);
}

TEST_F(ExportJobsTest, RefusedStartsLeaveNoJob) {
  // Asks for HDR together with H.264. The configuration is well formed and is refused for that
  // combination.
  JsonValue hdr = config_doc();
  hdr["format"] = "mp4";
  hdr["hdr"] = "hdr10";
  hdr["videoCodec"] = "h264";
  JsonValue broken = project_doc();
  broken["scenes"] = "none";
  // The refusals come from different stages: reading the arguments, reading the project and
  // checking the configuration. None of them may get as far as recording a job.
  const struct {
    JsonValue args;
    std::string message;
  } rows[] = {
      {{{"project", broken}, {"config", config_doc()}},
       "invalid project: invalid type: string \"none\", expected a sequence"},
      {{{"project", project_doc()}, {"config", hdr}},
       "unsupported export configuration: HDR export is not supported with H.264/AVC (nonstandard); use HEVC/H.265 "
       "(video_codec: \"hevc\")"},
      {{{"project", project_doc()}}, "invalid args `args` for command `export_start`: missing field `config`"},
      {{{"project", project_doc()}, {"config", config_doc()}, {"mediaPaths", {{"m", 1}}}},
       "invalid args `args` for command `export_start`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& row : rows) {
    auto answer = start(row.args);
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.text, row.message);
  }
  // Looks into the store itself, as a refused start gives no id that could be polled.
  auto held = state->export_jobs.lock();
  ASSERT_TRUE(held);
  EXPECT_TRUE((*held)->empty());
}

TEST_F(ExportJobsTest, UnknownIdsAreRefused) {
  EXPECT_EQ(poll("export-x-1").text, "export job not found: export-x-1");
  // An unknown id is an error for cancel, while a finished job's id answers null: ended jobs stay
  // known.
  EXPECT_EQ(cancel("export-x-1").text, "export job not found: export-x-1");
}

}  // namespace
}  // namespace zelvane::desktop
