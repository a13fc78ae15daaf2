/*
 * Writes a rejection's text as a JSON string, so quotes and line breaks arrive escaped.
 */
#include "zelvane/desktop/command_message.h"

#include "zelvane/project_model/json_text.h"

namespace zelvane::desktop {

std::string rejection_json(std::string_view text) {
  return project_model::write_json_text(JsonValue(std::string(text)));
}

}  // namespace zelvane::desktop
