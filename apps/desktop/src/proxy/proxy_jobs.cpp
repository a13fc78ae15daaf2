/*
 * Keeps the map from job id to cancel flag through which one thread can stop another's proxy job.
 * Each function holds the map's lock until it returns, and hands back the lock's error if it
 * cannot be taken.
 */
#include "zelvane/desktop/proxy/proxy_jobs.h"

#include <utility>

namespace zelvane::desktop {

// An id already in the map gets the new flag in place of the old one.
std::expected<void, std::string> register_proxy_job(ProxyJobMap& jobs, std::string job_id, ProxyCancelFlag flag) {
  auto map = jobs.lock();
  if (!map) return std::unexpected(std::move(map).error());
  (**map).insert_or_assign(std::move(job_id), std::move(flag));
  return {};
}

std::expected<void, std::string> unregister_proxy_job(ProxyJobMap& jobs, std::string_view job_id) {
  auto map = jobs.lock();
  if (!map) return std::unexpected(std::move(map).error());
  // Removing an unknown id succeeds and changes nothing.
  if (const auto it = (**map).find(std::string(job_id)); it != (**map).end()) (**map).erase(it);
  return {};
}

std::expected<bool, std::string> cancel_registered_proxy_job(ProxyJobMap& jobs, std::string_view job_id) {
  auto map = jobs.lock();
  if (!map) return std::unexpected(std::move(map).error());
  const auto it = (**map).find(std::string(job_id));
  if (it == (**map).end()) return false;
  // Only raises the flag; the entry stays until it is unregistered, so a repeated cancel also
  // returns true.
  it->second->store(true);
  return true;
}

}  // namespace zelvane::desktop
