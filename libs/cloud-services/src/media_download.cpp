/*
 * Downloads a media file into memory and, once the body is complete, writes it to a new file in a
 * temporary folder. The address is checked before the first request and again for a redirect, and
 * a filter on the connection turns away local network addresses. Body pieces go from the sink into
 * fixed blocks, so a refused status, an oversized body or a broken transfer leaves no file behind.
 * The file's extension comes from the URL or else the content type, and its name from the clock.
 */
#include "zelvane/cloud_services/media_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "zelvane/base/file_io.h"
#include "zelvane/net/client.h"
#include "zelvane/net/http_status.h"
#include "zelvane/net/redirects.h"
#include "zelvane/process/temp_folder.h"

namespace zelvane::cloud_services {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRequestFailed = "Download request failed: ";
constexpr std::string_view kTooLarge = "Download is too large";
// Names tried after a taken one before the folder counts as unusable.
constexpr int kNameAttempts = 1000;

// The body in blocks that are never moved: the bytes are held once, with no
// copy made while they grow.
class BodyBlocks {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;

  // Splits a piece over as many blocks as it needs. With kBlock at 1048576, a first piece of
  // 1572864 bytes fills one block and puts 524288 bytes in a second, where used_ then stands.
  void append(std::string_view piece) {
    while (!piece.empty()) {
      // A block is added only when a byte is waiting for it, so the last block is never empty.
      if (blocks_.empty() || used_ == kBlock) {
        // The new memory is left uninitialised, so nothing past used_ in the last block may be
        // read.
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
        used_ = 0;
      }
      const std::size_t n = std::min(piece.size(), kBlock - used_);
      std::copy_n(piece.data(), n, blocks_.back().get() + used_);
      used_ += n;
      piece.remove_prefix(n);
    }
  }

  // Writes every byte to `fd`; the errno of a failed write.
  [[nodiscard]] std::expected<void, int> write_to(int fd) const {
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const char* data = blocks_[i].get();
      // Only the last block can be partly filled. An empty body has no blocks, and the file then
      // stays empty.
      std::size_t left = i + 1 == blocks_.size() ? used_ : kBlock;
      while (left > 0) {
        // One write may take fewer bytes than asked, so the loop goes on from where it stopped; an
        // interrupted call is repeated from the same place.
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errno);
        data += n;
        left -= static_cast<std::size_t>(n);
      }
    }
    return {};
  }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0;
};

bool ascii_alphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A value with a control character other than tab, or with a byte outside ASCII, counts as no
// content type at all.
std::string_view visible_content_type(const net::Headers& headers) {
  const std::string_view value = headers.find("Content-Type").value_or(std::string_view());
  const bool visible = std::ranges::all_of(value, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '\t' || (u >= 0x20 && u <= 0x7E);
  });
  return visible ? value : std::string_view();
}

// The guard's address of a request: its pins replaced by the checked ones.
bool pin_to_checked(net::Request& request, const net::Resolver& resolve) {
  // A refused address returns before the request is touched, so its pins change only for a checked
  // one.
  auto pin = net::validate_download_url(request.url, resolve);
  if (!pin) return false;
  request.pins = {std::move(*pin)};
  return true;
}

std::expected<fs::path, std::string> write_new_file(const fs::path& folder, std::int64_t nanos, std::string_view ext,
                                                    const BodyBlocks& body) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const fs::path path = folder / ("download_" + std::to_string(nanos + attempt) + "." + std::string(ext));
    // O_EXCL makes the test for a taken name and the creation one step, so an existing file is
    // never overwritten. If download_500.mp4 is taken, the next turn tries download_501.mp4.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return std::unexpected(base::errno_text(errno));
    auto written = body.write_to(fd);
    // Closed even after a failed write, to release the descriptor. A close can itself report lost
    // data, and its errno is saved before unlink can change it.
    const int closed = ::close(fd) == 0 ? 0 : errno;
    if (!written || closed != 0) {
      ::unlink(path.c_str());
      return std::unexpected(base::errno_text(written ? closed : written.error()));
    }
    return path;
  }
  return std::unexpected(base::errno_text(EEXIST));
}

}  // namespace

