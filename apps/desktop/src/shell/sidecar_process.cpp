/*
 * Starts a helper process with both outputs piped and copies its lines to this program's own
 * stdout and stderr. start_sidecar_process() spawns the child, gives each pipe to a detached
 * thread running forward_child_output(), and returns a handle over the process. The handle only
 * controls the child's life; the forwarders work independently of it.
 */
#include "zelvane/desktop/shell/sidecar_process.h"

#include <unistd.h>

#include <system_error>
#include <thread>

#include "zelvane/base/utf8.h"
#include "zelvane/process/path_text.h"
#include "zelvane/process/process.h"
#include "zelvane/process/stream_lines.h"

namespace zelvane::desktop {
namespace {

class ProcessSidecar final : public SidecarProcess {
 public:
  explicit ProcessSidecar(process::ChildProcess child) : child_(std::move(child)) {}
  // Dropping the handle does not go through kill_and_wait(); a caller that wants the child stopped
  // has to call that first.
  ~ProcessSidecar() override { child_.release(); }
  void kill_and_wait() noexcept override {
    child_.kill();
    (void)child_.wait();
  }

 private:
  process::ChildProcess child_;
};

}  // namespace

void forward_child_output(int fd, const std::string& prefix, std::FILE* stream) {
  (void)process::read_lines(fd, [&prefix, stream](std::string_view line) {
    // A line with invalid UTF-8 is dropped whole, without a message.
    if (!base::is_valid_utf8(line)) return true;
    std::string whole = prefix;
    whole.append(line);
    whole += '\n';
    // One write per line: lines of different servers never mix.
    std::fwrite(whole.data(), 1, whole.size(), stream);
    std::fflush(stream);
    return true;
  });
}

std::expected<std::unique_ptr<SidecarProcess>, std::string> start_sidecar_process(const SidecarCommand& command) {
  process::SpawnRequest request;
  request.program = command.program;
  request.args = command.args;
  request.env = command.env;
  request.working_dir = command.working_dir;
  request.stdout_mode = process::OutputMode::Pipe;
  request.stderr_mode = process::OutputMode::Pipe;
  request.die_with_parent = true;
  auto child = process::spawn_process(request);
  if (!child) return std::unexpected(std::move(child).error());
  int out = child->take_stdout();
  int err = child->take_stderr();
  try {
    std::thread([out, prefix = command.prefix] { forward_child_output(out, prefix, stdout); }).detach();
    // Marks stdout's descriptor as handed over, so that the catch block closes it only when the
    // first thread did not start.
    out = -1;
    std::thread([err, prefix = command.prefix] { forward_child_output(err, prefix, stderr); }).detach();
  } catch (const std::system_error&) {
    // The child is stopped by its handle; what a started forwarder holds closes with it.
    if (out >= 0) ::close(out);
    ::close(err);
    return std::unexpected(std::string("failed to spawn thread"));
  }
  return std::make_unique<ProcessSidecar>(std::move(*child));
}

}  // namespace zelvane::desktop
