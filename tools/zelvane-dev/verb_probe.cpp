// probe FILE: prints the video probe of FILE as
// {"width":W,"height":H,"fps":F,"duration":D} (F and D as JSON floats), or
// the probe's message and exits 1.
#include <cstdio>
#include <string>

#include "verbs.h"
#include "zelvane/media_decode/media_probe.h"
#include "zelvane/project_model/json_text.h"

namespace zelvane::dev {
namespace {

int probe(std::span<const std::string_view> args) {
  if (args.size() != 1) {
    std::fputs("usage: zelvane-dev probe FILE\n", stderr);
    return 2;
  }
  const auto probed = media_decode::probe_video_file(std::string(args[0]));
  if (!probed) {
    std::printf("%s\n", probed.error().c_str());
    return 1;
  }
  const auto& p = **probed;
  std::string out = "{\"width\":" + std::to_string(p.width) + ",\"height\":" + std::to_string(p.height) + ",\"fps\":";
  project_model::append_json_float(out, p.fps);
  out += ",\"duration\":";
  project_model::append_json_float(out, p.duration);
  out += "}";
  std::printf("%s\n", out.c_str());
  return 0;
}

const bool probe_registered = register_verb({"probe", "FILE", &probe});

}  // namespace
}  // namespace zelvane::dev
