/*
 * Checks the text side of a proxy job with plain values, without starting ffmpeg. A duration in
 * seconds becomes microseconds, a progress line is measured against that number to give a
 * fraction, and the fraction goes into a progress payload. The remaining checks cover the done and
 * error payloads, the `.partial` path derived from a final path, and the error messages. The tests
 * share no state.
 */
#include "zelvane/media_decode/proxy_job.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include "zelvane/media_decode/proxy_settings.h"

namespace zelvane::media_decode {
namespace {

namespace fs = std::filesystem;

// The fraction is time over duration, so 250000 of 1000000 gives 0.25. Negative times clamp to 0,
// and 1.0 is kept for the end line. A nullopt means the line gives no usable progress.
TEST(ProxyProgressLine, OutTimeAndEnd) {
  constexpr std::int64_t kSecond = 1'000'000;
  const struct {
    const char* line;
    std::int64_t duration;
    std::optional<double> progress;
  } cases[] = {
      {"out_time_us=500000", kSecond, 0.5},
      {"out_time_us= +250000 ", kSecond, 0.25},
      {"out_time_us=-5000", kSecond, 0.0},
      {"out_time_us=2000000", kSecond, 0.999},  // past the duration: never 1 before the end
      {"out_time_us=1000000", kSecond, 0.999},
      {"out_time_us=N/A", kSecond, std::nullopt},
      {"out_time_us=", kSecond, std::nullopt},
      {"out_time_us=+-5", kSecond, std::nullopt},
      {"out_time_us=12x", kSecond, std::nullopt},
      {"out_time_us=99999999999999999999", kSecond, std::nullopt},  // beyond 64 bits
      {"out_time_us=500000", 0, std::nullopt},                      // no duration: ignored
      {"progress=end", 0, 1.0},
      {"progress=endless", kSecond, 1.0},  // the first 12 bytes decide
      {"progress=continue", kSecond, std::nullopt},
      {"progress=en", kSecond, std::nullopt},  // shorter than 12 bytes
      {"frame=12", kSecond, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(proxy_progress_from_line(c.line, c.duration), c.progress);
  }
}

TEST(ProxyDuration, MicrosecondsSaturate) {
  EXPECT_EQ(proxy_duration_micros(1.5), 1'500'000);
  EXPECT_EQ(proxy_duration_micros(0.0), 0);
  // Negative and NaN durations become 0, which the line reader treats as no duration, so it then
  // ignores out_time_us.
  EXPECT_EQ(proxy_duration_micros(-3.0), 0);
  EXPECT_EQ(proxy_duration_micros(std::nan("")), 0);
  EXPECT_EQ(proxy_duration_micros(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(proxy_duration_micros(INFINITY), std::numeric_limits<std::int64_t>::max());
}

TEST(ProxyJobText, PayloadsPartialPathsAndErrors) {
  EXPECT_EQ(proxy_progress_payload("j", "/a \"b\".mov", 0.0),
            R"({"jobId":"j","sourcePath":"/a \"b\".mov","progress":0.0})");
  EXPECT_EQ(proxy_progress_payload("j", "s", 1.0), R"({"jobId":"j","sourcePath":"s","progress":1.0})");
  // JSON has no NaN, so it is written as null and the payload stays parseable.
  EXPECT_EQ(proxy_progress_payload("j", "s", std::nan("")), R"({"jobId":"j","sourcePath":"s","progress":null})");
  EXPECT_EQ(proxy_done_payload("j", "s", "/p.mp4", true),
            R"({"jobId":"j","sourcePath":"s","proxyPath":"/p.mp4","reused":true})");
  EXPECT_EQ(proxy_error_payload("j", "s", "proxy generation cancelled"),
            R"({"jobId":"j","sourcePath":"s","error":"proxy generation cancelled"})");

  const ProxySpec prores{720, ProxyCodec::ProRes, 18};
  // The `.partial` part goes before the extension, so ffmpeg can still pick the container from the
  // file name.
  EXPECT_EQ(proxy_partial_path("/c/clip.0123456789abcdef.mp4", default_proxy_spec()),
            fs::path("/c/clip.0123456789abcdef.partial.mp4"));
  EXPECT_EQ(proxy_partial_path("/c/clip.0123456789abcdef.mov", prores),
            fs::path("/c/clip.0123456789abcdef.partial.mov"));

  EXPECT_EQ(ProxyError(ProxyErrorKind::Io, "failed to finalize proxy: x").message(),
            "proxy io error: failed to finalize proxy: x");
  // With an empty detail, this kind gives a plain sentence with no prefix or trailing colon.
  EXPECT_EQ(ProxyError(ProxyErrorKind::Cancelled, "").message(), "proxy generation cancelled");
}

}  // namespace
}  // namespace zelvane::media_decode
