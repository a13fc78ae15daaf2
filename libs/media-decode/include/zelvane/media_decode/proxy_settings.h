#pragma once
// What an encode of a proxy needs, from its spec and source: the proxy key
// (a fingerprint of source path, modification seconds and every spec field),
// the proxy file's path and the ffmpeg argument list. Pure; no file system,
// no process; any thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/media_decode/proxy_registry.h"

namespace zelvane::media_decode {

// "le=1280;codec=h264;crf=23" (the effective crf for both codecs).
[[nodiscard]] std::string proxy_spec_text(const ProxySpec& spec);

// 16 lowercase hexadecimal digits: 64-bit FNV-1a of
// "{source}|{mtime_secs}|{spec text}".
[[nodiscard]] std::string proxy_spec_key(std::string_view source_text, std::int64_t source_mtime_secs,
                                         const ProxySpec& spec);

// The source's last component without its last extension (take1.MOV gives
// take1, ".clip" stays whole); "proxy" when the source has no last component
// (a root, "." or "..") or that stem is not valid UTF-8.
[[nodiscard]] std::string proxy_file_stem(const std::filesystem::path& source);

// proxies_dir / "{stem}.{key}.{mp4|mov}" with the stem of proxy_file_stem.
[[nodiscard]] std::filesystem::path proxy_output_path(const std::filesystem::path& proxies_dir,
                                                      const std::filesystem::path& source,
                                                      std::int64_t source_mtime_secs, const ProxySpec& spec);

// "ffmpeg" (display only, never passed) followed by the arguments that encode
// `source` into `output`: 27 elements for H.264, 23 for ProRes.
[[nodiscard]] std::vector<std::string> proxy_ffmpeg_args(const std::filesystem::path& source,
                                                         const std::filesystem::path& output, const ProxySpec& spec);

}  // namespace zelvane::media_decode
