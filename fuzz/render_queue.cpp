// render-queue.json as the start-up reads it. Beyond survival: a store that
// reads is written, read again and written to the same text, and its views
// write without failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zelvane/export_jobs/render_queue_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelvane::export_jobs;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = read_queue_store(text);
  if (!read) return 0;
  const std::string written = render_queue_file_text(read->jobs);
  const auto again = read_queue_store(written);
  if (!again) std::abort();
  if (render_queue_file_text(again->jobs) != written) std::abort();
  std::vector<RenderJobView> views;
  for (const auto& job : again->jobs) views.push_back(render_job_view(job));
  if (render_job_views_text(views).empty()) std::abort();
  return 0;
}
