#include "bridge_script.h"

#include <string_view>

namespace zelvane::window {
namespace {

constexpr std::string_view kBridge = R"JS((function () {
  "use strict";
  if (window.__ZELVANE__) return;
  const listeners = new Map();
  let nextListener = 1;

  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  }

  async function invoke(name, args, options) {
    const headers = {};
    let body;
    if (isBytes(args)) {
      body = args;
      headers["Content-Type"] = "application/octet-stream";
    } else {
      body = JSON.stringify(args === undefined ? {} : args);
      headers["Content-Type"] = "application/json";
    }
    if (options && options.headers) Object.assign(headers, options.headers);
    const response = await fetch("zelvane-cmd://localhost/" + encodeURIComponent(name),
                                 { method: "POST", body: body, headers: headers });
    const type = response.headers.get("Content-Type") || "";
    if (response.ok) {
      if (type.startsWith("application/json")) return response.json();
      return response.arrayBuffer();
    }
    const text = await response.text();
    let message = text;
    try { message = JSON.parse(text); } catch (e) { /* plain text */ }
    throw message;
  }

  function listen(event, callback) {
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, callback);
    return function unlisten() {
      const set = listeners.get(event);
      if (set) set.delete(id);
    };
  }

  function emit(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const callback of Array.from(set.values())) {
      try { callback({ event: event, payload: payload }); } catch (e) { console.error(e); }
    }
  }

  function fileUrl(path) {
    return "zelvane-file://localhost/" + encodeURIComponent(path);
  }

  Object.defineProperty(window, "__ZELVANE__", {
    value: Object.freeze({ invoke: invoke, listen: listen, emit: emit, fileUrl: fileUrl,
                           smokeTest: @SMOKE@ }),
    writable: false, enumerable: false, configurable: false
  });
})();
)JS";

}  // namespace

std::string bridge_script(bool smoke_test) {
  std::string script(kBridge);
  const auto at = script.find("@SMOKE@");
  script.replace(at, 7, smoke_test ? "true" : "false");
  return script;
}

}  // namespace zelvane::window
