/*
 * Starts, updates, polls and cancels production jobs and checks the two places that hold their
 * state: a status.json per job beside the config file, and the registry of running jobs in
 * ProductionJobs. A cancel on the registry is recorded in the file by the next update or poll,
 * which also takes the job off the registry. A finished stage ends a job in the same two calls.
 * The tests therefore compare the file with the registry after each step, and sometimes write the
 * file directly to play another writer.
 */
#include "zelvane/cloud_services/production_jobs.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelvane/base/test_support.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::cloud_services {
namespace {

namespace fs = std::filesystem;
using base::test::TempDir;
using base::test::write_file;
using project_model::JsonValue;

class ProductionRegistry : public testing::Test {
 protected:
  // No test creates config.json; its path matters only because the job folders are found beside
  // it.
  [[nodiscard]] fs::path config_path() const { return temp.path() / "config.json"; }
  [[nodiscard]] fs::path status_file(const std::string& job_id) const {
    return temp.path() / "production" / job_id / "status.json";
  }
  // Throws when the file is missing or is not JSON, so call it only for a job whose file is known
  // to be good.
  [[nodiscard]] JsonValue file_of(const std::string& job_id) const {
    return project_model::parse_json_text(base::test::slurp(status_file(job_id))).value();
  }

  // A failed start is reported without stopping the test, because ASSERT macros cannot be used in
  // a function that returns a value. The caller then gets an empty id.
  std::string start(std::int64_t seconds = 1700000000) {
    auto started = start_production_job(productions, config_path(), {"p", "s", JsonValue::object()}, seconds);
    EXPECT_TRUE(started.has_value()) << started.error();
    return started ? started->job_id : std::string();
  }
  // The fixed progress of 0.5 helps the cancel tests: it must not show up in the file when an
  // update is refused.
  std::expected<void, std::string> update(const std::string& job_id, std::string stage) {
    return update_production_job(productions, config_path(), job_id, {std::move(stage), 0.5f, {}, {}});
  }
  [[nodiscard]] std::vector<std::string> running() { return productions.running.ids(); }

  TempDir temp;
  ProductionJobs productions;
};

// Registered from its start; a finished stage, given by an update or found by
// a poll in a file another writer changed, ends it.
TEST_F(ProductionRegistry, AJobRunsFromItsStartUntilAFinishedStage) {
  const std::string job_id = start();
  EXPECT_EQ(running(), std::vector<std::string>{job_id});
  ASSERT_TRUE(update(job_id, "render").has_value());
  ASSERT_TRUE(poll_production_job(productions, config_path(), job_id).has_value());
  EXPECT_EQ(running(), std::vector<std::string>{job_id});

  struct Row {
    const char* stage;
    bool ends;
  };
  // Stages match exactly: "Done" with a capital and "done " with a trailing space leave the job
  // running.
  const Row rows[] = {{"done", true},       {"complete", true}, {"completed", true}, {"failed", true},
                      {"error", true},      {"canceled", true}, {"Done", false},     {"done ", false},
                      {"rendering", false}, {"", false}};
  // Each start below takes the next second, two per row, so no two jobs of the loop share a start
  // time.
  std::int64_t seconds = 1800000000;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stage);
    const std::string by_update = start(seconds++);
    ASSERT_TRUE(update(by_update, row.stage).has_value());
    // find() wraps an optional in a result: the arrow goes through the result, and has_value()
    // tells whether the job is still registered.
    EXPECT_EQ(productions.running.find(by_update)->has_value(), !row.ends);

    const std::string by_poll = start(seconds++);
    JsonValue file = file_of(by_poll);
    file["stage"] = row.stage;
    write_file(status_file(by_poll), project_model::write_json_text(file));
    // Changing the file alone does not touch the registry; the poll that follows has to notice the
    // stage.
    EXPECT_TRUE(productions.running.find(by_poll)->has_value());
    ASSERT_EQ(poll_production_job(productions, config_path(), by_poll)->stage, row.stage);
    EXPECT_EQ(productions.running.find(by_poll)->has_value(), !row.ends);
  }
}

