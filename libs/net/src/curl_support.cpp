/*
 * Initialises libcurl once; the static's initialisation is thread-safe, so concurrent first
 * callers wait.
 */
#include "curl_support.h"

namespace zelvane::net::detail {

CURLcode ensure_curl_initialised() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

}  // namespace zelvane::net::detail
