// Page helpers shared by every page of the stand-in interface. The native
// bridge (window.__ZELVANE__) is injected by the window before this runs.
(function () {
  "use strict";

  function bridge() {
    return window.__ZELVANE__;
  }

  // The project id of an editor address: the path segment after "/editor/",
  // or the "p" query parameter when that segment is the placeholder "_"
  // (also written "%5F"). null when there is none.
  function editorProjectId(loc) {
    const segments = loc.pathname.split("/").filter(function (s) { return s.length > 0; });
    const at = segments.indexOf("editor");
    const segment = at >= 0 && at + 1 < segments.length ? segments[at + 1] : null;
    if (segment !== null && segment !== "_" && segment.toUpperCase() !== "%5F") {
      return decodeURIComponent(segment);
    }
    return new URLSearchParams(loc.search).get("p");
  }

  function errorText(error) {
    return typeof error === "string" ? error : String(error);
  }

  function delay(ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  }

  // One event that a command sends to the page: a proxy job for a file that is
  // not media ends with "proxy:error". The job's command takes the application
  // state, which the start-up registers beside the window, so it is asked
  // again while it answers that the state is not there yet.
  async function smokeEvent() {
    const name = "proxy:error";
    let unlisten = null;
    const arrived = new Promise(function (resolve) {
      unlisten = bridge().listen(name, resolve);
    });
    try {
      const notMedia = Array.from(new TextEncoder().encode("not media"));
      const path = await bridge().invoke("write_temp_media", { bytes: notMedia, ext: "mp4" });
      for (let attempt = 1; ; attempt++) {
        try {
          await bridge().invoke("generate_proxy", { sourcePath: path });
          break;
        } catch (error) {
          if (attempt >= 50 || !errorText(error).startsWith("state not managed")) throw error;
          await delay(100);
        }
      }
      const event = await Promise.race([arrived, delay(15000).then(function () { return null; })]);
      if (event === null) return "smoke: no event " + name + " within 15 s";
      return "smoke: event " + event.event + " " + JSON.stringify(event.payload);
    } catch (error) {
      return "smoke: no event " + name + ": " + errorText(error);
    } finally {
      if (unlisten) unlisten();
    }
  }

  // The start-up check that `zelvane --smoke-test` asks for: two calls through
  // the command channel, each reported as resolved or rejected, then the event
  // line of smokeEvent.
  async function smokeTest() {
    const calls = [
      ["editor_preflight_before_execute", {
        args: {
          readiness: {
            asset_count: 0, audio_asset_count: 0, video_asset_count: 0,
            timeline_clip_count: 0, has_selection: false
          },
          actionType: "split_clip"
        }
      }],
      ["Chat", {}]
    ];
    const lines = [];
    for (const [name, args] of calls) {
      try {
        const value = await bridge().invoke(name, args);
        lines.push("smoke: resolved " + JSON.stringify(value));
      } catch (error) {
        lines.push("smoke: rejected " + errorText(error));
      }
    }
    lines.push(await smokeEvent());
    window.webkit.messageHandlers.zelvaneSmoke.postMessage(JSON.stringify(lines));
  }

  function startPage(name) {
    if (name === "editor") {
      const id = editorProjectId(window.location);
      document.getElementById("project-id").textContent = id === null ? "(none)" : id;
    }
    if (name === "projects" && bridge() && bridge().smokeTest) smokeTest();
  }

  window.zelvane = { startPage: startPage, editorProjectId: editorProjectId };
})();
