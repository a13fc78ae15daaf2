/*
 * Hosts the GTK window with its web view and answers the page through three URI schemes: embedded
 * pages, local files and commands. A request callback builds an answer and finish() hands it to
 * the engine; answers of routed commands first cross to the main thread. Events go the other way:
 * the router's sink calls emit, which runs a bridge call in the page. Paths chosen in a file
 * dialog widen the scope that later local file requests are answered with. The window, view and
 * web context are null until create_windows has run. Smoke runs and page checks set the exit
 * status and quit the main loop.
 */
#include "window_shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bridge_script.h"
#include "zelvane/app_context/page_permissions.h"
#include "zelvane/app_context/page_scheme.h"
#include "zelvane/app_context/text_codec.h"
#include "zelvane/base/ascii_text.h"
#include "zelvane/desktop/router/command_channel.h"

namespace zelvane::window {
namespace {

namespace ac = zelvane::app_context;
using JsonValue = nlohmann::json;

using Headers = std::vector<std::pair<std::string, std::string>>;

// Bytes the web engine takes over without a copy: the container moves to the
// heap and is freed with the GBytes.
template <class Bytes>
GBytes* bytes_taking(Bytes&& bytes) {
  using Owned = std::remove_cvref_t<Bytes>;
  // The data pointer is taken from the heap object and not from the argument: a short std::string
  // keeps its characters inside itself, so a pointer taken before the move would not follow them.
  auto* owned = new Owned(std::forward<Bytes>(bytes));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer held) { delete static_cast<Owned*>(held); }, owned);
}

// One answer on its way to the web engine; `body` is owned until finish().
struct EngineAnswer {
  int status = 200;
  Headers headers;
  // Must be set before finish(), which reads its size without a check. The struct has no
  // destructor, so finish() is also what releases the body.
  GBytes* body = nullptr;
};

// Moves the headers and body out of a page or file answer, so the bytes are not copied and the
// source must not be used afterwards.
EngineAnswer engine_answer(ac::SchemeAnswer&& answer) {
  return {answer.status, std::move(answer.headers), bytes_taking(std::move(answer.body))};
}

// Hands one answer to the web engine. Must run on the main thread.
void finish(WebKitURISchemeRequest* request, EngineAnswer&& answer) {
  // The stream holds its own reference to the bytes, which is why the body can be released at the
  // end of this function while the engine may still be reading.
  GInputStream* stream = g_memory_input_stream_new_from_bytes(answer.body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(answer.body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    // The media type goes both to the response's own content type and, below, into the header
    // list, where the bridge's invoke looks for it to tell JSON from bytes.
    if (base::ascii_iequal(name, "Content-Type")) webkit_uri_scheme_response_set_content_type(response, value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only the local references are dropped here. The headers are not freed, because the response
  // owns them by now.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(answer.body);
}

void finish(WebKitURISchemeRequest* request, ac::SchemeAnswer&& answer) {
  finish(request, engine_answer(std::move(answer)));
}

// A missing header and an empty one both give an empty string, so callers can't tell them apart.
std::string request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers == nullptr) return {};
  const char* value = soup_message_headers_get_one(headers, name);
  return value == nullptr ? std::string() : std::string(value);
}

// The request's body, read straight into the container its payload keeps.
template <class Bytes>
Bytes request_body(WebKitURISchemeRequest* request) {
  Bytes body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  // A request without a body gives an empty container.
  if (stream == nullptr) return body;
  char chunk[16384];
  while (true) {
    // This read blocks the calling thread and may return less than a full chunk. With full chunks,
    // a body of 40000 bytes arrives as 16384, 16384 and 7232 bytes, and the next read returns 0
    // and ends the loop.
    const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  // The getter hands over a reference of its own, so it has to be released here.
  g_object_unref(stream);
  return body;
}

// The command's answer, its text or bytes handed over as they are.
EngineAnswer command_answer(desktop::CommandAnswer&& answer) {
  const desktop::ChannelAnswerForm form = desktop::channel_answer_form(answer.kind);
  EngineAnswer out;
  out.status = form.status;
  // The page and the command scheme are different origins, so without this header the engine would
  // keep the answer from the page's fetch.
  out.headers.emplace_back("Access-Control-Allow-Origin", ac::kPageOrigin);
  out.headers.emplace_back("Content-Type", form.content_type);
  // Each kind fills the body exactly once, as finish() needs. The json and bytes cases move their
  // content out of the answer. A rejection is sent as JSON because the bridge tries to parse the
  // body of a failed response before it throws it.
  switch (answer.kind) {
    case desktop::AnswerKind::json: out.body = bytes_taking(std::move(answer.text)); break;
    case desktop::AnswerKind::bytes: out.body = bytes_taking(std::move(answer.bytes)); break;
    case desktop::AnswerKind::rejected: out.body = bytes_taking(desktop::rejection_json(answer.text)); break;
  }
  return out;
}

// One pending answer that crosses to the main thread.
struct PendingAnswer {
  // Holds a reference taken in answer_on_main_thread and dropped in finish_pending, so the request
  // lives until it has been answered.
  WebKitURISchemeRequest* request;
  EngineAnswer answer;
};

// Runs once for each PendingAnswer and frees it. The request is finished before its reference
// goes, since that may be the last one.
gboolean finish_pending(gpointer data) {
  auto* pending = static_cast<PendingAnswer*>(data);
  finish(pending->request, std::move(pending->answer));
  g_object_unref(pending->request);
  delete pending;
  return G_SOURCE_REMOVE;
}

// Can be called from a worker thread. When the caller already owns the main context, GLib runs
// finish_pending before this returns; otherwise it is queued for the main loop.
void answer_on_main_thread(WebKitURISchemeRequest* request, EngineAnswer answer) {
  auto* pending = new PendingAnswer{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), std::move(answer)};
  g_main_context_invoke(nullptr, &finish_pending, pending);
}

}  // namespace

