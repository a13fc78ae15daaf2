/*
 * Appends editor commands, and single members of them, as JSON text to a string the caller owns.
 * JsonObjectText writes the opening brace when constructed, key() adds separators and hands back
 * the string for the value, and close() ends the object. The field helpers add one member to an
 * object that is already open.
 */
#include "zelvane/project_model/editor_command_write.h"

#include "zelvane/project_model/editor_command_codecs.h"
#include "zelvane/project_model/json_text.h"

namespace zelvane::project_model {

// The members themselves come from the command records' descriptions
// (editor_command_read.cpp), written in declaration order.

JsonObjectText::JsonObjectText(std::string& out) : out_(out) { out_.push_back('{'); }

// The comma goes in front of a later member, so none trails: two calls give {"a":1,"b":2}. Append
// exactly one value to the returned string before the next key() or close().
std::string& JsonObjectText::key(std::string_view key) {
  if (has_member_) out_.push_back(',');
  has_member_ = true;
  append_json_string(out_, key);
  out_.push_back(':');
  return out_;
}

void JsonObjectText::close() { out_.push_back('}'); }

// Adds "payload":{"commands":[...]} and leaves the envelope open for its owner to close.
void batch_params_to_json(const std::vector<EditorCommand>& commands, JsonObjectText& envelope) {
  std::string& out = envelope.key("payload");
  out += "{\"commands\":";
  Codec<std::vector<EditorCommand>>::write_text(commands, out, KeyOrder::Declaration);
  out.push_back('}');
}

void element_refs_field_to_json(const std::vector<ElementRef>& refs, JsonObjectText& object) {
  Codec<std::vector<ElementRef>>::write_text(refs, object.key("elements"), KeyOrder::Declaration);
}

void speed_ramp_points_to_json(const std::vector<SpeedRampPoint>& points, std::string_view key,
                               JsonObjectText& object) {
  Codec<std::vector<SpeedRampPoint>>::write_text(points, object.key(key), KeyOrder::Declaration);
}

void track_type_field_to_json(TrackType type, JsonObjectText& object) {
  append_json_string(object.key("track_type"), to_word(type));
}

void editor_command_to_json(const EditorCommand& command, std::string& out, std::string_view tag_key,
                            std::string_view tag_word) {
  write_editor_command_text(command, out, tag_key, tag_word);
}

void write_editor_command(const EditorCommand& command, std::string& out) { write_editor_command_text(command, out); }

std::string editor_command_to_json_text(const EditorCommand& command) {
  std::string out;
  write_editor_command(command, out);
  return out;
}

}  // namespace zelvane::project_model
