#pragma once
// How the service keys of config.json are kept out of the clear.
//
// In memory a key is plain text; in config.json each value is a protected form:
//   "zv-keyring:1"        the key lives in the desktop's Secret Service (libsecret),
//                         under the application's schema and the service's name;
//   "zv-gcm:1:" + base64  AES-256-GCM of the key (12-byte nonce, ciphertext, 16-byte
//                         tag; the service name as associated data) under a random
//                         32-byte key kept in a 0600 file in the data folder.
// Any other value is a plain key (an older or hand-edited file) and reads as the
// key itself; it is written protected at the next save.
//
// SystemKeyVault seals with the Secret Service when one answers, else with the
// key file. A protected value that cannot be opened here (no Secret Service now,
// key file lost, a file from another account) is Unreadable: the configuration
// keeps it as stored and writes it back unchanged rather than dropping the key.
//
// Keys are never logged; messages name the service, never the key. A vault may
// be used from several threads; each call is independent.

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace zelvane::desktop {

inline constexpr std::string_view kKeyringForm = "zv-keyring:1";
inline constexpr std::string_view kGcmFormPrefix = "zv-gcm:1:";

struct UnsealedKey {
  enum class Kind { plain, opened, unreadable };
  Kind kind = Kind::plain;
  std::string key;  // the plain key (plain, opened); empty when unreadable
};

class ApiKeyVault {
 public:
  virtual ~ApiKeyVault() = default;
  // The protected form of `key` for `service`; fails when it cannot protect
  // (then nothing should be written).
  [[nodiscard]] virtual std::expected<std::string, std::string> seal(std::string_view service,
                                                                     std::string_view key) = 0;
  [[nodiscard]] virtual UnsealedKey unseal(std::string_view service, std::string_view stored) = 0;
  // After a whole configuration was written: forget stored secrets of every
  // service not in `services` (the keyring's items). Failures are ignored.
  virtual void retain_only(const std::set<std::string, std::less<>>& services) { (void)services; }
};

// AES-256-GCM under the key file. The file is created (0600, never replaced
// once it exists) on the first seal.
class FileKeyVault final : public ApiKeyVault {
 public:
  explicit FileKeyVault(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}
  [[nodiscard]] std::expected<std::string, std::string> seal(std::string_view service, std::string_view key) override;
  [[nodiscard]] UnsealedKey unseal(std::string_view service, std::string_view stored) override;
  [[nodiscard]] const std::filesystem::path& key_file() const noexcept { return key_file_; }

 private:
  std::filesystem::path key_file_;
};

// The Secret Service through libsecret; `available()` asks once whether one
// answers. Items carry the service name and `store` (the data folder), so two
// installations, or a test run under another HOME, never touch each other's keys.
class SecretServiceVault final : public ApiKeyVault {
 public:
  explicit SecretServiceVault(std::string store);
  ~SecretServiceVault() override;
  [[nodiscard]] bool available();
  [[nodiscard]] std::expected<std::string, std::string> seal(std::string_view service, std::string_view key) override;
  [[nodiscard]] UnsealedKey unseal(std::string_view service, std::string_view stored) override;
  void retain_only(const std::set<std::string, std::less<>>& services) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Keyring when `keyring` is given and available, else the key file. Opening
// goes by the stored form.
class SystemKeyVault final : public ApiKeyVault {
 public:
  // `keyring` may be null (no Secret Service). `keyring_available` is asked
  // once, at the first seal or unseal that needs it.
  SystemKeyVault(std::unique_ptr<ApiKeyVault> keyring, std::function<bool()> keyring_available,
                 std::filesystem::path key_file);
  [[nodiscard]] std::expected<std::string, std::string> seal(std::string_view service, std::string_view key) override;
  [[nodiscard]] UnsealedKey unseal(std::string_view service, std::string_view stored) override;
  void retain_only(const std::set<std::string, std::less<>>& services) override;

 private:
  bool keyring_usable();
  std::unique_ptr<ApiKeyVault> keyring_;
  std::function<bool()> keyring_available_;
  std::once_flag keyring_asked_;
  std::atomic<bool> keyring_ok_{false};
  FileKeyVault file_;
};

// The application's vault: the desktop's Secret Service, else the key file
// "api-keys.key" in `data_dir`.
[[nodiscard]] std::unique_ptr<ApiKeyVault> make_system_key_vault(const std::filesystem::path& data_dir);

inline constexpr std::string_view kKeyFileName = "api-keys.key";

}  // namespace zelvane::desktop
