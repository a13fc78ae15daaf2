/*
 * Packs raw media bytes as base64 text beside their content type, and appends such a pair to a
 * string as a JSON object.
 */
#include "zelvane/cloud_services/media_payload.h"

#include "zelvane/base/base64.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::cloud_services {

namespace {

using project_model::field;
using project_model::Presence;

constexpr project_model::Field<MediaPayload> kMediaPayloadFields[] = {
    field<&MediaPayload::data>("data", Presence::Required),
    field<&MediaPayload::content_type>("content_type", Presence::Required),
};
constexpr project_model::RecordDesc<MediaPayload> kMediaPayloadDesc{"MediaPayload", kMediaPayloadFields};

}  // namespace

MediaPayload media_payload(std::string_view bytes, std::string_view content_type) {
  // The length is passed along with the pointer, so zero bytes inside the media are encoded like
  // the rest.
  return {base::base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}),
          std::string(content_type)};
}

void append_media_payload_json(std::string& out, const MediaPayload& payload) {
  // Declaration order writes data before content_type.
  project_model::write_record_text(kMediaPayloadDesc, payload, out, project_model::KeyOrder::Declaration);
}

}  // namespace zelvane::cloud_services
