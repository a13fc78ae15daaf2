// export-args FILE: FILE holds {"config": ExportConfig, "outputPath": text}
// and optionally "frames" (the run's frame count); prints {"video": the
// encoder argv, "mux": null} as compact JSON, the encoder exactly as an export
// run of this process would start it (hardware choice, yuv420p frames where
// the encoder takes them, the audio file as its second input, read for the
// length of "frames" frames when given). A run muxes the audio in the encoder's own pass, so "mux" is always
// null. The settings are not checked as a run checks them (the audio file, the
// codec, a container without audio). A bad FILE prints its message and exits 1.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "verbs.h"
#include "zelvane/export_pipeline/encoder_args.h"
#include "zelvane/export_pipeline/hw_encoders.h"
#include "zelvane/export_pipeline/output_files.h"

namespace zelvane::dev {
namespace {

int export_args(std::span<const std::string_view> args) {
  if (args.size() != 1) {
    std::fputs("usage: zelvane-dev export-args FILE\n", stderr);
    return 2;
  }
  std::string text;
  std::string error;
  if (!read_input(args[0], text, error)) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  const auto input = nlohmann::json::parse(text, nullptr, false);
  if (input.is_discarded() || !input.is_object() || !input.contains("config") || !input.contains("outputPath") ||
      !input.at("outputPath").is_string() || (input.contains("frames") && !input.at("frames").is_number_unsigned())) {
    std::puts("expected an object with \"config\", \"outputPath\" (a string) and optionally \"frames\" (a count)");
    return 1;
  }
  auto config = export_pipeline::read_export_config(input.at("config"));
  if (!config) {
    std::printf("%s\n", config.error().c_str());
    return 1;
  }
  // The runner's callers let frames go as planes wherever the encoder takes them.
  const bool planar =
      export_pipeline::takes_planar_frames(*config, export_pipeline::chosen_video_encoder(*config).encoder);
  const auto commands = export_pipeline::plan_single_pass_export_commands(
      *config, input.at("outputPath").get<std::string>(), static_cast<std::uint64_t>(::getpid()),
      export_pipeline::next_export_run_number(), planar,
      input.contains("frames") ? std::optional(input.at("frames").get<std::uint64_t>()) : std::nullopt);
  const auto compact = [](const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  const std::string out = "{\"video\":" + compact(commands.video) +
                          ",\"mux\":" + (commands.mux ? compact(*commands.mux) : std::string("null")) + "}";
  std::printf("%s\n", out.c_str());
  return 0;
}

const bool export_args_registered = register_verb({"export-args", "FILE", &export_args});

}  // namespace
}  // namespace zelvane::dev
