#pragma once
// MediaPayload: a media file inside a JSON answer,
//   {"data": the bytes in standard base64 with padding, "content_type": TEXT}
// members in this order. Pure; any thread.

#include <string>
#include <string_view>

namespace zelvane::cloud_services {

struct MediaPayload {
  std::string data{};  // base64
  std::string content_type{};
};

[[nodiscard]] MediaPayload media_payload(std::string_view bytes, std::string_view content_type);
void append_media_payload_json(std::string& out, const MediaPayload& payload);

}  // namespace zelvane::cloud_services
