#pragma once
// The desktop's message dialog: a modal GtkMessageDialog on the GTK main thread.

#include <memory>

#include "zelvane/desktop/shell/desktop_shell.h"

namespace zelvane::window {

[[nodiscard]] std::shared_ptr<desktop::MessageDialog> gtk_message_dialog();

}  // namespace zelvane::window
