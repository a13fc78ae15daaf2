/*
 * Turns the desktop's script command into a POST to the inference server on the local machine and
 * hands the decoded reply back as JSON. The argument named "payload" is read by
 * ScriptPayloadCodec, written out again as the request body, and the reply is decoded through the
 * result description that also writes the answer. Failures travel as plain strings through
 * std::expected, and the command turns each into a rejection. The port comes from AppState, so the
 * state has to be obtained before anything is sent.
 */
#include "zelvane/desktop/local_clients/script_generation.h"

#include "zelvane/desktop/router/record_args.h"
#include "zelvane/desktop/shell/app_state.h"
#include "zelvane/net/reply_reading.h"

namespace zelvane::project_model {
namespace {
using desktop::local_clients::GenerateScriptPayload;
using desktop::local_clients::GenerateScriptResult;

// One description for the argument and the request body, whose keys go out in byte order.
constexpr Field<GenerateScriptPayload> kScriptPayloadFields[] = {
    field<&GenerateScriptPayload::topic>("topic", Presence::Required),
    field<&GenerateScriptPayload::tone>("tone", Presence::Required),
    field<&GenerateScriptPayload::duration>("duration", Presence::Required),
    field<&GenerateScriptPayload::revision>("revision", Presence::Optional),
    field<&GenerateScriptPayload::previous_script>("previousScript", Presence::Optional),
};
// For these five fields byte order gives duration, previousScript, revision, tone, topic, which
// differs from the declaration order above.
constexpr auto kScriptPayloadOrder = key_order(kScriptPayloadFields);
constexpr RecordDesc<GenerateScriptPayload> kScriptPayloadDesc{"GenerateScriptPayload", kScriptPayloadFields,
                                                               kScriptPayloadOrder, ArrayForm::EveryField};
constexpr std::string_view kPreviousScriptAlias = "previous_script";

// The same description reads the server's reply and writes the command's answer, so renaming a key
// here changes both sides.
constexpr Field<GenerateScriptResult> kScriptResultFields[] = {
    field<&GenerateScriptResult::script>("script", Presence::Required),
    field<&GenerateScriptResult::source>("source", Presence::OptionalWrittenNull),
};
constexpr RecordDesc<GenerateScriptResult> kScriptResultDesc{"GenerateScriptResult", kScriptResultFields};

// The argument: the description's rules, with "previous_script" standing for
// "previousScript" in the object form.
struct ScriptPayloadCodec {
  // Works in two passes for an object: the first looks only for the two spellings of the previous
  // script, the second reads the record itself.
  template <class Src>
  static bool read(GenerateScriptPayload& out, const Src& src, ReadContext& ctx) {
    // The alias is a matter of key names, so a value that is not an object goes straight to the
    // general argument codec.
    if (src.kind() != ValueKind::Object) {
      return desktop::ArgsRecordCodec<GenerateScriptPayload, kScriptPayloadDesc>::read(out, src, ctx);
    }
    std::optional<Src> alias;
    bool primary = false;
    src.for_each_entry([&](std::string_view key, const Src& value) {
      if (key == kPreviousScriptAlias) alias.emplace(value);
      if (key == "previousScript") primary = true;
      return true;
    });
    // Giving both spellings is refused as a duplicate field, even when their values are equal, so
    // neither one silently wins.
    if (alias && primary) return ctx.fail(duplicate_field_message("previousScript"));
    if (!read_record(kScriptPayloadDesc, out, src, ctx)) return false;
    // The alias is read after the record, so its value is the one left in out.previous_script.
    // Without an alias the record's own result stands.
    return !alias || Codec<std::optional<std::string>>::read(out.previous_script, *alias, ctx);
  }
};
}  // namespace
template <>
struct Codec<GenerateScriptResult> : net::ReplyRecordCodec<GenerateScriptResult, kScriptResultDesc> {};
}  // namespace zelvane::project_model

namespace zelvane::desktop::local_clients {

std::expected<GenerateScriptResult, std::string> request_script_generation(AppState& state,
                                                                           const GenerateScriptPayload& payload,
                                                                           std::chrono::milliseconds limit) {
  std::string body;
  // No key order is passed, unlike the Declaration writes in the neighbouring clients, so the body
  // follows the description's own order.
  project_model::write_record_text(project_model::kScriptPayloadDesc, payload, body);
  auto reply = loopback_exchange({.method = net::Method::post,
                                  .port = state.inference_port,
                                  .path = "/generate-script",
                                  .body = std::move(body),
                                  .limit = limit});
  // Two failures are kept apart: here no reply came at all, while the next check handles a reply
  // that arrived with an unsuccessful status.
  if (!reply) return std::unexpected("Failed to reach inference server: " + reply.error());
  if (!reply->success()) return std::unexpected(failed_status_message("Script generation failed", *reply));
  // The reply is moved away here, so its status has to be examined first.
  auto text = whole_body(std::move(*reply));
  if (!text) return std::unexpected(std::move(text).error());
  auto result = net::read_reply<GenerateScriptResult>(*text);
  // The decoder's own error is dropped in favour of one fixed text.
  if (!result) return std::unexpected(std::string(net::kDecodingErrorText));
  return result;
}

CommandAnswer generate_script(CommandContext& context) {
  auto state = context.state();
  if (!state) return CommandAnswer::rejected(std::move(state).error());
  auto payload = context.record_arg<GenerateScriptPayload, project_model::ScriptPayloadCodec>("payload");
  if (!payload) return CommandAnswer::rejected(std::move(payload).error());
  auto result = request_script_generation(**state, *payload);
  if (!result) return CommandAnswer::rejected(std::move(result).error());
  std::string out;
  project_model::Codec<GenerateScriptResult>::write_text(*result, out);
  return CommandAnswer::json(std::move(out));
}

}  // namespace zelvane::desktop::local_clients