// Holds the state of the window and is the user data of the GTK and WebKit callbacks below. They
// keep its plain address, so it must not move and must outlive them.
struct WindowShell::Impl {
  // Members are initialised in the order of their declaration, whatever the order of this list.
  // The scope reads its settings from context, so context must stay declared before it.
  Impl(WindowShell& shell, ac::ApplicationContext ctx, desktop::CommandRouter& r, ShellOptions opts)
      : owner(shell),
        context(std::move(ctx)),
        router(r),
        options(opts),
        scope(context.settings.policy.local_file_scope) {}

  WindowShell& owner;
  ac::ApplicationContext context;
  desktop::CommandRouter& router;
  ShellOptions options;
  // Starts from the configured policy and grows with each choice in a file dialog; it is not
  // narrowed again here.
  ac::LocalFileScope scope;
  // Null before create_window and again once the window is destroyed.
  GtkWidget* window = nullptr;
  // Set and cleared together with the window. Read it on the main thread only, as run_event does.
  WebKitWebView* view = nullptr;
  // Owned by this object and released in the destructor of WindowShell.
  WebKitWebContext* web_context = nullptr;
  bool full_screen = false;
  bool smoke_reported = false;
  std::size_t page_index = 0;  // the page-check path being loaded
  // Turns false at the first page that fails and stays false, so one bad page decides the exit
  // status of the whole check.
  bool pages_ok = true;
  // The id of the running timer. 0 means that no timer runs, and so that the current page has
  // already been reported.
  guint page_watchdog = 0;

