// The JSON report ffprobe prints for a file, and the rate texts it holds.
// Beyond survival: a rate that reads is finite and above 0; a report that
// reads has both sides above 0, a rate that is 0 (none) or finite and above 0,
// and a finite duration.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zelvane/media_decode/media_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelvane::media_decode;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto rate = parse_frame_rate(text)) {
    if (!std::isfinite(*rate) || *rate <= 0.0) std::abort();
  }
  if (const auto probe = parse_ffprobe_json(text)) {
    if (probe->width == 0 || probe->height == 0) std::abort();
    if (!std::isfinite(probe->fps) || probe->fps < 0.0) std::abort();
    if (!std::isfinite(probe->duration)) std::abort();
  }
  return 0;
}
