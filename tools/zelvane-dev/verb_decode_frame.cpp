// decode-frame [--out DIR] FILE T...: decodes the frame of FILE at each time T
// (seconds as decimal text; nan and inf are taken) in order, in this one
// process, through the shared decoder pool and frame cache. One line per T:
// "WxH", writing the RGBA pixels to DIR/frame-K.rgba (K the position of T,
// from 0) with --out; or the message. Exits 1 when any T failed.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "verbs.h"
#include "zelvane/media_decode/frame_decoding.h"

namespace zelvane::dev {
namespace {

constexpr const char* kDecodeFrameUsage = "usage: zelvane-dev decode-frame [--out DIR] FILE T...\n";

// A decimal time, with an optional sign; "nan", "inf" and "infinity" in any case.
std::optional<double> read_time(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (error != std::errc{} || end != body.data() + body.size()) return std::nullopt;
  return negative ? -value : value;
}

bool write_frame(const std::filesystem::path& file, const media_decode::DecodedFrame& frame, std::string& error) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out && frame.pixels) {
    out.write(reinterpret_cast<const char*>(frame.pixels->data()), static_cast<std::streamsize>(frame.pixels->size()));
  }
  if (!out) {
    error = "cannot write " + file.string();
    return false;
  }
  return true;
}

int decode_frame(std::span<const std::string_view> args) {
  std::optional<std::filesystem::path> out_dir;
  std::size_t at = 0;
  if (at < args.size() && args[at] == "--out") {
    if (at + 1 >= args.size()) {
      std::fputs(kDecodeFrameUsage, stderr);
      return 2;
    }
    out_dir = std::filesystem::path(std::string(args[at + 1]));
    at += 2;
  }
  if (args.size() < at + 2) {
    std::fputs(kDecodeFrameUsage, stderr);
    return 2;
  }
  const std::filesystem::path file{std::string(args[at])};
  bool failed = false;
  for (std::size_t k = 0; at + 1 + k < args.size(); ++k) {
    const std::string_view text = args[at + 1 + k];
    const auto seconds = read_time(text);
    if (!seconds) {
      std::printf("invalid time: %.*s\n", static_cast<int>(text.size()), text.data());
      failed = true;
      continue;
    }
    const auto frame = media_decode::decode_frame_at(file, *seconds);
    if (!frame) {
      std::printf("%s\n", frame.error().c_str());
      failed = true;
      continue;
    }
    if (out_dir) {
      std::string error;
      if (!write_frame(*out_dir / ("frame-" + std::to_string(k) + ".rgba"), *frame, error)) {
        std::printf("%s\n", error.c_str());
        failed = true;
        continue;
      }
    }
    std::printf("%ux%u\n", frame->width, frame->height);
  }
  return failed ? 1 : 0;
}

const bool decode_frame_registered = register_verb({"decode-frame", "[--out DIR] FILE T...", &decode_frame});

}  // namespace
}  // namespace zelvane::dev
