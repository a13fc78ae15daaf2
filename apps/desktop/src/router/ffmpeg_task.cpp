/*
 * Runs ffmpeg as a blocking task on the runtime and returns either the runtime's error or the
 * outcome of the run.
 */
#include "zelvane/desktop/router/ffmpeg_task.h"

#include "zelvane/desktop/router/async_runtime.h"
#include "zelvane/media_decode/ffmpeg_runner.h"

namespace zelvane::desktop {

std::expected<void, std::string> ffmpeg_blocking_task(AsyncRuntime& runtime, std::vector<std::string> args,
                                                      std::shared_ptr<const std::atomic<bool>> cancel) {
  std::expected<void, std::string> result;
  // The task writes result by reference, so this relies on run_blocking returning only once the
  // task is over.
  auto ran = runtime.run_blocking([&result, args = std::move(args), cancel = std::move(cancel)]() mutable {
    result = media_decode::run_ffmpeg_blocking(args, *cancel);
    // Released on the pool thread, as soon as the run is over.
    args = {};
    cancel.reset();
  });
  if (!ran) return std::unexpected(std::move(ran).error());
  return result;
}

}  // namespace zelvane::desktop
