#pragma once
// Threads with a stack of a chosen size, for start-up work and long jobs:
// the body runs on a new thread that is joined or detached. Any thread.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace zelvane::jobs {

// The stack of a job thread (the render queue's dispatcher and job threads).
inline constexpr std::size_t kJobThreadStack = std::size_t{2} << 20;

// Runs `body` on a new thread with the given stack size. `join`: waits for it;
// else detaches. Fails with the system's text when the thread cannot start.
[[nodiscard]] std::expected<void, std::string> run_with_stack(std::size_t stack_bytes, std::function<void()> body,
                                                              bool join);

}  // namespace zelvane::jobs
