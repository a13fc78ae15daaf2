// The render queue's records and its file, render-queue.json.

#include "zelvane/export_jobs/render_queue_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "render_queue_fixture.h"
#include "zelvane/base/test_support.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::export_jobs {
namespace {

namespace fs = std::filesystem;
using base::test::write_file;
using project_model::JsonValue;
using test::json;
using test::kConfig;
using test::kT;
using test::QueueFile;
using test::read_text;
using test::sample_job;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// ---------------------------------------------------------------------------
// The file

TEST(RenderQueueFile, EmptyQueueIsFourLines) {
  // The empty array stays on the line of its key, and no newline follows the closing brace.
  EXPECT_EQ(render_queue_file_text({}), "{\n  \"version\": 1,\n  \"jobs\": []\n}");
}

// Every key written, null for absent values, the project's keys sorted; the
// text read back writes the same bytes.
TEST(RenderQueueFile, JobMatchesBaselineByteForByte) {
  // Should the baseline be unreadable, read_text gives a marker text, so the comparison fails
  // rather than matching something empty.
  const std::string baseline = read_text(fs::path(ZELVANE_TEST_DATA) / "render_queue_job.json");
  EXPECT_EQ(render_queue_file_text({sample_job()}), baseline);
  auto again = read_queue_store(baseline);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(render_queue_file_text(again->jobs), baseline);
  // The null written for an absent value reads back as absent, not as an empty string or a zero.
  EXPECT_FALSE(again->jobs[0].label.has_value());
  EXPECT_FALSE(again->jobs[0].bytes_written.has_value());
}

TEST(RenderQueueFile, ReadingErrors) {
  // Left open after outputPath, so each case can add the status and enqueuedAt it needs, or leave
  // one out, and close the object itself.
  const std::string job_head = R"({"id":"j","project":{},"config":)" + std::string(kConfig) + R"(,"outputPath":"/o")";
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"repeated key in a job",
       R"({"version":1,"jobs":[)" + job_head + R"(,"status":"queued","status":"done","enqueuedAt":1}]})",
       "duplicate field `status`"},
      {"repeated key in the config",
       R"({"version":1,"jobs":[{"id":"j","project":{},"config":{"width":1,"width":2,"height":1,"fps":[1,1],"format":"mp4","quality":"low"},"outputPath":"/o","status":"queued","enqueuedAt":1}]})",
       "duplicate field `width`"},
      {"repeated key in the store", R"({"version":1,"version":1,"jobs":[]})", "duplicate field `version`"},
      {"status with two l", R"({"version":1,"jobs":[)" + job_head + R"(,"status":"cancelled","enqueuedAt":1}]})",
       "unknown variant `cancelled`, expected one of `queued`, `running`, `done`, `failed`, `canceled`"},
      {"missing enqueuedAt", R"({"version":1,"jobs":[)" + job_head + R"(,"status":"queued"}]})",
       "missing field `enqueuedAt`"},
      {"missing jobs", R"({"version":1})", "missing field `jobs`"},
  };
  // The whole message is compared, so the wording and the field named in it are both fixed here.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = read_queue_store(c.text);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error(), c.message);
  }
  // Text after a complete document is an error, even though the store before it is valid.
  EXPECT_FALSE(read_queue_store(R"({"version":1,"jobs":[]} x)").has_value());
  // The array form and a later version read; absent counters are zero.
  auto array_form = read_queue_store(R"([2,[)" + job_head + R"(,"status":"done","enqueuedAt":1}]])");
  ASSERT_TRUE(array_form.has_value()) << array_form.error();
  EXPECT_EQ(array_form->jobs.at(0).frame_total, 0u);
  EXPECT_TRUE(array_form->jobs.at(0).media_paths.empty());
}

