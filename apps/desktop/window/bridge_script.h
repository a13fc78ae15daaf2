#pragma once
// The script the window injects at document start into the top frame of the
// page: the page's one way to the native side.
//
//   window.__ZELVANE__.invoke(name, args, {headers})  -> Promise
//     args a plain value: sent as JSON; an ArrayBuffer or typed array: sent as
//     raw bytes (with the given x-zelvane-* headers). Resolves with the parsed
//     JSON or an ArrayBuffer; rejects with the command's message text.
//   window.__ZELVANE__.listen(event, callback)  -> unlisten function
//   window.__ZELVANE__.fileUrl(path)  -> the local-file protocol address

#include <string>

namespace zelvane::window {

[[nodiscard]] std::string bridge_script(bool smoke_test);

// The start-up check of `zelvane --smoke-test`, run by the projects page once
// it has loaded: two calls through the command channel and one event that a
// third command sends, posted as a JSON list of lines to the message handler
// "zelvaneSmoke".
[[nodiscard]] std::string smoke_script();

// The check of `zelvane --page-check`, run in every document: it notes
// uncaught errors and unhandled rejections, waits for <html data-ready="1">
// (30 s at most) and posts {location, title, historyLength, heading, text,
// ready, errors} as JSON text to the message handler "zelvanePageCheck".
// A document that goes elsewhere before it is ready posts nothing.
[[nodiscard]] std::string page_check_script();

}  // namespace zelvane::window
