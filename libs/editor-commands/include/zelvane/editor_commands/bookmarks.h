#pragma once
// Scene bookmarks: every time a command names is first snapped to the nearest
// frame boundary of the project's frame rate (halves go to the later frame).
// The four commands never fail; a missing bookmark changes nothing.
//   marks  0   33,333        add 50,000 at 30/1  ->  0   33,333   66,666

#include <cstdint>

#include "zelvane/editor_commands/command_outcome.h"
#include "zelvane/project_model/scene.h"

namespace zelvane::editor_commands {

using project_model::Bookmark;
using project_model::Scene;

// (den × 1,000,000 + num / 2) / num in unsigned 64-bit; 0 for a zero numerator.
[[nodiscard]] std::uint64_t frame_length_ticks(std::uint32_t numerator, std::uint32_t denominator);

// The nearest frame boundary; the time unchanged when either number is 0 or
// the frame is shorter than one tick. Saturates at the ends of the tick range.
[[nodiscard]] project_model::Ticks snap_to_frame(project_model::Ticks time, std::uint32_t numerator,
                                                 std::uint32_t denominator);

[[nodiscard]] CommandResult add_bookmark(Scene& scene, const project_model::AddBookmarkParams& p, std::uint32_t num,
                                         std::uint32_t den);
[[nodiscard]] CommandResult remove_bookmark(Scene& scene, const project_model::RemoveBookmarkParams& p,
                                            std::uint32_t num, std::uint32_t den);
[[nodiscard]] CommandResult rename_bookmark(Scene& scene, const project_model::RenameBookmarkParams& p,
                                            std::uint32_t num, std::uint32_t den);
[[nodiscard]] CommandResult move_bookmark(Scene& scene, const project_model::MoveBookmarkParams& p, std::uint32_t num,
                                          std::uint32_t den);

}  // namespace zelvane::editor_commands
