#pragma once
// An ffmpeg pass of a long job run on the async runtime's blocking pool: the
// job hands over its argument list and a share of its cancel flag and waits
// for run_ffmpeg_blocking's answer (zelvane/media_decode/ffmpeg_runner.h has
// its texts). The job keeps the flag and decides what to report; setting the
// flag from any thread ends the run within about 20 ms with "cancelled".
//
// When the pool task itself fails, the answer is the runtime's text ("task N
// panicked ..."). Blocks the calling thread; any thread but a blocking-pool one.

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace zelvane::desktop {

class AsyncRuntime;

[[nodiscard]] std::expected<void, std::string> ffmpeg_blocking_task(AsyncRuntime& runtime,
                                                                    std::vector<std::string> args,
                                                                    std::shared_ptr<const std::atomic<bool>> cancel);

}  // namespace zelvane::desktop
