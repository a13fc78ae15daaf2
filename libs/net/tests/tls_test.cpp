// TLS peers are checked against the system's store: a loopback server with a
// certificate of its own making is refused before anything is sent.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "zelvane/net/exchange.h"

namespace zelvane::net {
namespace {

namespace fs = std::filesystem;

struct PkeyFree {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* cert) const noexcept { X509_free(cert); }
};

// A P-256 key and a certificate for 127.0.0.1 signed by that key, as PEM files.
bool write_self_signed(const fs::path& cert_file, const fs::path& key_file) {
  const std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_EC_gen("P-256"));
  const std::unique_ptr<X509, X509Free> cert(X509_new());
  if (!key || !cert) return false;
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return false;
  FILE* c = std::fopen(cert_file.c_str(), "w");
  FILE* k = std::fopen(key_file.c_str(), "w");
  const bool ok = c && k && PEM_write_X509(c, cert.get()) == 1 &&
                  PEM_write_PrivateKey(k, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  if (c) std::fclose(c);
  if (k) std::fclose(k);
  return ok;
}

TEST(Tls, APeerOutsideTheSystemStoreIsRefused) {
  const fs::path dir = fs::temp_directory_path() / ("zelvane-tls-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ASSERT_TRUE(write_self_signed(dir / "cert.pem", dir / "key.pem"));
  httplib::SSLServer server((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
  ASSERT_TRUE(server.is_valid());
  bool served = false;
  server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    served = true;
    res.set_content("secret", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/?key=SECRET";
  const auto reply = exchange({.url = url});
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), sending_error_text("https://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_FALSE(served);

  server.stop();
  thread.join();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zelvane::net
