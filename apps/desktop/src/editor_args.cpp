// The editor commands' argument records, described for the reading engine.
#include "zelvane/desktop/editor_args.h"

#include "zelvane/desktop/record_args.h"

namespace zelvane::desktop {
namespace {

using project_model::Field;
using project_model::field;
using project_model::JsonView;
using project_model::Presence;
using project_model::ReadContext;
using project_model::RecordDesc;
using project_model::ValueKind;

// A value the bridge reads later, taken over as it stands.
struct RawValueCodec {
  // With take_over set the value is taken out of the source, otherwise to_json supplies it. No
  // kind is refused, null included, so a wrong shape shows up when the value is read later and not
  // here.
  template <class Src>
  static bool read(JsonValue& out, const Src& src, ReadContext& ctx) {
    out = ctx.take_over ? src.take_json() : src.to_json();
    return true;
  }
  static JsonValue write(const JsonValue& v) { return v; }
};

// A flag whose null means false.
struct NullableFlagCodec {
  // Null is handled before the bool codec sees it. Every other kind goes to that codec, which
  // decides what counts as a flag and reports its own error.
  template <class Src>
  static bool read(bool& out, const Src& src, ReadContext& ctx) {
    if (src.kind() == ValueKind::Null) {
      out = false;
      return true;
    }
    return project_model::Codec<bool>::read(out, src, ctx);
  }
  static JsonValue write(bool v) { return JsonValue(v); }
};

// Both project and command use the raw codec, so this record does not vouch for what they contain.
constexpr Field<EditorApplyCommandArgs> kApplyFields[] = {
    field<&EditorApplyCommandArgs::project, RawValueCodec>("project", Presence::Required),
    field<&EditorApplyCommandArgs::command, RawValueCodec>("command", Presence::Required),
    field<&EditorApplyCommandArgs::skip_history, NullableFlagCodec>("skipHistory", Presence::Defaulted),
};
constexpr RecordDesc<EditorApplyCommandArgs> kApplyDesc{"EditorApplyCommandArgs", kApplyFields};

constexpr Field<EditorHistoryArgs> kHistoryFields[] = {
    field<&EditorHistoryArgs::project_id>("projectId", Presence::Required),
};
constexpr RecordDesc<EditorHistoryArgs> kHistoryDesc{"EditorHistoryArgs", kHistoryFields};

}  // namespace

// Both argument records sit under the same key, kEditorArgsKey; the codec named here decides which
// shape is read from it.
std::expected<EditorApplyCommandArgs, std::string> read_editor_apply_command_args(const CommandContext& context) {
  return context.record_arg<EditorApplyCommandArgs, ArgsRecordCodec<EditorApplyCommandArgs, kApplyDesc>>(kEditorArgsKey);
}

std::expected<EditorHistoryArgs, std::string> read_editor_history_args(const CommandContext& context) {
  return context.record_arg<EditorHistoryArgs, ArgsRecordCodec<EditorHistoryArgs, kHistoryDesc>>(kEditorArgsKey);
}

}  // namespace zelvane::desktop
