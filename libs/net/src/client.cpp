/*
 * Makes libcurl easy handles, with a process-wide slot that can force the making to fail.
 * new_easy_handle() looks in the slot first, so an imposed cause is returned before libcurl is
 * touched; ScopedClientBuildFailure fills the slot and its destructor empties it.
 */
#include "zelvane/net/client.h"

#include <mutex>
#include <optional>
#include <utility>

#include "curl_support.h"

namespace zelvane::net {

namespace {

// The cause a ScopedClientBuildFailure imposes.
struct ImposedFailure {
  std::mutex mutex;
  std::optional<std::string> cause;
};

ImposedFailure& imposed() {
  static ImposedFailure failure;
  return failure;
}

std::optional<std::string> imposed_cause() {
  auto& failure = imposed();
  const std::scoped_lock lock(failure.mutex);
  // Returns a copy made under the lock, so the caller's text outlives a later reset.
  return failure.cause;
}

}  // namespace

namespace detail {

std::expected<EasyHandle, std::string> new_easy_handle() {
  if (auto cause = imposed_cause()) return std::unexpected(std::move(*cause));
  if (const CURLcode code = ensure_curl_initialised(); code != CURLE_OK) {
    return std::unexpected(std::string(curl_easy_strerror(code)));
  }
  EasyHandle handle(curl_easy_init());
  // curl_easy_init gives no reason for a null handle, so it is reported as out of memory.
  if (!handle) return std::unexpected(std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
  return handle;
}

}  // namespace detail

std::expected<void, std::string> build_client() {
  // The handle is freed on return; the call only tells whether one can be made.
  auto handle = detail::new_easy_handle();
  if (!handle) return std::unexpected(std::move(handle).error());
  return {};
}

std::expected<void, std::string> http_client_build_error(std::expected<void, std::string> built) {
  if (!built) return std::unexpected("Failed to build HTTP client: " + built.error());
  return {};
}

ScopedClientBuildFailure::ScopedClientBuildFailure(std::string cause) {
  auto& failure = imposed();
  const std::scoped_lock lock(failure.mutex);
  failure.cause = std::move(cause);
}

ScopedClientBuildFailure::~ScopedClientBuildFailure() {
  auto& failure = imposed();
  const std::scoped_lock lock(failure.mutex);
  failure.cause.reset();
}

}  // namespace zelvane::net
