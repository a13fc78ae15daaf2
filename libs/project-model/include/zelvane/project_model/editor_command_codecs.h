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

ZELVANE_DECLARE_RECORD_CODEC(ElementRef)
ZELVANE_DECLARE_RECORD_CODEC(PlannedElementMove)
ZELVANE_DECLARE_RECORD_CODEC(PlannedTrackCreation)
ZELVANE_DECLARE_RECORD_CODEC(ElementUpdatePatch)
ZELVANE_DECLARE_RECORD_CODEC(CreateTimelineElement)
ZELVANE_DECLARE_RECORD_CODEC(InsertPlacement)
// A whole command: {"type", "payload"} or [tag, payload], in the mode of the context.
ZELVANE_DECLARE_RECORD_CODEC(EditorCommand)

// The envelope {"type":..,"payload":..} with every member in declaration
// order, preceded by tag_key:tag_word when tag_key is not empty.
void write_editor_command_text(const EditorCommand& command, std::string& out, std::string_view tag_key = {},
                               std::string_view tag_word = {});

}  // namespace zelvane::project_model