  // ---- page scheme -------------------------------------------------------
  static void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    ac::PageSchemeSettings settings;
    const auto& policy = self->context.settings.policy;
    // The view points into the context's own text without a copy, which holds because the context
    // outlives this call. A missing policy becomes an empty view.
    settings.policy_text = policy.policy_text ? std::string_view(*policy.policy_text) : std::string_view{};
    finish(request,
           ac::answer_page_request(self->context.files->table(), webkit_uri_scheme_request_get_uri(request), settings));
  }

  // ---- local file protocol ----------------------------------------------
  static void on_local_file_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const std::string range = request_header(request, "Range");
    ac::LocalFileRequest file_request;
    file_request.method = method != nullptr ? method : "GET";
    file_request.url = webkit_uri_scheme_request_get_uri(request);
    // The range is left unset when there is no such header, so the answer can tell a plain request
    // from a partial one.
    if (!range.empty()) file_request.range = range;
    finish(request, ac::answer_local_file(self->scope, file_request));
  }

  // ---- command channel ---------------------------------------------------
  static void on_command_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<Impl*>(data)->command_request(request);
  }

  // Takes a request through its stages in a fixed order: preflight, name, admission, headers,
  // body, and then either a shell operation or the router. Every path must finish the request
  // exactly once, so each early return follows a finish().
  void command_request(WebKitURISchemeRequest* request) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // The engine sends this by itself before a cross-origin POST with a JSON or binary content
    // type. It carries no command to run, so it is answered before the admission check; without it
    // the real request would not be sent.
    if (method != nullptr && std::string_view(method) == "OPTIONS") {
      ac::SchemeAnswer preflight;
      preflight.status = 204;
      preflight.add_header("Access-Control-Allow-Origin", ac::kPageOrigin);
      preflight.add_header("Access-Control-Allow-Methods", "POST");
      preflight.add_header("Access-Control-Allow-Headers", "*");
      finish(request, std::move(preflight));
      return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    // The bridge encodes the whole name, so "/plugin%3Aapp%7Cname" decodes to "/plugin:app|name"
    // and, without its first slash, becomes "plugin:app|name". Admission and dispatch both use
    // this decoded form.
    std::string name = ac::percent_decode(path != nullptr ? path : "");
    if (!name.empty() && name.front() == '/') name.erase(0, 1);

    WebKitWebView* sender_view = webkit_uri_scheme_request_get_web_view(request);
    const std::string origin = request_header(request, "Origin");
    const char* top = sender_view != nullptr ? webkit_web_view_get_uri(sender_view) : nullptr;
    // The window label is given only when the request comes from this window's own view. Any other
    // sender gets an empty label.
    const ac::ChannelSender sender{sender_view == view ? ac::kMainWindowLabel : std::string_view{}, origin,
                                   top != nullptr ? std::string_view(top) : std::string_view{}};
    // Admission comes before the body is read, so a refused command costs no parsing. The refusal
    // travels as an ordinary rejected answer, and the page's promise rejects with its text.
    if (auto admitted = ac::admit_channel_request(*context.permissions, name, sender); !admitted) {
      finish(request, command_answer(desktop::CommandAnswer::rejected(admitted.error())));
      return;
    }

    std::map<std::string, std::string> headers;
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
      // libsoup takes a plain C callback, so the lambda captures nothing and gets the map through
      // the user data.
      soup_message_headers_foreach(
          h,
          [](const char* key, const char* value, gpointer out) {
            desktop::keep_channel_header(*static_cast<std::map<std::string, std::string>*>(out), key, value);
          },
          &headers);
    }
    desktop::CommandPayload payload = desktop::JsonPayload();
    // The content type alone decides the form of the payload. Raw bytes go unparsed into a vector,
    // while other bodies are read as text and must pass as JSON; when they don't, the error is
    // already a finished command answer.
    if (desktop::is_raw_channel_body(request_header(request, "Content-Type"))) {
      payload = desktop::RawBody{request_body<std::vector<std::uint8_t>>(request)};
    } else {
      auto parsed = desktop::channel_json_payload(name, request_body<std::string>(request));
      if (!parsed) {
        finish(request, command_answer(std::move(parsed).error()));
        return;
      }
      payload = std::move(*parsed);
    }

    // Operations with this prefix are answered here and now on the main thread and do not reach
    // the router.
    if (name.starts_with(ac::kShellOperationPrefix)) {
      const auto* json = std::get_if<desktop::JsonPayload>(&payload);
      // Parsing without exceptions gives a discarded value on bad text. That is not an object, so
      // the next line turns it into empty arguments, just as for an array, a number or a raw body.
      JsonValue args = json != nullptr ? JsonValue::parse(json->text(), nullptr, false) : JsonValue::object();
      if (!args.is_object()) args = JsonValue::object();
      finish(request, command_answer(shell_operation(name, args)));
      return;
    }

    // The name is passed without a move because the "not found" text below still needs it.
    desktop::CommandMessage message(name, std::move(payload), std::move(headers));
    // The router may answer after this function has returned, perhaps from another thread, so the
    // callback needs a reference of its own. It is dropped in the callback or, when no command was
    // found, below. This relies on the router not calling the callback when it returns false.
    g_object_ref(request);
    const bool handled = router.invoke(std::move(message), [request](desktop::CommandAnswer answer) {
      answer_on_main_thread(request, command_answer(std::move(answer)));
      g_object_unref(request);
    });
    if (!handled) {
      finish(request, command_answer(desktop::CommandAnswer::rejected(fmt::format("Command {} not found", name))));
      g_object_unref(request);
    }
  }

  // ---- the shell's own operations the grant admits -----------------------
  desktop::CommandAnswer shell_operation(const std::string& name, const JsonValue& payload) {
    // Callers may nest the arguments: {"options": {"title": "A"}} and {"title": "A"} both give a
    // title of "A". Both branches refer to the payload, so nothing is copied.
    const JsonValue& args =
        payload.contains("options") && payload["options"].is_object() ? payload["options"] : payload;
    const auto json = [](const JsonValue& v) { return desktop::CommandAnswer::json(v.dump()); };
    // A missing key and a value that is not text both read as an empty string.
    const auto text_arg = [&](const char* key) {
      return args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : std::string();
    };
    if (name == "plugin:app|name") return json(ac::kProductName);
    if (name == "plugin:app|version") return json(ac::kVersionText);
    if (name == "plugin:app|identifier") return json(ac::kAppIdentifier);
    if (name == "plugin:window|title") return json(gtk_window_get_title(GTK_WINDOW(window)));
    // This is the state last reported by the window system, not the one last asked for.
    if (name == "plugin:window|is_fullscreen") return json(full_screen);
    // GTK only passes the wish on to the window system. The field full_screen changes later, in
    // on_window_state, so the answer may reach the page before the window has changed.
    if (name == "plugin:window|set_fullscreen") {
      const bool on = args.value("value", false);
      if (on) {
        gtk_window_fullscreen(GTK_WINDOW(window));
      } else {
        gtk_window_unfullscreen(GTK_WINDOW(window));
      }
      return json(nullptr);
    }
    // Listeners live in the page's own bridge and emit calls them there, so there is nothing to
    // register on this side.
    if (name == "plugin:event|listen" || name == "plugin:event|unlisten") return json(nullptr);
    if (name == "plugin:dialog|message") {
      // The text goes through "%s" so that a percent sign from the page is not read as a format.
      GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                                 "%s", text_arg("message").c_str());
      if (const auto title = text_arg("title"); !title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
      // Runs a nested main loop, so other callbacks can run while the dialog is open. The page
      // gets its answer once the dialog is closed.
      gtk_dialog_run(GTK_DIALOG(dialog));
      gtk_widget_destroy(dialog);
      return json(nullptr);
    }
    if (name == "plugin:dialog|open" || name == "plugin:dialog|save")
      return file_dialog(name == "plugin:dialog|save", args);
    // Reached by a name that was admitted but has no case above.
    return desktop::CommandAnswer::rejected(fmt::format("shell operation {} is not available in this window", name));
  }

  // The open dialog allows each chosen file, and each chosen folder with
  // everything below it; the save dialog allows the chosen target.
  desktop::CommandAnswer file_dialog(bool save, const JsonValue& args) {
    const bool directory = args.value("directory", false);
    const bool multiple = args.value("multiple", false);
    // Saving wins over directory: when both are asked for, the save dialog opens.
    const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    const std::string title = args.contains("title") && args["title"].is_string() ? args["title"].get<std::string>()
                              : save                                              ? "Save"
                                                                                  : "Open";
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(window), action, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple && !save);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    if (args.contains("defaultPath") && args["defaultPath"].is_string()) {
      // For saving, "/tmp/cut.mp4" is split into the folder "/tmp" and the name "cut.mp4", and a
      // bare "cut.mp4" sets the name only. For opening, the whole path is taken as the folder to
      // start in.
      const std::filesystem::path path = args["defaultPath"].get<std::string>();
      if (save) {
        if (path.has_parent_path()) {
          gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), path.parent_path().c_str());
        }
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), path.filename().c_str());
      } else {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), path.c_str());
      }
    }
    // Stays null when the dialog is cancelled, which tells the page that nothing was chosen.
    JsonValue result = nullptr;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
      JsonValue chosen = JsonValue::array();
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
      for (GSList* f = files; f != nullptr; f = f->next) {
        // Copies the path, since the C string is freed at the end of this round.
        const std::string path = static_cast<char*>(f->data);
        // The scope is widened before the page learns the path, so a file address built from the
        // answer is already allowed when it is requested.
        if (directory && !save) {
          scope.allow_folder(path, true);
        } else {
          scope.allow_file(path);
        }
        chosen.push_back(path);
        g_free(f->data);
      }
      // Frees the list nodes only; the strings went one by one in the loop.
      g_slist_free(files);
      // The shape follows the request and not the count: with multiple, a single choice still
      // comes as ["/a"], and without it as "/a".
      result = (multiple && !save) ? chosen : (chosen.empty() ? JsonValue(nullptr) : chosen.front());
    }
    g_object_unref(chooser);
    return desktop::CommandAnswer::json(result.dump());
  }

  // ---- page check ----------------------------------------------------------
  void load_page(std::size_t index) {
    // Set before the load because the report line and the screenshot's name are both taken from
    // it.
    page_index = index;
    const std::string& path = options.page_check[index];
    // Exactly one slash must follow the origin, so "projects" and "/projects" lead to the same
    // address.
    const std::string address = fmt::format("{}{}{}", ac::kPageOrigin, path.starts_with('/') ? "" : "/", path);
    webkit_web_view_load_uri(view, address.c_str());
    // The page reports within 30 s of its last document; a page that never
    // reports (a load that failed) is reported here.
    page_watchdog = g_timeout_add_seconds(45, &on_page_watchdog, this);
  }

  static gboolean on_page_watchdog(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Cleared before page_reported, which may load the next page and store a new timer id here.
    // Clearing it afterwards would lose that id, and the next page's report would be ignored. The
    // old source ends through the return value.
    self->page_watchdog = 0;
    JsonValue report = {{"location", nullptr},
                        {"title", nullptr},
                        {"historyLength", nullptr},
                        {"heading", nullptr},
                        {"text", nullptr},
                        {"ready", false},
                        {"errors", JsonValue::array({"no report from the page within 45 s"})}};
    self->page_reported(report);
    return G_SOURCE_REMOVE;
  }

  static void on_page_check_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->page_watchdog == 0) return;  // already reported by the watchdog
    // The timer goes before the report is handled, since handling it can start the next page's
    // timer in the same field.
    g_source_remove(self->page_watchdog);
    self->page_watchdog = 0;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    char* text = jsc_value_to_string(value);
    JsonValue report = JsonValue::parse(text != nullptr ? text : "", nullptr, false);
    g_free(text);
    // Text that doesn't parse to an object counts as a failed page, so the run goes on with the
    // next path and does not stop here.
    if (!report.is_object()) report = {{"ready", false}, {"errors", JsonValue::array({"the page sent no report"})}};
    self->page_reported(report);
  }

  // Both the page's report and the watchdog's end here. It prints one line, updates pages_ok and
  // then moves on, either directly or after the screenshot.
  void page_reported(const JsonValue& report) {
    nlohmann::ordered_json line;
    line["path"] = options.page_check[page_index];
    // An ordered object prints the keys as they are added, with path first. A key the report lacks
    // is printed as null, so each line has the same keys.
    for (const char* key : {"location", "title", "historyLength", "heading", "text", "ready", "errors"}) {
      line[key] = report.contains(key) ? report[key] : JsonValue(nullptr);
    }
    const bool ready = report.value("ready", false);
    // A report without an error list does not pass: the list has to be there and be empty.
    const bool clean = report.contains("errors") && report["errors"].is_array() && report["errors"].empty();
    pages_ok = pages_ok && ready && clean;
    std::printf("page: %s\n", line.dump().c_str());
    // Lets a reader behind a pipe see each page's line while later pages are still loading.
    std::fflush(stdout);
    if (options.screenshot_dir.empty()) {
      next_page();
      return;
    }
    // The next page is loaded from on_snapshot and not here, as loading it now would replace the
    // page before its picture is taken.
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 &on_snapshot, this);
  }

  static void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    // The number is the position in the path list counted from 0, so the second path gives
    // page-1.png.
    const std::string file = fmt::format("{}/page-{}.png", self->options.screenshot_dir, self->page_index);
    // A null surface is caught first, so nothing is written from it. Either failure marks the run
    // as failed, but the remaining pages are still checked.
    if (surface == nullptr || cairo_surface_write_to_png(surface, file.c_str()) != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "page check: cannot write %s: %s\n", file.c_str(),
                   error != nullptr ? error->message : "the snapshot failed");
      self->pages_ok = false;
    }
    if (surface != nullptr) cairo_surface_destroy(surface);
    if (error != nullptr) g_error_free(error);
    self->next_page();
  }

  void next_page() {
    // With three paths, index 1 leads to page 2, while at index 2 the test 3 < 3 fails and the run
    // ends with its status.
    if (page_index + 1 < options.page_check.size()) {
      load_page(page_index + 1);
      return;
    }
    owner.exit_status_ = pages_ok ? 0 : 1;
    gtk_main_quit();
  }

  // ---- smoke run -----------------------------------------------------------
  static void on_smoke_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Only the first report counts. A later document of the page may run the script again.
    if (self->smoke_reported) return;
    self->smoke_reported = true;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    char* text = jsc_value_to_string(value);
    const JsonValue lines = JsonValue::parse(text != nullptr ? text : "", nullptr, false);
    g_free(text);
    if (lines.is_array()) {
      for (const auto& line : lines) {
        if (line.is_string()) std::printf("%s\n", line.get<std::string>().c_str());
      }
      // Any list of lines gives status 0, even when a line tells of a rejected call. The outcome
      // of the calls has to be read from the printed text.
      self->owner.exit_status_ = 0;
    } else {
      std::fprintf(stderr, "smoke: the page sent a report that is not a list of lines\n");
      self->owner.exit_status_ = 1;
    }
    std::fflush(stdout);
    gtk_main_quit();
  }

  static gboolean on_smoke_timeout(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // The timer is not removed when the report arrives, so this flag is what keeps a late timeout
    // from changing the status.
    if (!self->smoke_reported) {
      std::fprintf(stderr, "smoke: no report from the page within 30 s\n");
      self->owner.exit_status_ = 1;
      gtk_main_quit();
    }
    return G_SOURCE_REMOVE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    static_cast<Impl*>(data)->full_screen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    // FALSE lets the other handlers of the event run as well.
    return FALSE;
  }

  // The page opens no window of its own.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // Builds everything in the order it depends on: data store, web context, schemes, scripts, view,
  // window and only then the first load. Schemes and scripts must be in place before that load, or
  // the first document would do without them.
  void create_window(const ac::WindowSettings& settings) {
    const std::string data_folder = ac::app_data_folder();
    const char* cache_home = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CACHE_HOME is ignored in favour of HOME. With neither, the folder is empty
    // and the engine is given no cache directory.
    const std::string cache_folder = cache_home != nullptr && cache_home[0] == '/'
                                         ? fmt::format("{}/{}", cache_home, ac::kAppIdentifier)
                                     : home != nullptr ? fmt::format("{}/.cache/{}", home, ac::kAppIdentifier)
                                                       : std::string();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitWebsiteDataManager* data_manager =
        settings.private_browsing || data_folder.empty()
            ? webkit_website_data_manager_new_ephemeral()
            : webkit_website_data_manager_new(
                  "base-data-directory", (data_folder + "/webview").c_str(), "base-cache-directory",
                  cache_folder.empty() ? nullptr : (cache_folder + "/webview").c_str(), nullptr);
    web_context = webkit_web_context_new_with_website_data_manager(data_manager);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(data_manager);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // Being registered as secure lets pages use features kept for secure contexts, and CORS makes
    // the bridge's cross-origin fetch to the command scheme possible.
    for (const auto scheme : {ac::kPageScheme, ac::kLocalFileScheme, ac::kCommandScheme}) {
      const std::string s(scheme);
      webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
    }
    // The callbacks get this object's address with no destroy notice, so it must stay alive as
    // long as the context can deliver requests.
    webkit_web_context_register_uri_scheme(web_context, std::string(ac::kPageScheme).c_str(), &on_page_request, this,
                                           nullptr);
    webkit_web_context_register_uri_scheme(web_context, std::string(ac::kLocalFileScheme).c_str(),
                                           &on_local_file_request, this, nullptr);
    webkit_web_context_register_uri_scheme(web_context, std::string(ac::kCommandScheme).c_str(), &on_command_request,
                                           this, nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string bridge = bridge_script(options.smoke_test);
    // Added before the check scripts because scripts run in the order they are added, and the
    // smoke script reads the bridge object straight away.
    WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    const auto add_script = [content](const std::string& text) {
      WebKitUserScript* extra = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, extra);
      webkit_user_script_unref(extra);
    };
    if (options.smoke_test) {
      add_script(smoke_script());
      // The signal is connected before the handler is registered, so no message can arrive
      // unheard.
      g_signal_connect(content, "script-message-received::zelvaneSmoke", G_CALLBACK(&on_smoke_report), this);
      webkit_user_content_manager_register_script_message_handler(content, "zelvaneSmoke");
    }
    if (!options.page_check.empty()) {
      add_script(page_check_script());
      g_signal_connect(content, "script-message-received::zelvanePageCheck", G_CALLBACK(&on_page_check_report), this);
      webkit_user_content_manager_register_script_message_handler(content, "zelvanePageCheck");
    }

    // Made through g_object_new because the context and the content manager can only be set while
    // the view is being constructed.
    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* web_settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(web_settings, !settings.scripts_disabled);
    // When the setting is absent, the engine keeps its own default.
    if (settings.developer_tools) webkit_settings_set_enable_developer_extras(web_settings, *settings.developer_tools);
    g_signal_connect(view, "create", G_CALLBACK(&on_create), this);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<gint>(settings.width),
                                static_cast<gint>(settings.height));
    if (settings.centre) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(window), settings.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), settings.decorations);
    gtk_window_set_deletable(GTK_WINDOW(window), settings.closable);
    gtk_window_set_keep_above(GTK_WINDOW(window), settings.always_on_top);
    gtk_window_set_keep_below(GTK_WINDOW(window), settings.always_below);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), settings.skip_task_bar);
    gtk_window_set_accept_focus(GTK_WINDOW(window), settings.focusable);
    if (context.default_window_icon) {
      const auto& icon = *context.default_window_icon;
      // This pixbuf only borrows the icon's pixels, so GTK is given a copy that doesn't depend on
      // them. A row has four bytes for each pixel: an icon 32 wide has rows of 128 bytes.
      GdkPixbuf* borrowed =
          gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                   static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
      GdkPixbuf* owned = gdk_pixbuf_copy(borrowed);
      gtk_window_set_default_icon(owned);
      gtk_window_set_icon(GTK_WINDOW(window), owned);
      g_object_unref(owned);
      g_object_unref(borrowed);
    }
    g_signal_connect(window, "window-state-event", G_CALLBACK(&on_window_state), this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       auto* self = static_cast<Impl*>(data);
                       // The pointers are cleared before the hook runs, so whatever it calls
                       // already sees that the window is gone.
                       self->window = nullptr;
                       self->view = nullptr;
                       if (self->options.on_window_destroyed) self->options.on_window_destroyed();
                       gtk_main_quit();
                     }),
                     this);
    // The container takes ownership of the new view, so the view is destroyed with the window.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    if (settings.maximised) gtk_window_maximize(GTK_WINDOW(window));
    if (settings.full_screen) gtk_window_fullscreen(GTK_WINDOW(window));
    if (settings.visible) {
      gtk_widget_show_all(window);
      if (settings.focus) gtk_window_present(GTK_WINDOW(window));
    }
    gtk_widget_grab_focus(GTK_WIDGET(view));

    // An application path is served by the page scheme: "index.html" is the key "/index.html".
    if (!options.page_check.empty()) {
      // A page check loads its own paths and skips the configured start page.
      load_page(0);
      return;
    }
    const std::string address = fmt::format("{}/{}", ac::kPageOrigin, settings.page_address);
    webkit_web_view_load_uri(view, address.c_str());
    // The 30 s count from the request to load, so they include the time the page takes to start.
    if (options.smoke_test) g_timeout_add_seconds(30, &on_smoke_timeout, this);
  }
};

