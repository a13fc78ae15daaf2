#pragma once
// What the runtime's calls take of the program that hosts them: its two
// folders, the loopback ports of its servers and the machine probe. A value:
// the application builds one from its state for each call (the ports and
// folders never change once the state is registered), tests build their own.

#include <cstdint>
#include <filesystem>

#include "zelvane/local_ai/machine.h"

namespace zelvane::local_ai {

struct Runtime {
  std::filesystem::path models_dir;   // absolute once the start-up chose it; empty in a bare state
  std::filesystem::path config_path;  // config.json; its folder also holds the saved voices
  std::uint16_t inference_port = 0;
  std::uint16_t media_port = 0;
  Machine machine;
};

}  // namespace zelvane::local_ai
