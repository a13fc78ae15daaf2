/*
 * Covers the id helpers first, then the registry with both kinds of handle. The registry tests
 * keep their own copies of the shared flags, so they can see which job a cancel reached. Poisoning
 * comes last in its test, because every later call there is expected to fail.
 */
#include "zelvane/jobs/job_registry.h"

#include <set>

#include <gtest/gtest.h>

namespace zelvane::jobs {
namespace {

TEST(JobIds, OneSourceNeverRepeats) {
  std::uint64_t prev = next_job_millis();
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t next = next_job_millis();
    // Many of these calls fall in the same millisecond, where the last answer plus 1 keeps the
    // numbers rising.
    ASSERT_GT(next, prev);
    prev = next;
  }
  EXPECT_TRUE(make_job_id("vc").starts_with("vc-"));
}

TEST(JobIds, UniqueIdCountsPastTakenOnes) {
  const std::set<std::string, std::less<>> taken{"job", "job-2", "job-3", "other"};
  const auto is_taken = [&](const std::string& id) { return taken.contains(id); };
  EXPECT_EQ(unique_job_id("free", is_taken), "free");
  // "job", "job-2" and "job-3" are taken, so the count stops at 4.
  EXPECT_EQ(unique_job_id("job", is_taken), "job-4");
  EXPECT_EQ(unique_job_id("other", is_taken), "other-2");
}

TEST(JobRegistry, ReplacedEntriesNewOnlyObserverAndPoison) {
  JobRegistry<> jobs{"jobs poisoned"};
  std::vector<std::string> heard;
  jobs.set_observer([&heard](const std::string& id) { heard.push_back(id); });

  auto older = make_cancel_flag();
  auto newer = make_cancel_flag();
  ASSERT_TRUE(jobs.register_job("a", older));
  ASSERT_TRUE(jobs.register_job("a", newer));
  EXPECT_EQ(jobs.cancel("a"), true);
  EXPECT_FALSE(older->load());  // the replaced job is no longer reachable
  EXPECT_TRUE(newer->load());

  // An id that is held is not taken over, and the observer hears nothing of it.
  auto third = make_cancel_flag();
  EXPECT_EQ(jobs.register_new_job("a", third), false);
  // Compares pointers, not flag values: the entry must still be the very flag registered second.
  EXPECT_EQ(jobs.find("a").value(), newer);
  EXPECT_EQ(jobs.register_new_job("b", third), true);
  // "a" appears twice because a replacement is announced too, while the refused third flag is not.
  EXPECT_EQ(heard, (std::vector<std::string>{"a", "a", "b"}));
  EXPECT_EQ(jobs.ids(), (std::vector<std::string>{"a", "b"}));

  ASSERT_TRUE(jobs.unregister_job("a"));
  // Removing an unknown id counts as success, so a job may unregister without checking first.
  ASSERT_TRUE(jobs.unregister_job("never"));
  EXPECT_EQ(jobs.cancel("a"), false);
  EXPECT_EQ(jobs.find("a").value(), std::nullopt);
  EXPECT_EQ(jobs.cancel("b"), true);  // exact ids only: "a" did not reach "b"
  EXPECT_TRUE(third->load());

  jobs.lock().value().poison();
  EXPECT_EQ(jobs.register_job("c", older).error(), "jobs poisoned");
  EXPECT_EQ(jobs.register_new_job("c", older).error(), "jobs poisoned");
  EXPECT_EQ(jobs.unregister_job("b").error(), "jobs poisoned");
  EXPECT_EQ(jobs.find("b").error(), "jobs poisoned");
  EXPECT_EQ(jobs.cancel("b").error(), "jobs poisoned");
  // ids() has no way to return an error, so it gives an empty list although "b" was never removed.
  EXPECT_TRUE(jobs.ids().empty());
}

// A record handle is cancelled through its member `cancel`.
TEST(JobRegistry, RecordHandleIsCancelledThroughItsFlag) {
  struct Job {
    CancelFlag cancel;
    int pass = 0;
  };
  JobRegistry<Job> jobs{"poisoned"};
  const auto flag = make_cancel_flag();
  ASSERT_TRUE(jobs.register_job("r", Job{flag, 3}));
  EXPECT_EQ(jobs.cancel("r"), true);
  EXPECT_TRUE(flag->load());
  // find() returns a copy of the record, with its other fields intact after the cancel.
  EXPECT_EQ(jobs.find("r").value()->pass, 3);
}

}  // namespace
}  // namespace zelvane::jobs
