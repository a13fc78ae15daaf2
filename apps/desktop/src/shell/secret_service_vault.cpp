/*
 * Keeps API keys in the desktop's Secret Service through libsecret, so that the settings file
 * holds only a fixed marker in their place. Sealing stores the key under its service name and this
 * vault's store name and returns the marker; unsealing looks the key up by the same pair. Pruning
 * lists the entries of the store and removes those whose service is no longer in use.
 */
#include <libsecret/secret.h>

#include <mutex>

#include "zelvane/desktop/shell/api_key_vault.h"

namespace zelvane::desktop {
namespace {

// Static, so the pointer stays valid for each libsecret call. The null name ends the attribute
// list.
const SecretSchema* api_key_schema() {
  static const SecretSchema schema = {"com.zelvane.desktop.ApiKey",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"store", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Frees a GLib error on whichever path leaves the scope.
struct ErrorBox {
  ~ErrorBox() {
    if (error != nullptr) g_error_free(error);
  }
  GError* error = nullptr;
};

}  // namespace

struct SecretServiceVault::Impl {
  std::string store;
  // -1 means not asked yet, 0 no and 1 yes.
  int available = -1;
  // Guards available only; store is set in the constructor and just read afterwards.
  std::mutex mutex;
};

SecretServiceVault::SecretServiceVault(std::string store) : impl_(std::make_unique<Impl>()) {
  impl_->store = std::move(store);
}
SecretServiceVault::~SecretServiceVault() = default;

// Asks once and keeps the answer for the life of the vault, so a service that starts later is not
// noticed.
bool SecretServiceVault::available() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->available < 0) {
    ErrorBox e;
    // Opening a session needs the service itself to answer, not just the bus.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &e.error);
    impl_->available = (service != nullptr && e.error == nullptr) ? 1 : 0;
    if (service != nullptr) g_object_unref(service);
  }
  return impl_->available == 1;
}

std::expected<std::string, std::string> SecretServiceVault::seal(std::string_view service, std::string_view key) {
  // Copied because libsecret takes NUL-terminated text, which a string_view does not promise.
  const std::string name(service);
  const std::string secret(key);
  const std::string label = "Zelvane API key (" + name + ")";
  ErrorBox e;
  // Service and store together identify the entry, so sealing the same service again replaces its
  // key.
  const gboolean stored =
      secret_password_store_sync(api_key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                 &e.error, "service", name.c_str(), "store", impl_->store.c_str(), nullptr);
  if (!stored || e.error != nullptr) {
    return std::unexpected("the Secret Service did not store the " + name + " key");
  }
  // The marker is the same for all services; what tells the keys apart is the service name beside
  // it in the settings.
  return std::string(kKeyringForm);
}

UnsealedKey SecretServiceVault::unseal(std::string_view service, std::string_view stored) {
  // Text other than the marker is taken as the key itself, for example one typed into the file by
  // hand. The next save seals it.
  if (stored != kKeyringForm) return {UnsealedKey::Kind::plain, std::string(stored)};
  const std::string name(service);
  ErrorBox e;
  gchar* secret = secret_password_lookup_sync(api_key_schema(), nullptr, &e.error, "service", name.c_str(), "store",
                                              impl_->store.c_str(), nullptr);
  // A null secret without an error means there is no such entry. Both cases count as unreadable,
  // and the settings reader then keeps the marker.
  if (secret == nullptr || e.error != nullptr) {
    if (secret != nullptr) secret_password_free(secret);
    return {UnsealedKey::Kind::unreadable, {}};
  }
  UnsealedKey out{UnsealedKey::Kind::opened, std::string(secret)};
  secret_password_free(secret);
  return out;
}

void SecretServiceVault::retain_only(const std::set<std::string, std::less<>>& services) {
  ErrorBox e;
  // Matches on store alone, which finds its entries for every service and leaves other stores
  // untouched. A search that finds nothing or fails gives a null list, and nothing is removed.
  GList* items = secret_password_search_sync(api_key_schema(), SECRET_SEARCH_ALL, nullptr, &e.error, "store",
                                             impl_->store.c_str(), nullptr);
  for (GList* it = items; it != nullptr; it = it->next) {
    auto* item = static_cast<SecretRetrievable*>(it->data);
    GHashTable* attributes = secret_retrievable_get_attributes(item);
    const auto* name = static_cast<const char*>(g_hash_table_lookup(attributes, "service"));
    if (name != nullptr && !services.contains(std::string_view(name))) {
      // Has its own error holder, so a failed removal neither stops the loop nor leaves an error
      // set for the next one.
      ErrorBox clear_error;
      secret_password_clear_sync(api_key_schema(), nullptr, &clear_error.error, "service", name, "store",
                                 impl_->store.c_str(), nullptr);
    }
    // Released only now, since name points into this table.
    g_hash_table_unref(attributes);
  }
  g_list_free_full(items, g_object_unref);
}

}  // namespace zelvane::desktop
