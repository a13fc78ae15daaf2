#pragma once
// What the render queue's tests share: a temporary folder with the queue's
// file in it, a sample job and the readers of what was written. Used by the
// records' tests here and by the desktop's queue command tests.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "zelvane/base/file_io.h"
#include "zelvane/base/test_support.h"
#include "zelvane/export_jobs/render_queue_records.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"

namespace zelvane::export_jobs::test {

// The samples' clock, in seconds since 1970.
inline constexpr std::uint64_t kT = 1700000000;

inline constexpr std::string_view kConfig =
    R"({"width":64,"height":36,"fps":{"numerator":30000,"denominator":1001},"format":"mp4","quality":"high"})";

// The file's text, or a marker that fails any comparison with a real text.
inline std::string read_text(const std::filesystem::path& p) {
  auto text = base::read_whole_file(p);
  return text ? *text : std::string("<unreadable: ") + text.error() + ">";
}

inline project_model::JsonValue json(std::string_view text) {
  auto v = project_model::parse_json_text(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : project_model::JsonValue();
}

// A queued job of project p1, enqueued at kT, read from its file form.
inline RenderJob sample_job() {
  auto store = read_queue_store(
      R"({"version":1,"jobs":[{"id":"render-p1-1700000000-0",
      "project":{"metadata":{"id":"p1"},"a":[{"z":1,"y":2}]},"config":)" +
      std::string(kConfig) + R"(,"outputPath":"/out/a.mp4","status":"queued","enqueuedAt":1700000000}]})");
  EXPECT_TRUE(store.has_value()) << store.error();
  return store->jobs.at(0);
}

// A fresh temporary folder and the queue's file at `relative` in it; nothing
// is written until write().
class QueueFile {
 public:
  explicit QueueFile(const std::filesystem::path& relative = "render-queue.json") : path_(dir_.path() / relative) {}

  [[nodiscard]] const std::filesystem::path& folder() const { return dir_.path(); }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Writes the file as the queue saves `jobs`, creating its folders.
  void write(const std::vector<RenderJob>& jobs) const { base::test::write_file(path_, render_queue_file_text(jobs)); }
  [[nodiscard]] std::string text() const { return read_text(path_); }

 private:
  base::test::TempDir dir_;
  std::filesystem::path path_;
};

}  // namespace zelvane::export_jobs::test