// The URL's own ending wins when one to four letters or digits remain of it: "/a/song.MP3?sig=1"
// gives mp3. A longer ending such as "photo.original" leaves the choice to the content type, and
// mp4 is the last resort.
std::string download_extension(std::string_view url, std::string_view content_type) {
  std::string_view name = url.substr(0, url.find('?'));
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  std::string ext;
  for (const char c : name) {
    if (ascii_alphanumeric(c)) ext.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (!ext.empty() && ext.size() <= 4) return ext;
  if (content_type.starts_with("video/")) return "mp4";
  if (content_type.starts_with("audio/")) return "mp3";
  if (content_type.find("png") != std::string_view::npos) return "png";
  if (content_type.find("jpeg") != std::string_view::npos || content_type.find("jpg") != std::string_view::npos) {
    return "jpg";
  }
  if (content_type.starts_with("image/")) return "jpg";
  return "mp4";
}

std::expected<fs::path, std::string> download_media_file(std::string_view url, const DownloadRoute& route) {
  auto checked = net::validate_download_url(url, route.resolve);
  if (!checked) return std::unexpected(std::move(checked).error());
  if (auto built = net::http_client_build_error(net::build_client()); !built) return std::unexpected(built.error());
  net::Request request{.url = std::string(url)};
  request.pins = {std::move(*checked)};
  // A proxy would open the connection to the target itself, out of reach of the pinned address and
  // the filter below.
  request.proxy = net::ProxyUse::none;
  request.connect_limit = route.connect_limit;
  request.low_speed = route.low_speed;
  request.body_limit = route.size_limit;
  request.connect_filter = [&route](const net::Endpoint& target) -> std::optional<net::Endpoint> {
    if (net::is_local_network_address(target.address)) return std::nullopt;
    return route.connect ? route.connect(target) : target;
  };

  BodyBlocks body;
  const net::BodySink sink{
      // A refused status needs no body.
      .on_head = [](const net::ResponseHead& head) { return head.success(); },
      .on_piece =
          [&body](std::string_view piece) {
            body.append(piece);
            return true;
          },
  };
  const net::RedirectRules rules{.max_redirects = kDownloadRedirectLimit,
                                 .check = [&route](net::Request& next) { return pin_to_checked(next, route.resolve); }};
  const auto reply = net::exchange_following(std::move(request), rules, sink);
  if (!reply) {
    switch (reply.error().kind) {
      case net::RedirectStop::Kind::refused:
        return std::unexpected(std::string(kRequestFailed) + "redirect to a local network address is not allowed");
      case net::RedirectStop::Kind::too_many:
        return std::unexpected(std::string(kRequestFailed) + "too many redirects");
      case net::RedirectStop::Kind::not_sent: return std::unexpected(std::string(kRequestFailed) + reply.error().text);
    }
  }
  // The status is judged before the body, because on_head declines the body of an unsuccessful
  // reply and the checks below would then blame the wrong thing.
  if (!reply->success()) return std::unexpected("Download failed: HTTP " + net::status_with_phrase(reply->status));
  if (reply->body_end == net::BodyEnd::too_large) return std::unexpected(std::string(kTooLarge));
  if (auto whole = reply->check_body(); !whole)
    return std::unexpected("Failed to read download body: " + whole.error());

  const std::string ext = download_extension(url, visible_content_type(reply->headers));
  auto folder = route.folder ? route.folder() : process::ensure_agent_temp_dir();
  if (!folder) return std::unexpected(std::move(folder).error());
  const auto now = route.clock ? route.clock() : std::chrono::system_clock::now();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // A clock set before 1970 gives a negative count; zero keeps a minus sign out of the file name.
  return write_new_file(*folder, nanos < 0 ? 0 : nanos, ext, body);
}

}  // namespace zelvane::cloud_services
