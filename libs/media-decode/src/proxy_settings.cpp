/*
 * Derives the file name and the ffmpeg command of a proxy from its source and spec. The name joins
 * a readable stem, a hash and an extension chosen by codec; the hash covers the source path, its
 * modification time and the spec, so a change in one of them leads to another name. The caller
 * passes the resulting path to the command builder as output.
 */
#include "zelvane/media_decode/proxy_settings.h"


#include "zelvane/base/utf8.h"
#include "zelvane/process/path_text.h"

namespace zelvane::media_decode {

std::string proxy_file_stem(const std::filesystem::path& source) {
  const std::filesystem::path name = source.filename();
  // A path ending in a slash has an empty file name.
  if (name.empty() || name == "." || name == "..") return "proxy";
  // std::filesystem's stem keeps ".clip" whole and drops only the last extension.
  std::string stem = name.stem().native();
  if (stem.empty() || !base::is_valid_utf8(stem)) return "proxy";
  return stem;
}

std::string proxy_spec_text(const ProxySpec& spec) {
  std::string out = "le=";
  out += std::to_string(spec.long_edge);
  out += ";codec=";
  out += proxy_codec_word(spec.codec);
  out += ";crf=";
  // The effective number is used, so an unset crf and the same value given outright share one key.
  out += std::to_string(spec.effective_crf());
  return out;
}

std::string proxy_spec_key(std::string_view source_text, std::int64_t source_mtime_secs, const ProxySpec& spec) {
  std::string key(source_text);
  key += '|';
  key += std::to_string(source_mtime_secs);
  key += '|';
  key += proxy_spec_text(spec);

  // 64-bit FNV-1a over the key's bytes. The unsigned cast keeps bytes above 127 from being
  // sign-extended.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  // Filled from the last digit backwards, four bits at a time, so the text has 16 digits with
  // leading zeros kept.
  for (int i = 15; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kHex[hash & 0xF];
    hash >>= 4;
  }
  return out;
}

std::filesystem::path proxy_output_path(const std::filesystem::path& proxies_dir, const std::filesystem::path& source,
                                        std::int64_t source_mtime_secs, const ProxySpec& spec) {
  std::string name = proxy_file_stem(source);
  name += '.';
  name += proxy_spec_key(process::path_text(source), source_mtime_secs, spec);
  name += spec.codec == ProxyCodec::ProRes ? ".mov" : ".mp4";
  return proxies_dir / name;
}

std::vector<std::string> proxy_ffmpeg_args(const std::filesystem::path& source, const std::filesystem::path& output,
                                           const ProxySpec& spec) {
  const std::string edge = std::to_string(spec.long_edge);
  // The scale box is square: at 960, a 1920x1080 source becomes 960x540 and a 1080x1920 one
  // 540x960.
  std::vector<std::string> args = {
      "ffmpeg",
      "-y",
      "-hide_banner",
      "-loglevel",
      "error",
      "-i",
      process::file_input_word(process::path_text(source)),
      "-vf",
      "scale=w=" + edge + ":h=" + edge + ":force_original_aspect_ratio=decrease:force_divisible_by=2",
  };
  if (spec.codec == ProxyCodec::ProRes) {
    args.insert(args.end(), {"-c:v", "prores_ks", "-profile:v", "0", "-pix_fmt", "yuv422p10le"});
  } else {
    // A group size of 1 makes each frame a key frame, so seeking needs no earlier frames.
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", std::to_string(spec.effective_crf()),
                             "-g", "1", "-pix_fmt", "yuv420p"});
  }
  args.insert(args.end(),
              {"-c:a", "aac", "-b:a", "128k", "-progress", "pipe:1", "-nostats", process::path_text(output)});
  return args;
}

}  // namespace zelvane::media_decode
