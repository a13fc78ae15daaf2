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

}  // namespace zelvane::window
