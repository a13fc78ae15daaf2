#pragma once
// OnDeviceMedia: what a request for media made on this computer takes of its
// host: the runtime's record (models folder, config.json's path, machine) for
// the model checks, and the servers for the request. A value built by the
// caller for each call; it refers to whatever the LocalServers refers to.

#include "zelvane/ai_clients/local_servers.h"
#include "zelvane/local_ai/runtime.h"

namespace zelvane::ai_clients {

struct OnDeviceMedia {
  local_ai::Runtime runtime;
  LocalServers servers;
};

}  // namespace zelvane::ai_clients
