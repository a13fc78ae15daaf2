#pragma once
// Writing editor commands as compact JSON text, in one pass into the caller's buffer.
//
// Members come in the declaration order of the command records' descriptions
// (the order the array form reads), with no whitespace; required and defaulted
// fields are always written (retainSide "both", createTracks []), optional ones
// only when present, except vertical_drag_direction of a preferIndex placement,
// written as null when absent; maps (style, params) in byte order of their
// keys. A float that is not finite is written as null. Writing never fails.
//
// Thread-safety: pure functions over their arguments.

#include <string>
#include <string_view>
#include <vector>

#include "zelvane/project_model/editor_command.h"

namespace zelvane::project_model {

// One JSON object being written into a text buffer: remembers whether a member
// was written, so that every later member is preceded by a comma.
class JsonObjectText {
 public:
  // Appends the opening brace.
  explicit JsonObjectText(std::string& out);
  // Appends the separator, the quoted key and the colon; the caller appends the value.
  std::string& key(std::string_view key);
  // Appends the closing brace.
  void close();
  std::string& out() { return out_; }

 private:
  std::string& out_;
  bool has_member_ = false;
};

// Writes one whole object: the tag member (tag_key:tag_word, supplied by the
// caller, e.g. "kind":"editorCommand"), then "type" and "payload", then "}".
void editor_command_to_json(const EditorCommand& command, std::string& out, std::string_view tag_key,
                            std::string_view tag_word);

// Writes the plain envelope {"type":..,"payload":..}, the form of a command inside a batch.
void write_editor_command(const EditorCommand& command, std::string& out);
[[nodiscard]] std::string editor_command_to_json_text(const EditorCommand& command);

// Writes the "payload" member of a batch into the open envelope object.
void batch_params_to_json(const std::vector<EditorCommand>& commands, JsonObjectText& envelope);

// Single-member writers into an open object: "elements", the given key with
// speed-ramp points, "track_type".
void element_refs_field_to_json(const std::vector<ElementRef>& elements, JsonObjectText& object);
void speed_ramp_points_to_json(const std::vector<SpeedRampPoint>& points, std::string_view key, JsonObjectText& object);
void track_type_field_to_json(TrackType type, JsonObjectText& object);

}  // namespace zelvane::project_model
