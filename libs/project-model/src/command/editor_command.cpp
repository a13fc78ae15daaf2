#include "zelvane/project_model/editor_command.h"

namespace zelvane::project_model {

std::optional<std::size_t> editor_command_index(std::string_view tag) noexcept {
  for (std::size_t i = 0; i < kEditorCommandTags.size(); ++i) {
    if (kEditorCommandTags[i] == tag) return i;
  }
  return std::nullopt;
}

std::string_view retain_side_word(RetainSide side) noexcept {
  static constexpr std::string_view kWords[] = {"both", "left", "right"};
  return kWords[static_cast<std::size_t>(side)];
}

std::string_view fade_direction_word(FadeDirection direction) noexcept {
  return direction == FadeDirection::In ? "in" : "out";
}

}  // namespace zelvane::project_model
