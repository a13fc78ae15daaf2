/*
 * Compiles the special members and the comparison of EditorCommand in this one unit, finds a
 * command's index by its tag, and supplies the word lists of two enums.
 */
#include "zelvane/project_model/editor_command.h"

namespace zelvane::project_model {

EditorCommand::EditorCommand() = default;
EditorCommand::EditorCommand(const EditorCommand& other) = default;
EditorCommand::EditorCommand(EditorCommand&& other) noexcept = default;
EditorCommand& EditorCommand::operator=(const EditorCommand& other) = default;
EditorCommand& EditorCommand::operator=(EditorCommand&& other) noexcept = default;
EditorCommand::~EditorCommand() = default;
bool EditorCommand::operator==(const EditorCommand& other) const = default;

// Scans the tags in order and gives nullopt for an unknown one. Matching is exact, case included.
std::optional<std::size_t> editor_command_index(std::string_view tag) noexcept {
  for (std::size_t i = 0; i < kEditorCommandTags.size(); ++i) {
    if (kEditorCommandTags[i] == tag) return i;
  }
  return std::nullopt;
}

namespace {
// Position counts: CanvasSizeModeCodec, for one, casts a word's index in such a list to the
// enumerator.
constexpr std::string_view kRetainSideWords[] = {"both", "left", "right"};
constexpr std::string_view kFadeDirectionWords[] = {"in", "out"};
}  // namespace

template <>
std::span<const std::string_view> enum_words<RetainSide>() {
  return kRetainSideWords;
}
template <>
std::span<const std::string_view> enum_words<FadeDirection>() {
  return kFadeDirectionWords;
}

}  // namespace zelvane::project_model