namespace {

// One event on its way to the page. The view is looked up on the main thread,
// where it is made and destroyed; an event for a window that is gone is dropped.
struct PendingEvent {
  WindowShell::Impl* shell;
  std::string script;
};

gboolean run_event(gpointer data) {
  // Takes ownership, so the event is freed whether or not there is still a view.
  std::unique_ptr<PendingEvent> event(static_cast<PendingEvent*>(data));
  if (WebKitWebView* view = event->shell->view) {
    // The length of -1 means that the script ends at its null byte. No callback is given, so the
    // outcome in the page is not observed.
    webkit_web_view_evaluate_javascript(view, event->script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

WindowShell::WindowShell(ac::ApplicationContext context, desktop::CommandRouter& router, ShellOptions options)
    : impl_(std::make_unique<Impl>(*this, std::move(context), router, options)) {
  // Events of commands and background jobs go to the page.
  router.events().set_sink([this](std::string_view event, std::string_view payload_json) {
    // The views are copied into strings because the event may run after the sink's caller has gone
    // on.
    emit(std::string(event), std::string(payload_json));
  });
}

WindowShell::~WindowShell() {
  // The sink captures this object, so it is taken out before the members are destroyed.
  impl_->router.events().set_sink({});
  if (impl_->web_context != nullptr) g_object_unref(impl_->web_context);
}

std::expected<void, std::string> WindowShell::create_windows() {
  // The first entry that is both labelled as the main window and set to be created at start is
  // used, and the rest are not looked at. If none fits, the error text goes back to the caller.
  for (const auto& settings : impl_->context.settings.windows) {
    if (!settings.create_at_start) continue;
    if (settings.label != ac::kMainWindowLabel) continue;  // this shell hosts the one window "main"
    impl_->create_window(settings);
    return {};
  }
  return std::unexpected(
      fmt::format("the window list holds no window \"{}\" to create at start", ac::kMainWindowLabel));
}

// The window pointer is checked on the main thread, where it is also cleared, so a call from
// elsewhere doesn't race with closing. Without a window it does nothing.
void WindowShell::show_main_window() {
  g_main_context_invoke(
      nullptr,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        if (self->window != nullptr) {
          gtk_widget_show(self->window);
          gtk_window_present(GTK_WINDOW(self->window));
        }
        return G_SOURCE_REMOVE;
      },
      impl_.get());
}

void WindowShell::emit(std::string event, std::string payload_json) {
  // The event name is dumped as a JSON string, which quotes and escapes it, while the payload goes
  // in unchanged and so must already be valid JSON. For "proxy:error" and {"id":7} the call reads
  // emit("proxy:error", {"id":7}). The test in front skips documents that have no bridge.
  auto* pending = new PendingEvent{impl_.get(), fmt::format("window.__ZELVANE__ && window.__ZELVANE__.emit({}, {});",
                                                            JsonValue(event).dump(), payload_json)};
  g_main_context_invoke(nullptr, &run_event, pending);
}

}  // namespace zelvane::window
