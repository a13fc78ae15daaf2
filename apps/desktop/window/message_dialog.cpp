#include "message_dialog.h"

#include <gtk/gtk.h>

namespace zelvane::window {
namespace {

GtkMessageType message_type(desktop::DialogKind kind) {
  switch (kind) {
    case desktop::DialogKind::Info: return GTK_MESSAGE_INFO;
    case desktop::DialogKind::Warning: return GTK_MESSAGE_WARNING;
    case desktop::DialogKind::Error: return GTK_MESSAGE_ERROR;
  }
  return GTK_MESSAGE_WARNING;
}

// Synchronous commands run on the GTK main thread, so the dialog runs its own
// nested loop there and the window waits, as a modal question should.
class ModalQuestion final : public desktop::MessageDialog {
 public:
  bool ask(const desktop::DialogRequest& request) override {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(request.kind), GTK_BUTTONS_NONE,
                                               "%s", request.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.confirm_label.c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response == GTK_RESPONSE_ACCEPT;
  }
};

}  // namespace

std::shared_ptr<desktop::MessageDialog> gtk_message_dialog() { return std::make_shared<ModalQuestion>(); }

}  // namespace zelvane::window
