#include "zelvane/cloud_services/tessary.h"

#include "backend_exchange.h"
#include "zelvane/project_model/json_text.h"

namespace zelvane::cloud_services {

std::expected<ClonedVoice, std::string> clone_voice(const BackendAccess& access, const VoiceCloneRequest& request) {
  using project_model::JsonValue;
  net::Request post = detail::backend_request(access, "/api/generation/voice/clone");
  post.method = net::Method::post;
  post.whole_limit = request.limit;
  post.headers.add("Content-Type", "application/json");
  JsonValue body = JsonValue::object();
  body["consent"] = request.consent;
  body["init_audio_url"] = request.sample_url;
  body["title"] = request.title;
  post.body = project_model::write_json_text(body);

  auto reply = detail::backend_json(post, "Voice clone");
  if (!reply) return std::unexpected(std::move(reply).error());
  if (reply->is_object()) {
    if (const auto success = reply->find("success");
        success != reply->end() && success->is_boolean() && !success->get<bool>()) {
      return std::unexpected("Voice clone failed");
    }
  }
  const auto data = reply->is_object() ? reply->find("data") : reply->end();
  if (!reply->is_object() || data == reply->end()) return std::unexpected("Voice clone response missing data");
  const auto voice_id = data->is_object() ? data->find("voice_id") : data->end();
  if (!data->is_object() || voice_id == data->end() || !voice_id->is_string()) {
    return std::unexpected("Voice clone response missing voice_id");
  }
  ClonedVoice voice{voice_id->get<std::string>(), request.title};
  if (const auto title = data->find("title"); title != data->end() && title->is_string()) {
    voice.title = title->get<std::string>();
  }
  return voice;
}

}  // namespace zelvane::cloud_services
