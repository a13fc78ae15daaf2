// Export settings as the interface or a damaged render queue may send them.
// Beyond survival: what the reader accepts is written and read back equal,
// and the settings check and the command-line builders take it without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zelvane/export_pipeline/encoder_args.h"
#include "zelvane/export_pipeline/export_config.h"
#include "zelvane/export_pipeline/export_settings.h"
#include "zelvane/export_pipeline/output_files.h"

// Planning probes the installed encoders once per process by running ffmpeg
// trials, which is not what is fuzzed here and can outlast the time limit:
// point FFMPEG_PATH at a program that fails at once, so the probe finds no
// hardware encoder.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("FFMPEG_PATH", "/bin/false", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelvane::export_pipeline;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto config = parse_export_config(text);
  if (!config) return 0;
  std::string written;
  append_export_config_text(*config, written);
  const auto again = parse_export_config(written);
  if (!again) std::abort();
  std::string rewritten;
  append_export_config_text(*again, rewritten);
  if (rewritten != written) std::abort();
  (void)validate_export_codec_config(*config);
  const auto args = build_video_encoder_args(*config, "/out/x", resolve_video_codec(*config));
  if (args.front() != "ffmpeg" || args.back() != "/out/x") std::abort();
  (void)plan_export_commands(*config, "/out/x.mp4", "/tmp/t", 1, 1);
  return 0;
}
