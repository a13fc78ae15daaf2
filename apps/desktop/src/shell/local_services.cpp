/*
 * Chooses loopback ports for the local servers and writes the manifest that records two of them. A
 * port is tested by really listening on it for a moment, and clashes between the three services
 * are settled before the ports are returned. Callers choose the ports first, since the manifest is
 * built from them.
 */
#include "zelvane/desktop/shell/local_services.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "zelvane/base/file_io.h"
#include "zelvane/base/utf8.h"
#include "zelvane/project_model/json_text.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;


// Binds a loopback listener; the bound port, or none.
std::optional<std::uint16_t> bind_loopback(std::uint16_t port) noexcept {
  // Close-on-exec keeps the socket out of child processes, where it would go on holding the port.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // As a server binds: closed connections in TIME-WAIT do not hold the port.
  const int reuse = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::optional<std::uint16_t> bound;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0) {
    // For port 0 the kernel picks a free port, so the number has to be read back from the socket.
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) bound = ntohs(addr.sin_port);
  }
  ::close(fd);
  return bound;
}

}  // namespace

// The test listener is closed before the number is returned, so the port is free for the server to
// bind but not reserved for it. If no bind works, the preferred port comes back untested.
std::uint16_t pick_loopback_port(std::uint16_t preferred) noexcept {
  if (preferred != 0) {
    if (auto bound = bind_loopback(preferred)) return *bound;
  }
  if (auto assigned = bind_loopback(0)) return *assigned;
  return preferred;
}

LocalPorts choose_local_ports(const HealthProbe& probe, std::uint16_t inference_preferred,
                              std::uint16_t media_preferred, std::uint16_t image_preferred) {
  auto choose = [&](std::uint16_t preferred) {
    // A port that answers the probe is kept although it cannot be bound: the service already runs
    // there and can be used as it is.
    if (preferred != 0 && probe && probe(preferred)) return preferred;
    return pick_loopback_port(preferred);
  };
  LocalPorts ports;
  // Earlier choices win. If inference and media both prefer 5000 and it is free, inference gets
  // 5000 and media moves to a port the kernel assigns.
  ports.inference = choose(inference_preferred);
  ports.media = choose(media_preferred);
  while (ports.media == ports.inference) ports.media = pick_loopback_port(0);
  ports.image_sidecar = choose(image_preferred);
  while (ports.image_sidecar == ports.inference || ports.image_sidecar == ports.media) {
    ports.image_sidecar = pick_loopback_port(0);
  }
  return ports;
}

std::expected<fs::path, std::string> write_local_services_manifest(const fs::path& config_dir, const LocalPorts& ports,
                                                                   const std::string& model_api) {
  std::error_code ec;
  fs::create_directories(config_dir, ec);
  if (ec) return std::unexpected("Failed to create config dir: " + ec.message());
  // Doubled braces are fmt's escape for single ones. The image sidecar's port is not part of the
  // manifest.
  std::string text = fmt::format("{{\n  \"inference_port\": {},\n  \"media_port\": {},\n  \"model_distribution_api\": ",
                                 ports.inference, ports.media);
  // Goes through the JSON writer so that quotes and backslashes in the address are escaped.
  project_model::append_json_string(text, model_api);
  text += "\n}";
  const fs::path path = config_dir / "local-services.json";
  if (auto written = base::write_file_atomically(path, text); !written) {
    return std::unexpected("Failed to write local-services manifest: " + written.error());
  }
  return path;
}

}  // namespace zelvane::desktop
