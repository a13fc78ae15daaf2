#pragma once
// A remote media file fetched into the agent temp folder, behind the download
// address guard: only http or https, and never to this machine or the local
// network, directly or through a redirect.
//
//   download_media  async; {url} -> "PATH" of the new file; takes no state
//
// Road, in order:
//   1. the address passes net::validate_download_url (zelvane/net/address_guard.h)
//      or the guard's message is the answer; nothing is sent
//   2. GET with no header of its own and no proxy, connecting only to the
//      addresses the guard checked (pinned), each connection refused when
//      its address is a local network one. 30 s to connect; the transfer ends
//      when fewer than 1 byte a second arrive over 60 s. Redirects (301, 302,
//      303, 307, 308 with a Location, resolved against the address that gave
//      it) are followed here, at most 5: every target passes the guard and is
//      pinned in its turn.
//   3. the status must be 2xx
//   4. a declared Content-Length above 536,870,912 is refused before the body
//   5. the body, at most 536,870,912 bytes (exactly that is accepted), is
//      held in memory once
//   6. the extension: from the address (the text before its first "?", after
//      its last "/", after that text's last "." when it has one; ASCII letters
//      and digits kept, lower-cased; 1 to 4 of them), else from the
//      Content-Type (visible ASCII and tabs only, else ""): "video/..." mp4,
//      "audio/..." mp3, containing "png" png, containing "jpeg" or "jpg" jpg,
//      "image/..." jpg, else mp4
//   7. the folder (process::ensure_agent_temp_dir) is made, and the file
//      "download_" + nanoseconds since 1970 (0 before it) + "." + extension is
//      created new (O_EXCL, never through a link, mode 0600); a name already
//      taken takes the next nanosecond
//
// Messages:
//   the guard (step 1)              its own six texts
//   the client cannot be built      "Failed to build HTTP client: " + libcurl's cause
//                                   (net::http_client_build_error); nothing is sent
//   no reply status                 "Download request failed: " + the client's text
//   a redirect the guard refuses (any reason)
//                                   "Download request failed: redirect to a local network address is not allowed"
//   a sixth redirect                "Download request failed: too many redirects"
//   status outside 2xx              "Download failed: HTTP " + code + " " + phrase
//                                   ("<unknown status code>" for a code without one)
//   declared or actual size too big "Download is too large"
//   the body cut short              "Failed to read download body: " + the client's text
//   folder or file                  the system's text alone
// No file exists until the whole body is in hand, and a file that cannot be
// written whole is removed: a failure leaves no file behind.
//
// Thread-safe; the guard's name resolution blocks the calling thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zelvane/net/address_guard.h"
#include "zelvane/net/exchange.h"

namespace zelvane::cloud_services {

inline constexpr std::uint64_t kDownloadSizeLimit = 536'870'912;
inline constexpr int kDownloadRedirectLimit = 5;

// What a download runs on. The defaults are the program's; tests replace the
// resolver and the connector to reach a stand-in on loopback through public
// addresses, which the guard and the connection check still judge.
struct DownloadRoute {
  net::Resolver resolve = net::system_resolver();
  // Where a checked connection goes: the endpoint itself, unless a test
  // moves it. Called only for endpoints that are not local network addresses.
  std::function<net::Endpoint(const net::Endpoint& target)> connect{};
  std::chrono::milliseconds connect_limit = std::chrono::seconds(30);
  net::LowSpeedLimit low_speed{1, std::chrono::seconds(60)};
  std::uint64_t size_limit = kDownloadSizeLimit;
  std::function<std::expected<std::filesystem::path, std::string>()> folder{};  // empty: the agent temp folder
  std::function<std::chrono::system_clock::time_point()> clock{};               // empty: the system clock
};

// The extension by step 6.
[[nodiscard]] std::string download_extension(std::string_view url, std::string_view content_type);

// Steps 1 to 7; the full path of the file written.
[[nodiscard]] std::expected<std::filesystem::path, std::string> download_media_file(std::string_view url,
                                                                                    const DownloadRoute& route = {});

}  // namespace zelvane::cloud_services
