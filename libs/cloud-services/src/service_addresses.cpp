/*
 * Gives the base address that requests to a service start from. A fixed table pairs each row's
 * service with an environment variable and a default address, and the variable wins when it holds
 * text. The environment is read once, on the first lookup, into an array indexed like the table;
 * service_base then passes the chosen text and the variable's name through net::service_base_url,
 * which can refuse it. Lookups turn the enumerator straight into an index, so the rows must keep
 * the enumeration's order.
 */
#include "zelvane/cloud_services/service_addresses.h"

#include <array>
#include <cstdlib>

#include "zelvane/net/url.h"

namespace zelvane::cloud_services {

namespace {

struct ServiceRow {
  Service service;
  std::string_view variable;
  std::string_view default_base;
};

constexpr std::array<ServiceRow, 10> kServices = {{
    {Service::backend, "ZELVANE_BACKEND_URL", "https://api.zelvane.app"},
    {Service::fal, "ZELVANE_FAL_URL", "https://fal.run"},
    {Service::elevenlabs, "ZELVANE_ELEVENLABS_URL", "https://api.elevenlabs.io"},
    {Service::inworld, "ZELVANE_INWORLD_URL", "https://api.inworld.ai"},
    {Service::pexels, "ZELVANE_PEXELS_URL", "https://api.pexels.com"},
    {Service::pixabay, "ZELVANE_PIXABAY_URL", "https://pixabay.com"},
    {Service::unsplash, "ZELVANE_UNSPLASH_URL", "https://api.unsplash.com"},
    {Service::ddg, "ZELVANE_DDG_URL", "https://duckduckgo.com"},
    {Service::google_auth, "ZELVANE_GOOGLE_AUTH_URL", "https://accounts.google.com"},
    {Service::apple_auth, "ZELVANE_APPLE_AUTH_URL", "https://appleid.apple.com"},
}};

// Stops the build when a row is out of place. A new enumerator needs a row at its own position and
// a larger array size.
constexpr bool rows_in_enum_order() {
  for (std::size_t i = 0; i < kServices.size(); ++i) {
    if (kServices[i].service != static_cast<Service>(i)) return false;
  }
  return true;
}
static_assert(rows_in_enum_order(), "one row per Service, in the enumeration's order");

const ServiceRow& row_of(Service service) noexcept { return kServices[static_cast<std::size_t>(service)]; }

// The configured texts, taken from the environment on first use.
const std::array<std::string, kServices.size()>& configured_values() {
  // Initialised once, even when several threads arrive together, so a variable changed later in
  // the process has no effect.
  static const auto values = [] {
    std::array<std::string, kServices.size()> out;
    for (std::size_t i = 0; i < kServices.size(); ++i) {
      const std::string variable(kServices[i].variable);
      const char* value = std::getenv(variable.c_str());
      // A variable set to empty text counts as unset and gives the default.
      out[i] = value != nullptr && *value != '\0' ? std::string(value) : std::string(kServices[i].default_base);
    }
    return out;
  }();
  return values;
}

}  // namespace

std::string_view service_variable(Service service) noexcept { return row_of(service).variable; }

std::expected<std::string, std::string> service_base(Service service) {
  return net::service_base_url(row_of(service).variable, configured_values()[static_cast<std::size_t>(service)]);
}

std::string key_not_configured(std::string_view label) {
  return std::string(label) + " API key not configured. Add it in Settings.";
}

}  // namespace zelvane::cloud_services
