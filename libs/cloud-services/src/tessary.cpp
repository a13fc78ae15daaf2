/*
 * Clones a voice through the backend: clone_voice posts the consent, the sample's address and a
 * title as JSON, then takes the new voice's id and title from the reply. The reply is read loosely
 * into nested records, so a member that is missing or of another type shows up as absent, and the
 * checks after the reading decide which absences are errors.
 */
#include "zelvane/cloud_services/tessary.h"

#include <optional>

#include "backend_exchange.h"
#include "zelvane/net/loose_reading.h"
#include "zelvane/project_model/json_text.h"
#include "zelvane/project_model/json_value.h"
#include "zelvane/project_model/record_reading.h"

namespace zelvane::cloud_services {

namespace {

using net::Given;
using net::Loose;
using net::LooseObject;

using project_model::field;
using project_model::Presence;

// Both are optional so that clone_voice can tell an absent member from an empty one: without an id
// the call fails, without a title it goes on.
struct ClonedVoiceData {
  Loose<std::optional<std::string>> voice_id;
  Loose<std::optional<std::string>> title;
};
constexpr project_model::Field<ClonedVoiceData> kDataFields[] = {
    field<&ClonedVoiceData::voice_id>("voice_id", Presence::Defaulted),
    field<&ClonedVoiceData::title>("title", Presence::Defaulted),
};
constexpr project_model::RecordDesc<ClonedVoiceData> kDataDesc{"ClonedVoiceData", kDataFields};

}  // namespace
}  // namespace zelvane::cloud_services

namespace zelvane::project_model {
ZELVANE_RECORD_CODEC(cloud_services::ClonedVoiceData, cloud_services::kDataDesc)
}  // namespace zelvane::project_model

namespace zelvane::cloud_services {
namespace {

// "data" counts as given even when null: its voice_id is then what is missing.
struct CloneReply {
  Loose<std::optional<bool>> success;
  Given<LooseObject<ClonedVoiceData>> data;
};
constexpr project_model::Field<CloneReply> kCloneReplyFields[] = {
    field<&CloneReply::success>("success", Presence::Defaulted),
    field<&CloneReply::data>("data", Presence::Defaulted),
};
constexpr project_model::RecordDesc<CloneReply> kCloneReplyDesc{"CloneReply", kCloneReplyFields};

}  // namespace
}  // namespace zelvane::cloud_services

namespace zelvane::project_model {
ZELVANE_RECORD_CODEC(cloud_services::CloneReply, cloud_services::kCloneReplyDesc)
}  // namespace zelvane::project_model

namespace zelvane::cloud_services {

std::expected<ClonedVoice, std::string> clone_voice(const BackendAccess& access, const VoiceCloneRequest& request) {
  using project_model::JsonValue;
  net::Request post = detail::backend_request(access, "/api/generation/voice/clone");
  post.method = net::Method::post;
  // The limit covers the whole exchange and comes from the caller, as does the rest of what varies
  // in the request.
  post.whole_limit = request.limit;
  post.headers.add("Content-Type", "application/json");
  JsonValue body = JsonValue::object();
  body["consent"] = request.consent;
  body["init_audio_url"] = request.sample_url;
  body["title"] = request.title;
  post.body = project_model::write_json_text(body);

  auto read = detail::backend_reply<LooseObject<CloneReply>>(post, "Voice clone");
  if (!read) return std::unexpected(std::move(read).error());
  const CloneReply& reply = read->value;
  // Only a success that was given as false fails here. An absent one compares unequal to false and
  // goes on to the checks below.
  if (reply.success.value == false) return std::unexpected("Voice clone failed");
  // The order gives the closest message: a reply without "data" is named here, while "data": null
  // passes and is reported as a missing voice_id.
  if (!reply.data.given) return std::unexpected("Voice clone response missing data");
  const ClonedVoiceData& data = reply.data.value.value;
  if (!data.voice_id.value) return std::unexpected("Voice clone response missing voice_id");
  // The title falls back to the requested one only when the reply has none; an empty title in the
  // reply is kept.
  return ClonedVoice{*data.voice_id.value, data.title.value.value_or(request.title)};
}

}  // namespace zelvane::cloud_services
