#pragma once
// Local servers started as child processes, through the process library: an
// argument vector (never a shell), standard input /dev/null, a
// process group of their own (so a stop reaches whatever they started), and
// SIGKILL when this program ends, however it ends.
//
// Each output pipe is echoed by a detached thread (forward_child_output): every
// line, without its line end, printed whole as prefix + line + "\n" to this
// program's standard output or error; a line that is not UTF-8 is dropped. The
// thread ends when the pipe closes, that is when the server (or the last
// holder of the pipe) has ended.

#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zelvane/local_ai/sidecar_slot.h"
#include "zelvane/process/process.h"

namespace zelvane::local_ai {

struct SidecarCommand {
  std::string program;  // a path, or a name searched on PATH
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // set in the child's environment
  std::optional<std::filesystem::path> working_dir;
  std::string prefix;  // of each echoed line, as "[media] "
};

// The started server, as the slots hold it: kill_and_wait() kills its process
// group and reaps it; dropping it lets the process run on (it still dies with
// the program). Fails with the system's reason when it cannot start.
// The same as spawn_sidecar_child followed by forward_sidecar_child.
[[nodiscard]] std::expected<std::unique_ptr<SidecarProcess>, std::string> start_sidecar_process(
    const SidecarCommand& command);

// Starts the process with its output pipes not yet read, for a caller that
// checks it before its output is shown. Fails with the system's reason.
[[nodiscard]] std::expected<process::ChildProcess, std::string> spawn_sidecar_child(const SidecarCommand& command);
// Starts the two forwarders of a child from spawn_sidecar_child (standard
// output first) and wraps it for a slot. Fails with "failed to spawn thread"
// (the child is then stopped).
[[nodiscard]] std::expected<std::unique_ptr<SidecarProcess>, std::string> forward_sidecar_child(
    process::ChildProcess child, const std::string& prefix);

// Waits until every forwarder started so far has reached the end of its pipe,
// at most `limit`; false when some still run.
[[nodiscard]] bool wait_for_sidecar_output(std::chrono::milliseconds limit);

// Echoes the lines of `fd` (owned, closed at the end) to `stream` until the end
// of the pipe; the thread body of an output pipe.
void forward_child_output(int fd, const std::string& prefix, std::FILE* stream);

}  // namespace zelvane::local_ai
