#!/usr/bin/env bash
# The settings setters and the models-folder commands through zelvane-dev
# invoke --startup: each run is a start of the program on the same folders,
# so what one run saved is what the next one reads.
set -u
dev="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
mkdir -p "$HOME"
config="$XDG_CONFIG_HOME/com.zelvane.desktop/config.json"
models="$XDG_DATA_HOME/com.zelvane.desktop/models"

# shellcheck source=invoke_checks.sh
source "$(dirname "$0")/invoke_checks.sh"
settings() {
  printf '{"default_tts_provider":"%s","local_image_gen_enabled":%s,"local_tts_enabled":%s,"prefer_on_device_ai":%s}' "$@"
}

# --- the four setters across restarts ---------------------------------------
run --startup get_local_inference_settings
check "first start: the defaults" 0 "$(settings "" false false false)"
for step in "set_local_tts true Local TTS" "set_local_image_gen true Local image gen" \
            "set_prefer_on_device_ai true Prefer on-device AI" "set_local_image_gen false Local image gen"; do
  set -- $step
  name="$1" value="$2"
  shift 2
  payload "{\"enabled\":$value}"
  run --startup "$name" "$work/payload.json"
  check "$name $value" 0 null
  grep -qx "\[quorval\] $* set to: $value" "$work/out" || fail "$name $value: its line"
done
payload '{"provider":"  ElevenLabs "}'
run --startup set_default_tts_provider "$work/payload.json"
check "set_default_tts_provider \"  ElevenLabs \"" 0 null
grep -q 'set to' "$work/out" && fail "the provider prints no line"
run --startup get_local_inference_settings
check "the next start reads all four" 0 "$(settings elevenlabs false true true)"

# --- a refused provider writes nothing --------------------------------------
cp "$config" "$work/config-before"
payload '{"provider":" Eleven Labs "}'
run --startup set_default_tts_provider "$work/payload.json"
check "a provider outside the four" 1 "Invalid TTS provider:  Eleven Labs . Must be one of: local, elevenlabs, inworld, fal"
if cmp -s "$work/config-before" "$config"; then ok "config.json byte for byte"; else fail "config.json changed"; fi

# --- a save that fails ------------------------------------------------------
mv "$XDG_CONFIG_HOME" "$work/config-saved"
printf 'not a folder' > "$XDG_CONFIG_HOME"
printf '%s' '[{"command":"set_local_tts","payload":{"enabled":true}},{"command":"get_local_inference_settings"}]' > "$work/seq.json"
"$dev" invoke-seq --startup "$work/seq.json" > "$work/out" 2> "$work/err"
if [ "$(grep -c '^{' "$work/out")" = 2 ] &&
   grep -qx '{"rejected":"Failed to create config dir: Not a directory"}' "$work/out" &&
   grep -qx "{\"answer\":$(settings "" false true false)}" "$work/out" && ! grep -q 'set to' "$work/out"; then
  ok "a failed save rejects, prints nothing, and the value stays in memory"
else
  fail "a failed save"; cat "$work/out"
fi
rm -f "$XDG_CONFIG_HOME"
mv "$work/config-saved" "$XDG_CONFIG_HOME"

# --- the models folder ------------------------------------------------------
mkdir -p "$models/kokoro" "$models/tessary_workflow_lfm2/adapters" "$models/tessary_workflow_lfm2_v6/adapters" \
  "$models/models" "$work/outside"
touch "$models/kokoro/kokoro.onnx" "$models/quorval-models-v1.tar.zst" "$work/outside/weights"
ln -s "$work/outside" "$models/ace-step"
payload '{"modelId":"kokoro_82m"}'
run --startup delete_local_model "$work/payload.json"
check "delete_local_model" 0 '"Fast narration voice removed"'
[ -e "$models/kokoro" ] && fail "the model folder stayed"
run --startup delete_local_model "$work/payload.json"
check "delete_local_model once more" 0 '"Fast narration voice was not installed"'
payload '{"modelId":"ace_step_3b"}'
run --startup delete_local_model "$work/payload.json"
check "delete_local_model of a link" 0 '"Music generation removed"'
if [ ! -L "$models/ace-step" ] && [ -f "$work/outside/weights" ]; then ok "the link went, its target stayed"; else fail "the link"; fi
run --startup cleanup_stale_download
check "cleanup_stale_download" 0 null
grep -qx '\[quorval\] Cleaned up stale download data' "$work/out" || fail "cleanup's line"
if [ ! -e "$models/quorval-models-v1.tar.zst" ] && [ ! -e "$models/tessary_workflow_lfm2" ] && [ ! -e "$models/models" ] &&
   [ -d "$models/tessary_workflow_lfm2_v6/adapters" ]; then
  ok "cleanup removed its three entries only"
else
  fail "cleanup's entries"; ls -la "$models"
fi

# Without the start-up the state has no models folder: the working folder's
# own "models" must stay.
mkdir -p "$work/cwd/models" "$work/cwd/kokoro"
touch "$work/cwd/quorval-models-v1.tar.zst"
payload '{"modelId":"kokoro_82m"}'
(cd "$work/cwd" && "$dev" invoke cleanup_stale_download > "$work/out" 2>&1; echo "$?" > "$work/rc")
rc="$(cat "$work/rc")" last="$(tail -n 1 "$work/out")"
check "cleanup_stale_download without a models folder" 1 "Models folder is not set"
(cd "$work/cwd" && "$dev" invoke delete_local_model "$work/payload.json" > "$work/out" 2>&1; echo "$?" > "$work/rc")
rc="$(cat "$work/rc")" last="$(tail -n 1 "$work/out")"
check "delete_local_model without a models folder" 1 "Models folder is not set"
if [ -d "$work/cwd/models" ] && [ -d "$work/cwd/kokoro" ] && [ -f "$work/cwd/quorval-models-v1.tar.zst" ]; then
  ok "the working folder untouched"
else
  fail "the working folder lost entries"
fi

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