TEST(RenderQueueFile, ViewLeavesOutProjectAndMediaPaths) {
  RenderJob job = sample_job();
  // Filled on purpose: the key's absence below then shows that the view drops it, not that there
  // was nothing to write.
  job.media_paths["m"] = "/m.mp4";
  std::string text;
  append_render_job_view(text, render_job_view(job));
  const JsonValue view = json(text);
  EXPECT_FALSE(view.contains("project"));
  EXPECT_FALSE(view.contains("mediaPaths"));
  // The exact count catches any key added to the view; change it together with the view's keys.
  EXPECT_EQ(view.size(), 15u);
  // An absent note is still written, as null, so a reader of the view finds the key in every case.
  EXPECT_TRUE(view.at("pipelineNote").is_null());
  // Checked on the text, not the parsed value, because the order of the keys matters here.
  EXPECT_THAT(text, StartsWith(R"({"id":"render-p1-1700000000-0","label":null,"sceneId":null,"config":{"width":64,)"));
}

TEST(RenderQueueFile, RestoreSetsRunningJobsBackToQueued) {
  const QueueFile queue;
  RenderJob job = sample_job();
  // Gives the job the state of a render that was cut off, with every field set that the restore
  // may reset.
  job.status = RenderJobStatus::Running;
  job.started_at = kT + 5;
  job.progress = 0.5;
  job.frame_index = 10;
  job.frame_total = 20;
  job.pipeline_note = "note";
  queue.write({job});
  const std::string before = queue.text();

  const RestoredQueue restored = restore_render_queue(queue.path(), kT + 9);
  ASSERT_EQ(restored.jobs.size(), 1u);
  const RenderJob& back = restored.jobs[0];
  EXPECT_EQ(back.status, RenderJobStatus::Queued);
  EXPECT_FALSE(back.started_at.has_value());
  EXPECT_EQ(back.progress, 0.0);
  EXPECT_EQ(back.frame_index, 0u);
  // The total and the note survive; only the start time, the progress and the frame index go back
  // to their first values.
  EXPECT_EQ(back.frame_total, 20u);
  EXPECT_EQ(back.pipeline_note, "note");
  EXPECT_EQ(restored.store_path, queue.path());
  EXPECT_EQ(queue.text(), before);  // not rewritten

  // A missing file is simply an empty queue, and so is a path that cannot be read as a file.
  EXPECT_TRUE(restore_render_queue(queue.folder() / "missing.json", kT).jobs.empty());
  EXPECT_TRUE(restore_render_queue(queue.folder(), kT).jobs.empty());  // a folder
}

// A damaged file is kept aside under a free name, with one line on stderr.
TEST(RenderQueueFile, DamagedFileIsKeptAside) {
  const QueueFile queue;
  const fs::path& file = queue.path();
  // Well-formed JSON, but the job lacks its required fields: that counts as damaged just as broken
  // syntax does.
  const std::string damaged = R"({"version":1,"jobs":[{"id":"x"}]})";
  write_file(file, damaged);
  // Takes the first name the restore would choose, so it has to move on to the one ending in "-2"
  // and must leave this file's text alone.
  write_file(queue.folder() / ("render-queue.json.damaged-" + std::to_string(kT)), "earlier");

  testing::internal::CaptureStderr();
  const RestoredQueue restored = restore_render_queue(file, kT);
  const std::string err = testing::internal::GetCapturedStderr();

  const fs::path kept = queue.folder() / ("render-queue.json.damaged-" + std::to_string(kT) + "-2");
  EXPECT_TRUE(restored.jobs.empty());
  EXPECT_EQ(restored.store_path, file);
  // The damaged file was moved, not copied: its old path is free, and store_path still names it
  // for the queue's next save.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(read_text(kept), damaged);
  EXPECT_EQ(read_text(queue.folder() / ("render-queue.json.damaged-" + std::to_string(kT))), "earlier");
  EXPECT_EQ(err, "[render-queue] could not read queue file (missing field `project`); kept as " + kept.string() + "\n");

  // The byte 0xFF occurs nowhere in UTF-8, so reading fails on the encoding before any JSON is
  // parsed.
  write_file(file, "\xff\xfe");
  testing::internal::CaptureStderr();
  (void)restore_render_queue(file, kT + 1);
  // The reason is checked without the path after it; the clock is one second later, so the names
  // kept above are not in the way.
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("(stream did not contain valid UTF-8); kept as"));
}

}  // namespace
}  // namespace zelvane::export_jobs
