#pragma once
// Environments, files and small programs for the tests of the on-device
// runtime and of its callers.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvane/base/test_support.h"
#include "zelvane/local_ai/machine.h"
#include "zelvane/process/test_support.h"

namespace zelvane::local_ai::test {

using base::test::slurp;
using base::test::TempDir;
using base::test::write_file;
using process::test::ScopedEnv;

using Env = std::map<std::string, std::string, std::less<>>;

// An environment lookup over `env`, which must outlive it.
inline app_folders::EnvLookup lookup(const Env& env) {
  return [&env](std::string_view name) -> std::optional<std::string> {
    if (auto it = env.find(name); it != env.end()) return it->second;
    return std::nullopt;
  };
}

// The lines of a file, without their line ends.
inline std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An empty file, its folders made first.
inline void touch(const std::filesystem::path& path) { write_file(path, ""); }

// A shell script at `path`, executable.
inline void write_script(const std::filesystem::path& path, std::string_view body) {
  write_file(path, "#!/bin/sh\n" + std::string(body) + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A machine without GPU and with `ram_mb` of memory, on `env`, that never sleeps.
inline Machine fixed_machine(const Env& env, std::uint64_t ram_mb = 16384, std::optional<GpuInfo> gpu = std::nullopt) {
  Machine machine;
  machine.env = lookup(env);
  machine.total_ram_mb = [ram_mb] { return ram_mb; };
  machine.detect_gpu = [gpu](const app_folders::EnvLookup&) { return gpu; };
  machine.sleep = [](std::chrono::milliseconds) {};
  return machine;
}

}  // namespace zelvane::local_ai::test
