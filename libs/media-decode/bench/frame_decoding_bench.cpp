// Frame decoding beside its floors, on a 1280x720 30 fps clip made here:
//   - 300 sequential frames through decode_frame_at (one ffmpeg start) beside
//     ffmpeg alone decoding the same 300 frames to rawvideo into a pipe;
//   - a frame cache hit beside its floor, the one metadata query every
//     request makes;
//   - reaching a frame 30 ahead by skipping on a running decoder beside
//     starting a new decoder at that frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "zelvane/media_decode/frame_decoding.h"
#include "zelvane/media_decode/media_probe.h"
#include "zelvane/process/process.h"
#include "zelvane/process/tool_location.h"

namespace {

namespace fs = std::filesystem;
using namespace zelvane::media_decode;
namespace process = zelvane::process;

// At 30 fps this is the first 10 s, half of the clip, so the decoder never meets the end of the
// file.
constexpr int kFrames = 300;
// RGBA at four bytes a pixel: 3,686,400 bytes a frame.
constexpr std::size_t kFrameBytes = 1280u * 720u * 4u;

// A 20 s clip (600 frames), made once per run.
struct Clip {
  // Failures are stored in error instead of thrown, so each benchmark can report itself skipped
  // with the message. Both cases are covered: ffmpeg not starting, and ffmpeg ending with a
  // failure status.
  Clip() {
    dir = fs::temp_directory_path() / ("zelvane-decode-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    path = dir / "clip-720p.mp4";
    process::SpawnRequest request;
    request.program = process::resolve_tool_path("FFMPEG_PATH", "ffmpeg");
    request.args = {"-hide_banner", "-loglevel", "error",      "-y",
                    "-f",           "lavfi",     "-i",         "testsrc2=size=1280x720:rate=30:duration=20",
                    "-c:v",         "libx264",   "-preset",    "veryfast",
                    "-pix_fmt",     "yuv420p",   path.string()};
    const auto run = process::run_and_capture(request);
    if (!run) {
      error = run.error();
    } else if (!run->status.success()) {
      error = "ffmpeg could not make the clip: " + run->err;
    }
  }
  ~Clip() { fs::remove_all(dir); }
  fs::path dir;
  fs::path path;
  std::string error;
};

// The clip is encoded on the first call, which every benchmark makes through usable() before its
// loop, so the encoding is not timed. The static's destructor removes the folder when the program
// exits.
const Clip& clip() {
  static const Clip made;
  return made;
}

// On false the state is already marked skipped, and the caller must return without entering its
// loop.
bool usable(benchmark::State& state) {
  if (!clip().error.empty()) {
    state.SkipWithError(clip().error.c_str());
    return false;
  }
  return true;
}

void BM_Sequential300Frames(benchmark::State& state) {
  if (!usable(state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    // Without this reset, frames cached by one iteration could serve the next, and the benchmark
    // would measure cache hits instead of decoding. It runs with the timer paused.
    reset_frame_decoding_state();
    state.ResumeTiming();
    for (int i = 0; i < kFrames; ++i) {
      // Index to time at 30 fps: frame 45 is asked for at 1.5 s.
      auto frame = decode_frame_at(clip().path, i / 30.0);
      if (!frame) {
        state.SkipWithError(frame.error().c_str());
        return;
      }
      benchmark::DoNotOptimize(frame->pixels->data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.SetBytesProcessed(state.iterations() * kFrames * static_cast<std::int64_t>(kFrameBytes));
}

// The floor: ffmpeg alone, its raw frames read from a pipe and dropped.
void BM_Sequential300FramesFfmpegAlone(benchmark::State& state) {
  if (!usable(state)) return;
  // One 1 MiB buffer is reused for all reads, so a frame needs at least four of them and no frame
  // is ever held whole.
  std::vector<std::uint8_t> buffer(1 << 20);
  for (auto _ : state) {
    process::SpawnRequest request;
    request.program = process::resolve_tool_path("FFMPEG_PATH", "ffmpeg");
    request.args = {"-hide_banner",
                    "-loglevel",
                    "error",
                    "-ss",
                    "0.000000",
                    "-i",
                    clip().path.string(),
                    "-frames:v",
                    std::to_string(kFrames),
                    "-f",
                    "rawvideo",
                    "-pix_fmt",
                    "rgba",
                    "pipe:1"};
    request.stdout_mode = process::OutputMode::Pipe;
    // The process start lies inside the timing, as it does for the sequential benchmark, which
    // starts its decoder after a reset.
    auto child = process::spawn_process(request);
    if (!child) {
      state.SkipWithError(child.error().c_str());
      return;
    }
    std::size_t total = 0;
    for (;;) {
      const ssize_t n = ::read(child->stdout_fd(), buffer.data(), buffer.size());
      // An interrupted read is retried. End of stream and any other error both leave the loop, and
      // the byte total below tells a complete run from a short one.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
    }
    (void)child->wait();
    // A full run is 300 x 3,686,400 = 1,105,920,000 bytes. Any other total skips the benchmark, so
    // a truncated decode cannot pass as a fast one.
    if (total != kFrames * kFrameBytes) {
      state.SkipWithError("ffmpeg gave fewer frames than asked");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.SetBytesProcessed(state.iterations() * kFrames * static_cast<std::int64_t>(kFrameBytes));
}

void BM_FrameCacheHit(benchmark::State& state) {
  if (!usable(state)) return;
  // Starting from a clean state and decoding once before the loop puts the frame in the cache, so
  // the timed calls find it there. The reset at the end keeps this state from reaching later
  // benchmarks.
  reset_frame_decoding_state();
  if (auto first = decode_frame_at(clip().path, 1.0); !first) {
    state.SkipWithError(first.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto frame = decode_frame_at(clip().path, 1.0);
    benchmark::DoNotOptimize(frame);
  }
  reset_frame_decoding_state();
}

// The floor of a hit: the metadata query that keys every request.
void BM_FrameCacheHitStatAlone(benchmark::State& state) {
  if (!usable(state)) return;
  for (auto _ : state) {
    auto key = media_file_key(clip().path);
    benchmark::DoNotOptimize(key);
  }
}

// The clip's probe, or none after marking the benchmark skipped.
std::shared_ptr<const VideoProbe> clip_probe(benchmark::State& state) {
  // Checks usable() itself, so callers need only test the returned pointer, which also keeps the
  // probe alive during their loops.
  if (!usable(state)) return nullptr;
  auto probe = probe_video_file(clip().path);
  if (!probe) {
    state.SkipWithError(probe.error().c_str());
    return nullptr;
  }
  return *probe;
}

// A decoder at frame `at`, made outside the timing.
FrameDecoder decoder_at(benchmark::State& state, const VideoProbe& probe, std::int64_t at) {
  // On failure the state is marked skipped and an empty decoder comes back; callers detect it
  // through process.valid().
  auto decoder = spawn_frame_decoder(clip().path, probe, at);
  if (!decoder) {
    state.SkipWithError(decoder.error().c_str());
    return FrameDecoder();
  }
  return std::move(*decoder);
}

// Starts at frame 120 and reads it untimed, then times skipping 29 frames (121 to 149) and reading
// frame 150. That is the frame the respawning benchmark starts at, so both reach the same target.
void BM_ThirtyAheadBySkipping(benchmark::State& state) {
  const auto probe = clip_probe(state);
  if (!probe) return;
  for (auto _ : state) {
    state.PauseTiming();
    FrameDecoder decoder = decoder_at(state, *probe, 120);
    if (!decoder.process.valid()) return;
    // Let it stand at a decoded position, as a pooled decoder does.
    if (!read_decoder_frame(decoder)) {
      state.SkipWithError("first read failed");
      return;
    }
    state.ResumeTiming();
    auto skipped = skip_decoder_frames(decoder, 29);
    auto frame = read_decoder_frame(decoder);
    if (!skipped || !frame) {
      state.SkipWithError("skipping failed");
      return;
    }
    benchmark::DoNotOptimize(frame->pixels->data());
    state.PauseTiming();
    // Assigning an empty decoder gives up the running one while the timer is paused, so its
    // shutdown is not counted as part of the skipping.
    decoder = FrameDecoder();
    state.ResumeTiming();
  }
}

// Here the decoder start belongs to the measurement, so decoder_at runs with the timer on; only
// the shutdown is paused.
void BM_ThirtyAheadByRespawning(benchmark::State& state) {
  const auto probe = clip_probe(state);
  if (!probe) return;
  for (auto _ : state) {
    FrameDecoder decoder = decoder_at(state, *probe, 150);
    if (!decoder.process.valid()) return;
    auto frame = read_decoder_frame(decoder);
    if (!frame) {
      state.SkipWithError(frame.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(frame->pixels->data());
    state.PauseTiming();
    decoder = FrameDecoder();
    state.ResumeTiming();
  }
}

// Wall time is used where ffmpeg does the work, because CPU time of this process would miss what
// the child process spends. The cache hit and its metadata floor run within this process and keep
// the default clock.
BENCHMARK(BM_Sequential300Frames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sequential300FramesFfmpegAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameCacheHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameCacheHitStatAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThirtyAheadBySkipping)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThirtyAheadByRespawning)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
