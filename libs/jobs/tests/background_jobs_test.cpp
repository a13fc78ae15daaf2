/*
 * Checks that events reach only an installed sink, in order, and that the job count follows the
 * tickets' lifetimes. Both tests run on one thread, so the waits use a zero timeout and return at
 * once.
 */
#include "zelvane/jobs/background_jobs.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zelvane::jobs {
namespace {

TEST(EventEmitter, DropsWithoutASinkThenHandsEachEventOverInOrder) {
  EventEmitter events;
  events.emit("lost", "{}");
  std::vector<std::pair<std::string, std::string>> heard;
  // Copies both views into strings, since they need not outlive the call.
  events.set_sink([&heard](std::string_view event, std::string_view payload) {
    heard.emplace_back(std::string(event), std::string(payload));
  });
  events.emit("a", R"({"n":1})");
  events.emit("b", "2");
  EXPECT_EQ(heard, (std::vector<std::pair<std::string, std::string>>{{"a", R"({"n":1})"}, {"b", "2"}}));
  // A null sink is an empty function, so "c" is dropped and the size stays 2.
  events.set_sink(nullptr);
  events.emit("c", "3");
  EXPECT_EQ(heard.size(), 2u);
}

TEST(BackgroundJobs, IdleOnlyOnceEveryTicketEnded) {
  BackgroundJobs jobs;
  EXPECT_TRUE(jobs.wait_idle(std::chrono::seconds(0)));
  std::optional<BackgroundJobs::Ticket> first(jobs.begin());
  {
    // A moved ticket counts once.
    BackgroundJobs::Ticket second = jobs.begin();
    // The move clears second's owner, so leaving the scope lowers the count once, from 2 to 1.
    BackgroundJobs::Ticket moved(std::move(second));
    EXPECT_EQ(jobs.running(), 2u);
  }
  EXPECT_EQ(jobs.running(), 1u);
  EXPECT_FALSE(jobs.wait_idle(std::chrono::seconds(0)));
  first.reset();
  EXPECT_EQ(jobs.running(), 0u);
  EXPECT_TRUE(jobs.wait_idle(std::chrono::seconds(0)));
}

}  // namespace
}  // namespace zelvane::jobs
