#pragma once
// Editor command records for the reading engine (record_reading.h): a record
// that holds a command, a placement or an element reference names it as a
// member like any other type:
//
//   field<&PlannedAction::command>("command", Presence::Required)
//
// Counts of the command protocol use UsizeCodec (messages expect "usize").

#include <cstdint>
#include <span>
#include <string_view>

#include "zelvane/project_model/editor_command.h"
#include "zelvane/project_model/record_codecs.h"

namespace zelvane::project_model {

// An unsigned machine-word count: a negative integer is an invalid value, any
// other non-integer an invalid type, both "expected usize".
struct UsizeCodec {
  template <class Src>
  static bool read(std::uint64_t& out, const Src& src, ReadContext& ctx) {
    switch (src.kind()) {
      case ValueKind::Unsigned: out = src.as_unsigned(); return true;
      case ValueKind::Negative: return ctx.fail(invalid_value_message(found_integer(src.as_negative()), "usize"));
      default: return ctx.fail(invalid_type_message(src.found(), "usize"));
    }
  }
  static JsonValue write(std::uint64_t v) { return JsonValue(v); }
};

#define ZELVANE_DECLARE_COMMAND_CODEC(TYPE)                                 \
  template <>                                                               \
  struct Codec<TYPE> {                                                      \
    static bool read(TYPE& out, const JsonView& src, ReadContext& ctx);     \
    static bool read(TYPE& out, const BufferedView& src, ReadContext& ctx); \
    static JsonValue write(const TYPE& record);                             \
  };

ZELVANE_DECLARE_COMMAND_CODEC(ElementRef)
ZELVANE_DECLARE_COMMAND_CODEC(PlannedElementMove)
ZELVANE_DECLARE_COMMAND_CODEC(PlannedTrackCreation)
ZELVANE_DECLARE_COMMAND_CODEC(ElementUpdatePatch)
ZELVANE_DECLARE_COMMAND_CODEC(CreateTimelineElement)
ZELVANE_DECLARE_COMMAND_CODEC(InsertPlacement)
// A whole command: {"type", "payload"} or [tag, payload], in the mode of the context.
ZELVANE_DECLARE_COMMAND_CODEC(EditorCommand)

#undef ZELVANE_DECLARE_COMMAND_CODEC

}  // namespace zelvane::project_model
