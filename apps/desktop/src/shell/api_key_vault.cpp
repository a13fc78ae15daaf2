/*
 * Seals API keys for storage and opens them again, with AES-256-GCM under a key kept in a file or
 * through the system keyring. SystemKeyVault prefers the keyring when sealing and falls back to
 * its FileKeyVault; when opening, the form of the stored text decides which of the two is asked.
 * FileKeyVault creates the key file on the first seal, and gcm_seal and gcm_open must agree on one
 * layout: nonce, ciphertext, tag.
 */
#include "zelvane/desktop/shell/api_key_vault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "zelvane/base/base64.h"

namespace zelvane::desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKeyBytes = 32;
// This is OpenSSL's default nonce length for GCM, so no call sets it; another size would need one
// in both gcm_seal and gcm_open.
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
using Key = std::array<unsigned char, kKeyBytes>;

// Gives no key for a file that is missing, shorter than 32 bytes or longer; the extra one-byte
// read is what detects the longer one.
std::optional<Key> read_key_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Key key{};
  in.read(reinterpret_cast<char*>(key.data()), key.size());
  if (in.gcount() != static_cast<std::streamsize>(key.size())) return std::nullopt;
  char extra = 0;
  if (in.read(&extra, 1)) return std::nullopt;  // not a key file of ours
  return key;
}

// Creates the key file once: written under a private temporary name, then linked
// into place, so two starts racing never leave two different keys.
std::expected<Key, std::string> load_or_create_key(const fs::path& path) {
  if (auto key = read_key_file(path)) return *key;
  std::error_code ec;
  // A file that exists but does not hold a key is reported and not replaced, since a new key could
  // not open values sealed under an earlier one.
  if (fs::exists(path, ec)) return std::unexpected(fmt::format("key file {} is not a key file", path.string()));
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("cannot create {}: {}", path.parent_path().string(), ec.message()));
  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    return std::unexpected(std::string("no random bytes for a new key"));
  }
  // Named as every temporary sibling is, so that a start after a kill removes it.
  const fs::path temp = path.parent_path() / fmt::format(".{}.tmp-{}-0", path.filename().string(), ::getpid());
  // The file is created readable and writable by the owner alone, and O_NOFOLLOW refuses a
  // symbolic link at that name.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(fmt::format("cannot create {}: {}", temp.string(), std::strerror(errno)));
  // The sync comes before the link, so the final name is not given to a key whose bytes have yet
  // to reach the disk. A short write counts as failure.
  const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return std::unexpected(fmt::format("cannot write {}", temp.string()));
  }
  // link fails if the name is taken, where rename would replace the file. The temporary file is in
  // the same directory because a hard link cannot cross file systems.
  const int linked = ::link(temp.c_str(), path.c_str());
  // Saved at once, because the unlink below may overwrite errno.
  const int link_errno = errno;
  ::unlink(temp.c_str());
  if (linked != 0) {
    if (link_errno == EEXIST) {
      // Another start linked its key first; this one drops its own and uses that key, so both seal
      // alike.
      if (auto existing = read_key_file(path)) return *existing;
    }
    return std::unexpected(fmt::format("cannot create {}: {}", path.string(), std::strerror(link_errno)));
  }
  return key;
}

// Frees the context on every return path. Copying is deleted because two owners would free it
// twice. ctx is null if allocation failed, which both users check first.
struct CipherContext {
  CipherContext() : ctx(EVP_CIPHER_CTX_new()) {}
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
  CipherContext(const CipherContext&) = delete;
  CipherContext& operator=(const CipherContext&) = delete;
  EVP_CIPHER_CTX* ctx;
};