// A job of an earlier run is polled and updated alike, but nothing registers it.
TEST_F(ProductionRegistry, AJobOfAnEarlierRunIsNotRegistered) {
  const std::string job_id = start();
  // A new, empty registry over the same files is what a restarted program would have.
  ProductionJobs next_run;
  ASSERT_TRUE(update_production_job(next_run, config_path(), job_id, {"render", 0.25f, {}, {}}).has_value());
  EXPECT_EQ(poll_production_job(next_run, config_path(), job_id)->stage, "render");
  EXPECT_TRUE(next_run.running.ids().empty());
  EXPECT_FALSE(*next_run.running.cancel(job_id));
}

TEST_F(ProductionRegistry, ACancelSeenByAnUpdateEndsTheJob) {
  const std::string job_id = start();
  // Started with the same second as the first job, so the two ids must differ without help from
  // the clock.
  const std::string other = start();
  // Stores progress 0.25 and an error text first, to show that the cancel keeps the progress but
  // replaces the error.
  ASSERT_TRUE(update_production_job(productions, config_path(), job_id, {"render", 0.25f, {}, std::string("late")})
                  .has_value());
  ASSERT_TRUE(*productions.running.cancel(job_id));

  EXPECT_EQ(update(job_id, "music").error(), kProductionCancelled);
  EXPECT_EQ(running(), std::vector<std::string>{other});
  const JsonValue file = file_of(job_id);
  EXPECT_EQ(file.at("stage"), "canceled");
  EXPECT_EQ(file.at("error"), "Production cancelled");
  EXPECT_EQ(file.at("progress").dump(), "0.25");
  EXPECT_EQ(file.at("project_id"), "p");
  EXPECT_TRUE(file.at("payload").is_object());

  // Ended: no later update undoes the cancel, and the poll answers it.
  const std::string before = base::test::slurp(status_file(job_id));
  EXPECT_EQ(update(job_id, "render").error(), kProductionCancelled);
  // Compares the whole text, so even rewriting the file with other spacing would fail.
  EXPECT_EQ(base::test::slurp(status_file(job_id)), before);
  EXPECT_EQ(*poll_production_job(productions, config_path(), job_id),
            (ProductionStatus{job_id, "canceled", 0.25f, "Production cancelled"}));
  EXPECT_FALSE(*productions.running.cancel(job_id));
  EXPECT_TRUE(update(other, "render").has_value());
}

TEST_F(ProductionRegistry, ACancelSeenByAPollEndsTheJob) {
  const std::string job_id = start();
  ASSERT_TRUE(*productions.running.cancel(job_id));
  // No update has run, so the progress of 0.05 is what the start wrote.
  EXPECT_EQ(*poll_production_job(productions, config_path(), job_id),
            (ProductionStatus{job_id, "canceled", 0.05f, "Production cancelled"}));
  EXPECT_TRUE(running().empty());
  EXPECT_EQ(update(job_id, "render").error(), kProductionCancelled);
  EXPECT_EQ(file_of(job_id).at("stage"), "canceled");
}

// A file that cannot record the cancel keeps the job registered, its flag
// set, until one can.
TEST_F(ProductionRegistry, ACancelWaitsForAFileThatCanRecordIt) {
  const std::string job_id = start();
  ASSERT_TRUE(*productions.running.cancel(job_id));
  // Valid JSON, but an array has no place to put a stage.
  write_file(status_file(job_id), "[1]");
  EXPECT_EQ(poll_production_job(productions, config_path(), job_id).error(),
            "Invalid job status JSON: the root is not an object");
  EXPECT_EQ(update(job_id, "render").error(), "Invalid job status JSON: the root is not an object");
  EXPECT_EQ(base::test::slurp(status_file(job_id)), "[1]");
  EXPECT_EQ(running(), std::vector<std::string>{job_id});

  // An object with nothing but a stage is enough to record the cancel, which was still pending
  // from before.
  write_file(status_file(job_id), R"({"stage":"render"})");
  EXPECT_EQ(update(job_id, "music").error(), kProductionCancelled);
  EXPECT_EQ(file_of(job_id).at("stage"), "canceled");
  EXPECT_TRUE(running().empty());
}

}  // namespace
}  // namespace zelvane::cloud_services
