/*
 * Asks the model service for data and builds download addresses. A reply is collected in memory
 * under a size cap and then decoded as a JSON record; failures are sorted into not sent, bad
 * status and unreadable, so that callers can word each one. Signed-URL replies must carry their
 * url, while service addresses go through a looser record that may lack it.
 */
#include "zelvane/local_ai/model_service.h"

#include "zelvane/net/loose_reading.h"
#include "zelvane/net/reply_reading.h"
#include "zelvane/net/url.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::project_model {
namespace {
using local_ai::SignedUrlResponse;
constexpr Field<SignedUrlResponse> kSignedUrlFields[] = {
    field<&SignedUrlResponse::url>("url", Presence::Required),
    field<&SignedUrlResponse::sha256>("sha256", Presence::Optional),
};
constexpr RecordDesc<SignedUrlResponse> kSignedUrlDesc{"SignedUrlResponse", kSignedUrlFields};
}  // namespace
ZELVANE_REPLY_CODEC(SignedUrlResponse, kSignedUrlDesc)
}  // namespace zelvane::project_model

namespace zelvane::local_ai {
namespace {
struct LooseAddress {
  net::Loose<std::optional<std::string>> url;
  net::Loose<std::optional<std::string>> sha256;
};
// Defaulted and not Required: a reply without a url still decodes, and adapters_address reports
// the missing field itself.
constexpr project_model::Field<LooseAddress> kLooseAddressFields[] = {
    project_model::field<&LooseAddress::url>("url", project_model::Presence::Defaulted),
    project_model::field<&LooseAddress::sha256>("sha256", project_model::Presence::Defaulted),
};
constexpr project_model::RecordDesc<LooseAddress> kLooseAddressDesc{"ServiceAddress", kLooseAddressFields};
}  // namespace
}  // namespace zelvane::local_ai

namespace zelvane::project_model {
ZELVANE_RECORD_CODEC(local_ai::LooseAddress, local_ai::kLooseAddressDesc)
}  // namespace zelvane::project_model

namespace zelvane::local_ai {
namespace {

// A service reply is a small JSON document; more is not one.
constexpr std::uint64_t kMostReplyBytes = std::uint64_t{4} << 20;

}  // namespace

std::expected<std::string, ServiceFailure> fetch_service_reply(const DownloadClient& client, std::string_view url) {
  std::string body;
  bool too_large = false;
  const net::BodySink sink{
      .on_piece =
          [&](std::string_view piece) {
            // Tested before the append, so the body never grows past 4 MiB (4 << 20 = 4,194,304
            // bytes): exactly that many pass, one more stops the transfer.
            if (body.size() + piece.size() > kMostReplyBytes) {
              too_large = true;
              return false;
            }
            body.append(piece);
            return true;
          },
  };
  auto reply = send(client, net::Method::get, url, {}, sink);
  if (!reply) return std::unexpected(ServiceFailure{ServiceFailure::Kind::not_sent, std::move(reply).error(), 0});
  // The status is looked at before the size, so an error page that is too large still reads as its
  // HTTP status.
  if (!reply->success()) return std::unexpected(ServiceFailure{ServiceFailure::Kind::status, {}, reply->status});
  // A body that ended early is refused too and never reaches the JSON reader.
  if (too_large || reply->body_end != net::BodyEnd::complete) {
    return std::unexpected(
        ServiceFailure{ServiceFailure::Kind::unreadable, net::body_reading_error_text(reply->message_url), 0});
  }
  return body;
}

std::expected<ServiceAddress, ServiceFailure> fetch_service_address(const DownloadClient& client,
                                                                    std::string_view url) {
  auto read = fetch_service_record<net::LooseObject<LooseAddress>>(client, url);
  if (!read) return std::unexpected(std::move(read).error());
  return ServiceAddress{std::move(read->value.url.value), std::move(read->value.sha256.value)};
}

std::expected<SignedUrlResponse, std::string> read_signed_url_response(std::string_view body) {
  return net::read_reply<SignedUrlResponse>(body);
}

// The key is encoded so that it stays one query value: a&b goes out as a%26b. The base is used as
// given, so a slash at its end would be doubled.
std::string signed_url_request(std::string_view base, std::string_view key) {
  return std::string(base) + "/proxy/signed-url?key=" + net::percent_encode(key);
}

// Nothing is encoded here, so slashes in the repository and file stay path separators: a/b and
// vae/x give /a/b/resolve/main/vae/x after the host.
std::string public_file_url(std::string_view host, std::string_view repository, std::string_view file) {
  return std::string(host) + "/" + std::string(repository) + "/resolve/main/" + std::string(file);
}

}  // namespace zelvane::local_ai
