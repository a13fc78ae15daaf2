#pragma once
// The running proxy jobs: job id -> the job's cancel flag, one entry for every
// single or batch job whose worker thread has not ended yet.
//
// The flag is shared by the map, the worker thread and the job; it starts
// false and only "cancel_proxy_job" sets it (to true, never back). The map is
// locked for one insert, one removal or one flag lookup at a time; a lock left
// poisoned answers "proxy jobs poisoned". Thread-safe.

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "zelvane/base/poisonable_lock.h"

namespace zelvane::desktop {

inline constexpr std::string_view kProxyJobsPoisoned = "proxy jobs poisoned";

using ProxyCancelFlag = std::shared_ptr<std::atomic<bool>>;
using ProxyJobMap = base::PoisonableLock<std::unordered_map<std::string, ProxyCancelFlag>>;

// Stores `flag` under `job_id`, replacing (and releasing) a flag already
// there: a later cancel then reaches only the newer job.
[[nodiscard]] std::expected<void, std::string> register_proxy_job(ProxyJobMap& jobs, std::string job_id,
                                                                  ProxyCancelFlag flag);
// Removes the id's entry when there is one.
[[nodiscard]] std::expected<void, std::string> unregister_proxy_job(ProxyJobMap& jobs, std::string_view job_id);
// Sets the id's flag; false when no job with that id is registered.
[[nodiscard]] std::expected<bool, std::string> cancel_registered_proxy_job(ProxyJobMap& jobs, std::string_view job_id);

}  // namespace zelvane::desktop
