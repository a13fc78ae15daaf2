/*
 * Exercises production jobs from start to poll and update, where the whole record of a job is one
 * status.json in a folder named after its id. Most tests send JSON text through a router whose
 * state points at a temporary config path, then compare the answer text with the file on disk.
 * Tests that need a fixed clock, or threads, call the job functions directly with a
 * `ProductionJobs` of the fixture; both ways meet in the same folder. The state has to be
 * registered before any call, and a job started before it can be polled or updated. The closing
 * tests cover the stage commands, where video is refused and an image request is handed to a
 * generator.
 */
#include "zelvane/desktop/generative/generative_commands.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../test_dirs.h"
#include "zelvane/cloud_services/production_jobs.h"
#include "zelvane/desktop/router/command_router.h"
#include "zelvane/desktop/shell/app_state.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;
using ai_clients::OnDeviceImageRequest;
using ai_clients::OnDeviceImaging;
using cloud_services::kComingSoon;
using cloud_services::poll_production_job;
using cloud_services::ProductionJobs;
using cloud_services::ProductionStart;
using cloud_services::ProductionUpdate;
using cloud_services::start_production_job;
using cloud_services::update_production_job;

// Cut down to whole seconds, the unit at the end of a job id, so that one reading before a start
// and one after it enclose the id's number.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class ProductionJobsTest : public testing::Test {
 protected:
  // Only the path is handed over and config.json itself is not written here; the jobs need no more
  // than its folder. A failed assertion in SetUp keeps the test body from running against a router
  // without state.
  void SetUp() override {
    AppStateSettings settings;
    settings.config_path = config_path();
    ASSERT_TRUE(router.manage(std::make_shared<AppState>(std::move(settings))));
  }

  [[nodiscard]] fs::path config_path() const { return temp.path() / "config" / "config.json"; }
  // Production jobs live beside config.json, in a folder that does not exist until a start creates
  // it. Tests of refused calls rely on that.
  [[nodiscard]] fs::path production() const { return temp.path() / "config" / "production"; }
  [[nodiscard]] fs::path status_file(std::string_view job_id) const {
    return production() / std::string(job_id) / "status.json";
  }

  CommandAnswer call(std::string_view name, std::string_view payload) { return router.call(name, parse(payload)); }

  // A started job's id.
  std::string start(std::string_view project_id = "abc") {
    // In the format string a doubled brace stands for one, so project "abc" gives
    // {"projectId":"abc","style":"s","payload":{}}.
    const auto answer =
        call("start_production", fmt::format(R"({{"projectId":"{}","style":"s","payload":{{}}}})", project_id));
    // An ASSERT returns without a value and so compiles only in a void function; this helper has
    // to return the id, hence EXPECT.
    EXPECT_TRUE(answer.ok()) << answer.text;
    return parse(answer.text).at("job_id").get<std::string>();
  }

  // Declared first and so destroyed last: the router and its state are gone before the folder they
  // point into.
  TempDir temp;
  CommandRouter router;
  ProductionJobs productions;  // for the calls that bypass the router
};

TEST_F(ProductionJobsTest, StartWritesTheStatusFileAndAnswersItsStatus) {
  const std::int64_t before = now_seconds();
  const auto answer = call("start_production", R"({"projectId":"abc","style":"cinematic",
                                                   "payload":{"b":[1,2.5],"a":{"z":null,"y":"t"}}})");
  const std::int64_t after = now_seconds();
  ASSERT_TRUE(answer.ok()) << answer.text;
  const std::string job_id = parse(answer.text).at("job_id").get<std::string>();
  ASSERT_TRUE(job_id.starts_with("prod-abc-")) << job_id;
  // "prod-abc-" is nine characters long, so the rest of the id is the start time alone.
  const std::int64_t seconds = std::stoll(job_id.substr(9));
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  EXPECT_EQ(answer.text, fmt::format(R"({{"job_id":"{}","stage":"setup","progress":0.05,"error":null}})", job_id));
  // The file is indented and its keys are sorted at every level: `a` comes before `b` although the
  // payload was sent the other way round. Progress is held as a 32-bit float, and 0.05 widened to
  // a double is written as 0.05000000074505806, while the answer above prints the short form.
  EXPECT_EQ(slurp(status_file(job_id)), fmt::format(R"({{
  "job_id": "{}",
  "payload": {{
    "a": {{
      "y": "t",
      "z": null
    }},
    "b": [
      1,
      2.5
    ]
  }},
  "progress": 0.05000000074505806,
  "project_id": "abc",
  "stage": "setup",
  "style": "cinematic"
}})",
                                                    job_id));
}

