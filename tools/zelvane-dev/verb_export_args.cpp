// export-args FILE: FILE holds {"config": ExportConfig, "outputPath": text};
// prints {"video": the encoder argv, "mux": the mux argv or null} as compact
// JSON, exactly as an export run of this process would start them (hardware
// choice included). A bad FILE prints its message and exits 1.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "verbs.h"
#include "zelvane/export_pipeline/output_files.h"
#include "zelvane/process/temp_folder.h"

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
      !input.at("outputPath").is_string()) {
    std::puts("expected an object with \"config\" and \"outputPath\" (a string)");
    return 1;
  }
  auto config = export_pipeline::read_export_config(input.at("config"));
  if (!config) {
    std::printf("%s\n", config.error().c_str());
    return 1;
  }
  const auto temp = process::private_temp_dir_path();
  if (!temp) {
    std::printf("%s\n", temp.error().c_str());
    return 1;
  }
  const auto commands = export_pipeline::plan_export_commands(*config, input.at("outputPath").get<std::string>(), *temp,
                                                              static_cast<std::uint64_t>(::getpid()),
                                                              export_pipeline::next_export_run_number());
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
