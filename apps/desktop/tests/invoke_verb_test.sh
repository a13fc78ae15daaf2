#!/usr/bin/env bash
# Runs `zelvane-dev invoke` as a script would and checks the last line of
# standard output and the exit code.
set -u
dev="$1"
failures=0

expect() {  # expect EXIT LAST_LINE NAME PAYLOAD
  local want_rc="$1" want_line="$2" name="$3" payload="$4"
  local out rc
  out="$(printf '%s' "$payload" | "$dev" invoke "$name" -)"
  rc=$?
  local last="${out##*$'\n'}"
  if [ "$rc" != "$want_rc" ] || [ "$last" != "$want_line" ]; then
    echo "FAIL invoke $name $payload: exit $rc, last line: $last (want exit $want_rc, $want_line)"
    failures=$((failures + 1))
  fi
}

expect 1 "nothing to undo" editor_undo '{"args":{"projectId":"p"}}'
expect 1 "nothing to redo" editor_redo '{"args":["p"]}'
expect 0 "false" editor_evict_history '{"args":{"projectId":"p"}}'
expect 1 "Command editor_Undo not found" editor_Undo '{}'
expect 1 'invalid args `args` for command `editor_undo`: command editor_undo missing required key args' editor_undo '{}'
expect 1 'invalid args `args` for command `editor_undo`: invalid type: integer `7`, expected a string' \
  editor_undo '{"args":{"projectId":7}}'

# An edit of the sample project: the answer is the edited project and the flags.
samples="$2"
payload="{\"args\":{\"project\":$(cat "$samples/sample-project.json"),\"command\":{\"type\":\"renameScene\",\"payload\":{\"sceneId\":\"scene-main\",\"name\":\"Renamed\"}}}}"
out="$(printf '%s' "$payload" | "$dev" invoke editor_apply_command -)"; rc=$?
last="${out##*$'\n'}"
case "$last" in
  '{"project":{'*'"name":"Renamed"'*'},"canUndo":true,"canRedo":false}') ;;
  *) echo "FAIL apply on the sample project: exit $rc, last line: ${last:0:200}"; failures=$((failures + 1)) ;;
esac
if [ "$rc" != 0 ]; then echo "FAIL apply on the sample project: exit $rc"; failures=$((failures + 1)); fi
# A second run is a fresh process with a fresh state: nothing to undo.
expect 1 "nothing to undo" editor_undo '{"args":{"projectId":"6f1c2a7e-3b4d-4e8f-9a01-2c3d4e5f6a7b"}}'

# A missing file is refused, not a crash.
out="$("$dev" invoke editor_undo /nonexistent/payload.json)"; rc=$?
if [ "$rc" != 1 ]; then echo "FAIL missing file: exit $rc ($out)"; failures=$((failures + 1)); fi

# Options before NAME.
check() {  # check DESCRIPTION WANT_RC WANT_LAST_LINE -- COMMAND...
  local what="$1" want_rc="$2" want_line="$3"; shift 4
  local out rc last
  out="$("$@")"; rc=$?
  last="${out##*$'\n'}"
  if [ "$rc" != "$want_rc" ] || [ "$last" != "$want_line" ]; then
    echo "FAIL $what: exit $rc, last line: $last (want exit $want_rc, $want_line)"
    failures=$((failures + 1))
  fi
}
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
check "no FILE means {}" 1 'invalid args `args` for command `editor_preflight_before_execute`: command editor_preflight_before_execute missing required key args' \
  -- "$dev" invoke editor_preflight_before_execute
check "--no-state" 1 'state not managed for field `state` on command `editor_undo`. You must call `.manage()` before using this command' \
  -- "$dev" invoke --no-state editor_undo
"$dev" invoke --bogus editor_undo 2>/dev/null; rc=$?
if [ "$rc" != 2 ]; then echo "FAIL unknown option: exit $rc"; failures=$((failures + 1)); fi

# A chunk upload: raw octets and headers; the answer goes to --out.
export XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" HOME="$tmp/home"
printf 'chunk-bytes' > "$tmp/chunk"
media="$tmp/data/com.zelvane.desktop/projects/p1/media/a1.mp4"
check "chunk upload" 0 "\"$media\"" -- "$dev" invoke --bytes "$tmp/chunk" --header 'x-zelvane-project-id:p1' \
  --header 'x-zelvane-asset-id:a1' --header 'x-zelvane-file-name:my%20clip.mp4' --header 'x-zelvane-first-chunk:1' \
  append_project_media_chunk
if [ "$(cat "$media")" != "chunk-bytes" ]; then echo "FAIL chunk file content"; failures=$((failures + 1)); fi
check "--out" 0 "bytes $(( ${#media} + 2 ))" -- "$dev" invoke --out "$tmp/answer" --bytes "$tmp/chunk" \
  --header 'x-zelvane-project-id:p1' --header 'x-zelvane-asset-id:a1' --header 'x-zelvane-file-name:c.mp4' \
  append_project_media_chunk
if [ "$(cat "$tmp/answer")" != "\"$media\"" ]; then echo "FAIL --out body"; failures=$((failures + 1)); fi

# --startup reads config.json from XDG_CONFIG_HOME and registers the state; its
# lines come before the answer. No Secret Service is reached from here.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-bus"
mkdir -p "$tmp/config/com.zelvane.desktop"
printf '{"api_keys":{"pexels":"plain-secret"},"local_tts_enabled":true,"local_image_gen_enabled":false}' \
  > "$tmp/config/com.zelvane.desktop/config.json"
out="$("$dev" invoke --startup --events "$tmp/events" --wait 5 get_local_inference_settings)"; rc=$?
last="${out##*$'\n'}"
if [ "$rc" != 0 ] || [ "$last" != '{"default_tts_provider":"local","local_image_gen_enabled":false,"local_tts_enabled":true,"prefer_on_device_ai":true}' ]; then
  echo "FAIL --startup: exit $rc, output: $out"; failures=$((failures + 1))
fi
case "$out" in *"[quorval] Config: $tmp/config/com.zelvane.desktop/config.json"*) ;; *) echo "FAIL --startup Config line: $out"; failures=$((failures + 1)) ;; esac
if grep -q plain-secret "$tmp/config/com.zelvane.desktop/config.json"; then
  echo "FAIL --startup left the key in the clear"; failures=$((failures + 1))
fi
if [ ! -f "$tmp/config/com.zelvane.desktop/local-services.json" ] || [ ! -f "$tmp/events" ]; then
  echo "FAIL --startup manifest or events file missing"; failures=$((failures + 1))
fi
check "--startup without HOME" 1 "Failed to resolve app config dir: XDG_CONFIG_HOME is not an absolute path and HOME is not set" \
  -- env -u HOME -u XDG_CONFIG_HOME "$dev" invoke --startup get_local_inference_settings

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "invoke verb: all cases passed"
