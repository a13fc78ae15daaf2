#pragma once
// The loopback ports of the local AI servers, their health, and the
// local-services.json manifest that publishes the ports.
//
// Ports: 8342 (inference), 8344 (media), 8346 (image sidecar). A port whose
// /health already answers 2xx is kept as it is (a server of an earlier run,
// which the server threads then reuse); otherwise pick_loopback_port probes it
// and falls back to a port the system assigns. The three always differ.
//
// The health requests go to 127.0.0.1 only, with a limit of 5 s; they never
// fail, a refused or timed-out request being "no server". Any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "zelvane/ai_clients/server_health.h"
#include "zelvane/app_folders/app_folders.h"

namespace zelvane::desktop {

// Binds 127.0.0.1:preferred and closes at once: the preferred port when that
// works (and it is not 0), else a system-assigned port, else `preferred`. The
// probe binds as the servers do, with SO_REUSEADDR: connections of an earlier
// run still closing on the port (TIME-WAIT) leave it free, while a program
// listening there still takes it.
[[nodiscard]] std::uint16_t pick_loopback_port(std::uint16_t preferred) noexcept;

// The health of a loopback port (ai_clients/server_health.h).
using ai_clients::fetch_health_status;
using ai_clients::HealthStatus;
using ai_clients::probe_health;

using HealthProbe = std::function<bool(std::uint16_t port)>;

struct LocalPorts {
  std::uint16_t inference = 0;
  std::uint16_t media = 0;
  std::uint16_t image_sidecar = 0;
};

// Each preferred port in turn: kept when `probe` says a server answers there,
// else pick_loopback_port; a port equal to one chosen before is replaced by a
// system-assigned one.
[[nodiscard]] LocalPorts choose_local_ports(const HealthProbe& probe, std::uint16_t inference_preferred = 8342,
                                            std::uint16_t media_preferred = 8344, std::uint16_t image_preferred = 8346);

// Writes config_dir/local-services.json (two-space indented: inference_port,
// media_port, model_distribution_api) through a temporary file; the file's path,
// or "Failed to create config dir: ", "Failed to write local-services manifest: "
// with the cause.
[[nodiscard]] std::expected<std::filesystem::path, std::string> write_local_services_manifest(
    const std::filesystem::path& config_dir, const LocalPorts& ports, const std::string& model_api);

}  // namespace zelvane::desktop