// Two starts of one project in the same second: the second job is a new one.
TEST_F(ProductionJobsTest, AStartNeverReplacesAnotherJob) {
  const ProductionStart start{"abc", "s", project_model::JsonValue::object()};
  // Called directly because the router offers no way to set the time; with the real clock the two
  // starts could fall into different seconds and never collide.
  const auto first = start_production_job(productions, config_path(), start, 1700000000);
  const auto second = start_production_job(productions, config_path(), start, 1700000000);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(first->job_id, "prod-abc-1700000000");
  // The folder for 1700000000 is taken, so the second start moves on to the next free number. The
  // id is therefore not always the exact second of the start.
  EXPECT_EQ(second->job_id, "prod-abc-1700000001");
  EXPECT_TRUE(fs::exists(status_file(first->job_id)));
  EXPECT_TRUE(fs::exists(status_file(second->job_id)));
  // A time before the epoch counts as 0, which keeps a minus sign out of the id.
  EXPECT_EQ(start_production_job(productions, config_path(), start, -5)->job_id, "prod-abc-0");
}

TEST_F(ProductionJobsTest, UpdatesSetWhatTheyGiveAndKeepTheRest) {
  const std::string job_id = start();
  const auto poll = [&] { return call("poll_production", fmt::format(R"({{"jobId":"{}"}})", job_id)).text; };
  // `rest` is pasted in as raw JSON members after the id. Braces inside it need no doubling, since
  // fmt does not scan its arguments again.
  const auto update = [&](std::string_view rest) {
    const auto answer = call("update_production_status", fmt::format(R"({{"jobId":"{}",{}}})", job_id, rest));
    EXPECT_EQ(answer.text, "null");
  };
  update(R"("stage":"script","progress":0.3,"scenes":[{"id":1}],"error":"boom")");
  EXPECT_EQ(poll(), fmt::format(R"({{"job_id":"{}","stage":"script","progress":0.3,"error":"boom"}})", job_id));
  // Another writer's key survives updates.
  auto file = parse(slurp(status_file(job_id)));
  EXPECT_EQ(file.at("progress").dump(), "0.30000001192092896");
  // The file is changed behind the commands' back. The next update must start from what is on
  // disk, not from a copy remembered from the last call, or the note would be lost.
  file["note"] = "kept";
  write_file(status_file(job_id), file.dump());

  // The two optional members behave differently: leaving out `error` removes the old "boom", while
  // a null `scenes` keeps the list already stored.
  update(R"("stage":"render","progress":0.5,"scenes":null)");
  file = parse(slurp(status_file(job_id)));
  EXPECT_FALSE(file.contains("error"));
  EXPECT_EQ(file.at("scenes").dump(), R"([{"id":1}])");
  EXPECT_EQ(file.at("note"), "kept");
  EXPECT_EQ(file.at("project_id"), "abc");
  EXPECT_EQ(file.at("style"), "s");
  EXPECT_TRUE(file.at("payload").is_object());
  EXPECT_EQ(poll(), fmt::format(R"({{"job_id":"{}","stage":"render","progress":0.5,"error":null}})", job_id));

  // An empty stage is stored as given and does not fall back to "setup". The whole number 1 is
  // written as 1.0, because progress is a float.
  update(R"("stage":"","progress":1,"scenes":{"all":true})");
  EXPECT_NE(slurp(status_file(job_id)).find(R"("progress": 1.0,)"), std::string::npos);
  EXPECT_EQ(poll(), fmt::format(R"({{"job_id":"{}","stage":"","progress":1.0,"error":null}})", job_id));
}

