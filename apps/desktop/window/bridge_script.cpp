/*
 * Builds the three scripts that the window adds to its web view: the page's bridge to the native
 * side, the smoke run and the page check. Each is a self-running function kept as a raw string,
 * and the accessors return copies of it. The bridge defines window.__ZELVANE__, which the smoke
 * script reads as soon as it starts, so the bridge has to run first in the document. Commands
 * leave the page through invoke as POST requests; events come back when native code calls emit.
 * The two checks send their results through a named message handler that the window must have
 * registered.
 */
#include "bridge_script.h"

#include <string_view>

namespace zelvane::window {
namespace {

// A second run in the same document returns at once, since the property can't be defined again.
// Headers in options are assigned last and so override the Content-Type. Listener ids count up
// across all events, so the same callback can be registered twice and removed once. emit walks a
// copy of the callbacks, which lets one unlisten while it runs, and logs what a callback throws so
// that the rest still run. fileUrl encodes slashes too: "/a b" becomes "%2Fa%20b".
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

// The listener is registered before the command that causes the event, so an early event is not
// missed. The retry gives up at the 50th failure, after 49 pauses of 100 ms or about 4.9 s, and
// the event then has 15 s. smokeEvent turns its errors into a line of text, so a failure there
// still leads to a report.
constexpr std::string_view kSmoke = R"JS((function () {
  "use strict";
  if (!location.pathname.startsWith("/projects")) return;
  const bridge = window.__ZELVANE__;
  const errorText = (error) => (typeof error === "string" ? error : String(error));
  const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // A proxy job for a file that is not media ends with "proxy:error". Its
  // command takes the application state, which the start-up registers beside
  // the window, so it is asked again while the state is not there yet.
  async function smokeEvent() {
    const name = "proxy:error";
    let unlisten = null;
    const arrived = new Promise((resolve) => { unlisten = bridge.listen(name, resolve); });
    try {
      const notMedia = Array.from(new TextEncoder().encode("not media"));
      const path = await bridge.invoke("write_temp_media", { bytes: notMedia, ext: "mp4" });
      for (let attempt = 1; ; attempt++) {
        try {
          await bridge.invoke("generate_proxy", { sourcePath: path });
          break;
        } catch (error) {
          if (attempt >= 50 || !errorText(error).startsWith("state not managed")) throw error;
          await delay(100);
        }
      }
      const event = await Promise.race([arrived, delay(15000).then(() => null)]);
      if (event === null) return "smoke: no event " + name + " within 15 s";
      return "smoke: event " + event.event + " " + JSON.stringify(event.payload);
    } catch (error) {
      return "smoke: no event " + name + ": " + errorText(error);
    } finally {
      if (unlisten) unlisten();
    }
  }

  async function smokeTest() {
    const calls = [
      ["editor_preflight_before_execute", { args: {
        readiness: { asset_count: 0, audio_asset_count: 0, video_asset_count: 0, timeline_clip_count: 0,
                     has_selection: false },
        actionType: "split_clip" } }],
      ["Chat", {}]
    ];
    const lines = [];
    for (const [name, args] of calls) {
      try {
        lines.push("smoke: resolved " + JSON.stringify(await bridge.invoke(name, args)));
      } catch (error) {
        lines.push("smoke: rejected " + errorText(error));
      }
    }
    lines.push(await smokeEvent());
    window.webkit.messageHandlers.zelvaneSmoke.postMessage(JSON.stringify(lines));
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", () => { smokeTest(); });
  } else {
    smokeTest();
  }
})();
)JS";

// Both error listeners are set before the first poll, which repeats every 50 ms. The 30 s count
// from this document's own start, so a navigation starts them afresh. On the timeout the report
// still carries the errors and text seen so far.
constexpr std::string_view kPageCheck = R"JS((function () {
  "use strict";
  const errors = [];
  const describe = (value) => (value && value.message ? String(value.message) : String(value));
  window.addEventListener("error", (e) => { errors.push(describe(e.error || e.message)); });
  window.addEventListener("unhandledrejection", (e) => { errors.push("unhandled rejection: " + describe(e.reason)); });
  const started = Date.now();
  function report(ready) {
    const heading = document.querySelector("h1");
    const text = document.body ? document.body.innerText : "";
    window.webkit.messageHandlers.zelvanePageCheck.postMessage(JSON.stringify({
      location: location.pathname + location.search + location.hash,
      title: document.title,
      historyLength: history.length,
      heading: heading ? heading.textContent.trim() : "",
      text: text.slice(0, 4000),
      ready: ready,
      errors: errors
    }));
  }
  function poll() {
    if (document.documentElement && document.documentElement.dataset.ready === "1") {
      // One more frame, so that what was drawn is on screen, and a moment for late errors.
      requestAnimationFrame(() => setTimeout(() => report(true), 150));
    } else if (Date.now() - started > 30000) {
      report(false);
    } else {
      setTimeout(poll, 50);
    }
  }
  poll();
})();
)JS";

}  // namespace

std::string smoke_script() { return std::string(kSmoke); }

std::string page_check_script() { return std::string(kPageCheck); }

std::string bridge_script(bool smoke_test) {
  std::string script(kBridge);
  const auto at = script.find("@SMOKE@");
  // The 7 is the length of the token @SMOKE@, which must stay in kBridge: replace throws when find
  // has returned npos. With true, the frozen object reads smokeTest: true.
  script.replace(at, 7, smoke_test ? "true" : "false");
  return script;
}

}  // namespace zelvane::window
