#pragma once
// One ffmpeg pass of a long job (the audio engine's voice changer and stem
// mix): run the located ffmpeg with an argument list, watch a cancel flag,
// report success or a failure text built from ffmpeg's own words.
//
// Failure texts:
//   "failed to run ffmpeg: " + the system's reason     ffmpeg could not start
//   "cancelled"                                        the flag was set first
//   "ffmpeg failed (exit code: N): " + stderr          a non-zero exit
//   "ffmpeg failed (signal: N): " + stderr             killed by signal N
//   "ffmpeg wait failed: " + the system's reason       the state was unreadable
// stderr is ffmpeg's whole standard error, trimmed; empty when it is not UTF-8.
//
// ffmpeg is located by resolve_tool_path("FFMPEG_PATH", "ffmpeg") at every
// run; standard input is /dev/null and standard output is discarded. Blocks the
// calling thread until ffmpeg has ended; the flag is read at least every 20 ms
// and a set flag kills ffmpeg's process group and reaps it. Runs share
// nothing; any number may run at once on any threads. What ffmpeg wrote before
// a cancel stays: removing partial output is the caller's concern.

#include <atomic>
#include <expected>
#include <string>
#include <vector>

namespace zelvane::media_decode {

// `args` follow the program name, passed unchanged and in order.
[[nodiscard]] std::expected<void, std::string> run_ffmpeg_blocking(const std::vector<std::string>& args,
                                                                   const std::atomic<bool>& cancel);

}  // namespace zelvane::media_decode
