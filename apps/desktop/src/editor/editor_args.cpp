// The editor commands' argument records, described for the reading engine.
#include "zelvane/desktop/editor/editor_args.h"

#include <type_traits>

#include "zelvane/desktop/router/record_args.h"
#include "zelvane/project_model/json_text.h"

namespace zelvane::desktop {
namespace {

using project_model::Field;
using project_model::field;
using project_model::JsonView;
using project_model::Presence;
using project_model::ReadContext;
using project_model::RecordDesc;
using project_model::ValueKind;

// A value the bridge reads later, kept as its text: the request's own text
// when read from it, else the compact text of the value.
struct RawTextCodec {
  template <class Src>
  static bool read(RawJson& out, const Src& src, ReadContext&) {
    if constexpr (std::is_same_v<Src, JsonView>) {
      if (src.tape() != nullptr) {
        out = RawJson(src.tape()->raw_text(src.node()), src.node());
        return true;
      }
    }
    out = RawJson(src.to_json());
    return true;
  }
  static JsonValue write(const RawJson& v) { return project_model::parse_json_text(v.text()).value_or(JsonValue()); }
};

// A flag whose null means false.
struct NullableFlagCodec {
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

constexpr Field<EditorApplyCommandArgs> kApplyFields[] = {
    field<&EditorApplyCommandArgs::project, RawTextCodec>("project", Presence::Required),
    field<&EditorApplyCommandArgs::command, RawTextCodec>("command", Presence::Required),
    field<&EditorApplyCommandArgs::skip_history, NullableFlagCodec>("skipHistory", Presence::Defaulted),
};
constexpr RecordDesc<EditorApplyCommandArgs> kApplyDesc{"EditorApplyCommandArgs", kApplyFields};

constexpr Field<EditorHistoryArgs> kHistoryFields[] = {
    field<&EditorHistoryArgs::project_id>("projectId", Presence::Required),
};
constexpr RecordDesc<EditorHistoryArgs> kHistoryDesc{"EditorHistoryArgs", kHistoryFields};

}  // namespace
}  // namespace zelvane::desktop

namespace zelvane::project_model {
ZELVANE_ARGS_CODEC(desktop::EditorApplyCommandArgs, desktop::kApplyDesc)
ZELVANE_ARGS_CODEC(desktop::EditorHistoryArgs, desktop::kHistoryDesc)
}  // namespace zelvane::project_model

namespace zelvane::desktop {

RawJson::RawJson(const JsonValue& value) : owned_(project_model::write_json_text(value)) {}

std::expected<EditorApplyCommandArgs, std::string> read_editor_apply_command_args(const CommandContext& context) {
  // The index of the arguments is kept: the bridge reads the project from it.
  auto read = indexed_record_arg<EditorApplyCommandArgs>(context, kEditorArgsKey);
  if (!read) return std::unexpected(std::move(read).error());
  read->first.index = std::move(read->second);
  return std::move(read->first);
}

std::expected<EditorHistoryArgs, std::string> read_editor_history_args(const CommandContext& context) {
  return codec_arg<EditorHistoryArgs>(context, kEditorArgsKey);
}

}  // namespace zelvane::desktop
