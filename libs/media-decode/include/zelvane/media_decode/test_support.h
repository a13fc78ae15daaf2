#pragma once
// Helpers for the tests of media code: media made with ffmpeg, beside the
// process helpers of zelvane/process/test_support.h. No GoogleTest dependency
// here.

#include <string>
#include <vector>

#include "zelvane/process/process.h"
#include "zelvane/process/test_support.h"

namespace zelvane::media_decode::test {

// Runs the ffmpeg on PATH (never FFMPEG_PATH, which tests point at stand-ins)
// as "ffmpeg -y -loglevel error ARGS..."; true when it exits 0.
inline bool run_ffmpeg_quietly(const std::vector<std::string>& args) {
  process::SpawnRequest request;
  request.program = "ffmpeg";
  request.args = {"-y", "-loglevel", "error"};
  request.args.insert(request.args.end(), args.begin(), args.end());
  const auto run = process::run_and_capture(request);
  return run && run->status.success();
}

}  // namespace zelvane::media_decode::test