TEST_F(ProductionJobsTest, APollReadsWhatItCanOfTheFile) {
  const std::string job_id = start();
  struct Row {
    const char* file;
    const char* answer;  // after the job id
  };
  // A member that is missing or of the wrong type gets its default: stage "setup", progress 0.0,
  // no error. The id in the answer is the one asked for, not the file's "other", and a progress of
  // 2 is not cut to 1. -1.5e300 does not fit a 32-bit float and becomes infinite, which JSON
  // cannot express, so it is answered as null.
  const Row rows[] = {
      {R"({"stage":3,"progress":"x","error":{}})", R"("stage":"setup","progress":0.0,"error":null)"},
      {R"([1,2])", R"("stage":"setup","progress":0.0,"error":null)"},
      {R"({"job_id":"other","stage":"s","progress":2,"error":"e"})", R"("stage":"s","progress":2.0,"error":"e")"},
      {R"({"progress":-1.5e300})", R"("stage":"setup","progress":null,"error":null)"},
      {R"({"progress":null})", R"("stage":"setup","progress":0.0,"error":null)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    write_file(status_file(job_id), row.file);
    const auto answer = call("poll_production", fmt::format(R"({{"jobId":"{}"}})", job_id));
    EXPECT_EQ(answer.text, fmt::format(R"({{"job_id":"{}",{}}})", job_id, row.answer));
  }
}

TEST_F(ProductionJobsTest, BadFilesFailAndUpdatesLeaveThemUntouched) {
  const std::string job_id = start();
  const std::string update = fmt::format(R"({{"jobId":"{}","stage":"x","progress":1}})", job_id);
  // Text that does not parse is an error for both commands, unlike the odd but valid files that a
  // poll fills up with defaults. The update must not replace it with a fresh record either.
  write_file(status_file(job_id), "not json");
  const auto polled = call("poll_production", fmt::format(R"({{"jobId":"{}"}})", job_id));
  EXPECT_TRUE(polled.text.starts_with("Invalid job status JSON: ")) << polled.text;
  const auto updated = call("update_production_status", update);
  EXPECT_TRUE(updated.text.starts_with("Invalid job status JSON: ")) << updated.text;
  EXPECT_EQ(slurp(status_file(job_id)), "not json");

  // An update that could record nothing says so.
  write_file(status_file(job_id), "[1]");
  EXPECT_EQ(call("update_production_status", update).text, "Invalid job status JSON: the root is not an object");
  EXPECT_EQ(slurp(status_file(job_id)), "[1]");

  // A folder in place of the file gives a path that exists but cannot be read as a file, which is
  // reported as a read failure and not as an unknown job.
  fs::remove(status_file(job_id));
  fs::create_directory(status_file(job_id));
  EXPECT_TRUE(call("poll_production", fmt::format(R"({{"jobId":"{}"}})", job_id))
                  .text.starts_with("Failed to read job status: "));
}

TEST_F(ProductionJobsTest, IdsThatAreNoPlainFolderNameTouchNothing) {
  // These are pieces of JSON source, so each backslash is escaped once for C++ and once for JSON:
  // the sixth entry reaches the command as a\b, the seventh with a NUL inside. The last is a
  // well-formed id that was never started, and it gets the same answer as the malformed ones.
  for (const std::string id : {"", ".", "..", "a/b", "C:x", "a\\\\b", "a\\u0000b", "prod-never-1"}) {
    SCOPED_TRACE(id);
    // Decoded as the command's own argument is, since the message quotes the id after decoding.
    const std::string shown = parse("\"" + id + "\"").get<std::string>();
    EXPECT_EQ(call("poll_production", fmt::format(R"({{"jobId":"{}"}})", id)).text,
              "Production job not found: " + shown);
    EXPECT_EQ(call("update_production_status", fmt::format(R"({{"jobId":"{}","stage":"x","progress":1}})", id)).text,
              "Production job not found: " + shown);
  }
  // Dots alone are not in this list: a project id stands in the middle of the folder name, as abc
  // does in prod-abc-1700000000, and is not a path step by itself.
  for (const std::string id : {"a/b", "..\\\\x", "C:x", "a\\u0000b"}) {
    SCOPED_TRACE(id);
    const auto answer = call("start_production", fmt::format(R"({{"projectId":"{}","style":"s","payload":{{}}}})", id));
    EXPECT_EQ(answer.text, R"(Failed to create job dir: a project id may not hold "/", "\", ":" or a NUL character)");
  }
  // Not even the parent folder may appear, so the refusals have to come before any directory is
  // created.
  EXPECT_FALSE(fs::exists(production()));
  EXPECT_EQ(call("start_production", R"({"projectId":"p","style":"s","payload":[]})").text,
            "invalid args `payload` for command `start_production`: invalid type: sequence, expected a map");
}

// A default `AppState` has no config path. The arguments of the three calls are valid, so the
// missing folder is the only thing left to refuse.
TEST(ProductionJobsWithoutConfigFolder, AnswerNoConfigDir) {
  CommandRouter router;
  ASSERT_TRUE(router.manage(std::make_shared<AppState>()));
  EXPECT_EQ(router.call("start_production", parse(R"({"projectId":"p","style":"s","payload":{}})")).text,
            "No config dir");
  EXPECT_EQ(router.call("poll_production", parse(R"({"jobId":"j"})")).text, "No config dir");
  EXPECT_EQ(router.call("update_production_status", parse(R"({"jobId":"j","stage":"s","progress":0})")).text,
            "No config dir");
}

// Polls racing updates of one job always find a whole file.
TEST_F(ProductionJobsTest, ConcurrentUpdatesAndPollsSeeWholeFiles) {
  const std::string job_id = start();
  std::atomic<bool> done{false};
  std::atomic<int> bad_polls{0};
  // The thread only counts its failures and keeps polling; the count is checked once, after it has
  // been joined.
  std::thread poller([&] {
    while (!done) {
      if (!poll_production_job(productions, config_path(), job_id)) ++bad_polls;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    // `w` is captured by value because the loop goes on changing it while the threads run.
    writers.emplace_back([&, w] {
      for (int i = 0; i < 25; ++i) {
        const ProductionUpdate update{fmt::format("w{}-{}", w, i), 0.5f, parse(fmt::format("[{}]", i)), std::nullopt};
        EXPECT_TRUE(update_production_job(productions, config_path(), job_id, update).has_value());
      }
    });
  }
  // The flag is set only after the last writer has ended, so that polling overlaps all the
  // writing. Joining the poller then makes its count final.
  for (auto& writer : writers) writer.join();
  done = true;
  poller.join();
  EXPECT_EQ(bad_polls, 0);
  // Each writer sends its updates in order and ends with i = 24. Whichever of the 100 updates
  // comes last is therefore some writer's final one, for example "w2-24"; any other ending would
  // mean that an older update had overwritten a newer one.
  EXPECT_TRUE(poll_production_job(productions, config_path(), job_id)->stage.ends_with("-24"));
}

TEST_F(ProductionJobsTest, VideoStagesAreRefusedOnceTheirArgumentsRead) {
  EXPECT_EQ(call("generate_t2v_production", R"({"prompt":"p"})").text,
            "invalid args `durationSeconds` for command `generate_t2v_production`: command generate_t2v_production "
            "missing required key durationSeconds");
  // A null `resolution` reads as not given, so the call gets through its arguments and is refused
  // only for the feature.
  EXPECT_EQ(call("generate_t2v_production", R"({"prompt":"p","durationSeconds":5,"resolution":null})").text,
            kComingSoon);
  EXPECT_EQ(call("generate_i2v_production", R"({"prompt":"p","imageBase64":"AA==","durationSeconds":5,
                                                "resolution":"720p"})")
                .text,
            kComingSoon);
  EXPECT_EQ(call("generate_i2v_production", R"({"prompt":"p","imageBase64":"AA==","durationSeconds":-1})").text,
            "invalid args `durationSeconds` for command `generate_i2v_production`: invalid value: integer `-1`, "
            "expected u32");
  // Pins the wording itself, since the comparisons above would hold for any text in the constant.
  EXPECT_EQ(kComingSoon,
            "Coming soon \u2014 this feature isn't available yet. We're building it to run on your device, without "
            "cloud credits.");
  EXPECT_FALSE(fs::exists(production()));
}

TEST_F(ProductionJobsTest, TextToImageAsksTheOnDeviceGenerator) {
  std::vector<OnDeviceImageRequest> asked;
  std::vector<bool> switches;
  // Stands in for the on-device generator and records what it is asked. It captures the two
  // vectors by reference, so they are declared before it. The prompt "off" selects the failing
  // path.
  const OnDeviceImaging fake{
      .model_available = {},
      .generate = [&](const ai_clients::OnDeviceMedia&, bool switched_on,
                      const OnDeviceImageRequest& request) -> std::expected<cloud_services::MediaPayload, std::string> {
        asked.push_back(request);
        switches.push_back(switched_on);
        if (request.prompt == "off") return std::unexpected(std::string("turned off"));
        return cloud_services::media_payload("\xFF\xD8jpeg", "image/jpeg");
      }};
  AppState state;
  const auto image = t2i_production(state, "a fox", 4000, 100, fake);
  ASSERT_TRUE(image.has_value()) << image.error();
  // Base64 of the six bytes FF D8 6A 70 65 67: FF D8 6A gives "/9hq" and 70 65 67 gives "cGVn",
  // with no padding since six divides by three.
  EXPECT_EQ(image->data, "/9hqcGVn");
  EXPECT_EQ(image->content_type, "image/jpeg");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].prompt, "a fox");
  // The size is handed on exactly as asked, 4000 by 100; any limit is left to the generator.
  EXPECT_EQ(asked[0].width, 4000u);
  EXPECT_EQ(asked[0].height, 100u);
  EXPECT_FALSE(asked[0].character_image_base64.has_value());
  EXPECT_FALSE(asked[0].anchor_strength.has_value());
  EXPECT_EQ(t2i_production(state, "off", 1, 1, fake).error(), "turned off");
  // The switch handed on is the state's setting.
  ASSERT_TRUE(state.config.lock().has_value());
  (*state.config.lock())->local_image_gen_enabled = !switches[0];
  ASSERT_TRUE(t2i_production(state, "a fox", 1, 1, fake).has_value());
  // One entry for each of the three calls, the failed one included: two with the setting as it was
  // at first and one after the flip. Flipping the recorded value spares the test from assuming
  // which default the state starts with.
  EXPECT_EQ(switches, (std::vector<bool>{switches[0], switches[0], !switches[0]}));

  // The program's generator, with on-device images turned off in the settings: its refusal, unchanged.
  EXPECT_TRUE(call("generate_t2i_production", R"({"prompt":"p","width":512,"height":512})")
                  .text.starts_with("On-device image generation is turned off in Settings."));
}

}  // namespace
}  // namespace zelvane::desktop