// The result is 28 bytes longer than the text: 5 bytes of plain give 12 + 5 + 16 = 33. aad is
// covered by the tag but not stored, so gcm_open must be given the same one.
std::optional<std::vector<unsigned char>> gcm_seal(const Key& key, std::string_view aad, std::string_view plain) {
  std::vector<unsigned char> out(kNonceBytes + plain.size() + kTagBytes);
  // Each seal draws a new nonce, since GCM loses its protection when a nonce is repeated under one
  // key.
  if (RAND_bytes(out.data(), kNonceBytes) != 1) return std::nullopt;
  CipherContext c;
  int len = 0;
  // The order matters: the update with a null output feeds in aad and has to precede the text, and
  // the tag can be fetched only after the final step.
  if (c.ctx == nullptr || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), out.data()) != 1 ||
      EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(c.ctx, out.data() + kNonceBytes, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, out.data() + kNonceBytes + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, out.data() + kNonceBytes + plain.size()) != 1) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> gcm_open(const Key& key, std::string_view aad, const std::vector<unsigned char>& sealed) {
  if (sealed.size() < kNonceBytes + kTagBytes) return std::nullopt;
  // Cannot wrap below zero after the check above; 33 sealed bytes give n = 5, and exactly 28 give
  // an empty text.
  const std::size_t n = sealed.size() - kNonceBytes - kTagBytes;
  std::string plain(n, '\0');
  std::array<unsigned char, kTagBytes> tag{};
  std::memcpy(tag.data(), sealed.data() + kNonceBytes + n, kTagBytes);
  CipherContext c;
  int len = 0;
  if (c.ctx == nullptr || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), sealed.data()) != 1 ||
      EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) != 1 ||
      EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, sealed.data() + kNonceBytes,
                        static_cast<int>(n)) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1) {
    return std::nullopt;
  }
  int final_len = 0;
  // The tag is compared only here, so the decrypted bytes must not be used before this call
  // succeeds.
  if (EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &final_len) != 1) {
    return std::nullopt;  // wrong key, or the value was changed
  }
  return plain;
}

}  // namespace

// The service name is passed as aad, so a value sealed for one service does not open under
// another.
std::expected<std::string, std::string> FileKeyVault::seal(std::string_view service, std::string_view key) {
  auto file_key = load_or_create_key(key_file_);
  if (!file_key) return std::unexpected(fmt::format("cannot protect the {} key: {}", service, file_key.error()));
  auto sealed = gcm_seal(*file_key, service, key);
  if (!sealed) return std::unexpected(fmt::format("cannot protect the {} key: encryption failed", service));
  return std::string(kGcmFormPrefix) + base::base64_encode(*sealed);
}

// Text without the prefix is handed back unchanged as plain. The key file is only read here, never
// created, as a new key could not open an existing value; a missing key or bad base64 gives
// unreadable.
UnsealedKey FileKeyVault::unseal(std::string_view service, std::string_view stored) {
  if (!stored.starts_with(kGcmFormPrefix)) return {UnsealedKey::Kind::plain, std::string(stored)};
  const auto sealed = base::base64_decode(stored.substr(kGcmFormPrefix.size()));
  const auto file_key = read_key_file(key_file_);
  if (!sealed || !file_key) return {UnsealedKey::Kind::unreadable, {}};
  auto plain = gcm_open(*file_key, service, *sealed);
  if (!plain) return {UnsealedKey::Kind::unreadable, {}};
  return {UnsealedKey::Kind::opened, std::move(*plain)};
}

SystemKeyVault::SystemKeyVault(std::unique_ptr<ApiKeyVault> keyring, std::function<bool()> keyring_available,
                               fs::path key_file)
    : keyring_(std::move(keyring)), keyring_available_(std::move(keyring_available)), file_(std::move(key_file)) {}

// The keyring is asked on first use, not at construction, and the answer is kept, so one that
// appears later is not noticed by this object.
bool SystemKeyVault::keyring_usable() {
  std::call_once(keyring_asked_, [this] { keyring_ok_ = keyring_ && keyring_available_ && keyring_available_(); });
  return keyring_ok_;
}

// A keyring that is usable but fails to seal is not an error for the caller: the key goes to the
// file vault instead.
std::expected<std::string, std::string> SystemKeyVault::seal(std::string_view service, std::string_view key) {
  if (keyring_usable()) {
    if (auto sealed = keyring_->seal(service, key)) return sealed;
  }
  return file_.seal(service, key);
}

UnsealedKey SystemKeyVault::unseal(std::string_view service, std::string_view stored) {
  // This form is the keyring's own, so without a usable keyring the file vault cannot help and the
  // result is unreadable.
  if (stored == kKeyringForm) {
    if (!keyring_usable()) return {UnsealedKey::Kind::unreadable, {}};
    return keyring_->unseal(service, stored);
  }
  return file_.unseal(service, stored);
}

void SystemKeyVault::retain_only(const std::set<std::string, std::less<>>& services) {
  // Only a keyring this process has used has items to tidy.
  if (keyring_ok_) keyring_->retain_only(services);
}

std::unique_ptr<ApiKeyVault> make_system_key_vault(const fs::path& data_dir) {
  auto keyring = std::make_unique<SecretServiceVault>(data_dir.string());
  // Taken before the move. Moving the unique_ptr leaves the vault at the same address, and the new
  // object owns both it and the callback, so the pointer stays valid whenever the callback runs.
  auto* probe = keyring.get();
  return std::make_unique<SystemKeyVault>(
      std::move(keyring), [probe] { return probe->available(); }, data_dir / kKeyFileName);
}

}  // namespace zelvane::desktop
