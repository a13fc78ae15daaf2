#pragma once
// Bodies of the editor's routed commands. Each reads its own "args" through the
// frame and answers JSON text or a rejection text.
//
//   editor_apply_command     {project, command, skipHistory}  -> {project, selection?, createdSceneId?, canUndo, canRedo}
//   editor_undo / editor_redo {projectId}                     -> {project, canUndo, canRedo}
//   editor_evict_history     {projectId}                      -> true | false
//   editor_resolve_placement PlacementArgsJson                -> PlacementOutcome ("kind" first)
//
// All are synchronous; each takes the history lock at most for a lookup and
// never while JSON is read or written.

#include "zelvane/desktop/router/command_message.h"

namespace zelvane::desktop {

class CommandContext;

CommandAnswer editor_apply_command(CommandContext& context);
CommandAnswer editor_undo(CommandContext& context);
CommandAnswer editor_redo(CommandContext& context);
CommandAnswer editor_evict_history(CommandContext& context);
CommandAnswer editor_resolve_placement(CommandContext& context);

}  // namespace zelvane::desktop
