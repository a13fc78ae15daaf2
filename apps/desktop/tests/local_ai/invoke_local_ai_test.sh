#!/usr/bin/env bash
# The local AI runtime's commands through zelvane-dev invoke --startup: the
# machine checks with a fake nvidia-smi, the saved voices on disk byte for
# byte (with the set-aside and confinement mends), and the two servers started
# from a fake downloaded runtime with --sidecars and stopped again.
set -u
dev="$1"
work="$(mktemp -d)"
pids_to_check=()
trap 'for p in "${pids_to_check[@]}"; do kill -9 "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
mkdir -p "$HOME" "$work/bin"
export PATH="$work/bin:$PATH"
config_dir="$XDG_CONFIG_HOME/com.zelvane.desktop"
models="$XDG_DATA_HOME/com.zelvane.desktop/models"
voices="$config_dir/tts-voices"

# shellcheck source=../invoke_checks.sh
source "$(dirname "$0")/../invoke_checks.sh"

# --- machine checks ---------------------------------------------------------
printf '#!/bin/sh\nprintf "NVIDIA RTX 4080, 16376\\n"\n' > "$work/bin/nvidia-smi"
chmod +x "$work/bin/nvidia-smi"
run get_gpu_info
check "get_gpu_info with a card" 0 \
  '{"vendor":"nvidia","name":"NVIDIA RTX 4080","vram_mb":16376,"supports_image_high_tier":true,"supports_i2v":true,"supports_tts_studio":true}'
printf '#!/bin/sh\nexit 9\n' > "$work/bin/nvidia-smi"
run get_gpu_info
check "get_gpu_info when the tool fails" 0 \
  '{"vendor":"unknown","name":"","vram_mb":0,"supports_image_high_tier":false,"supports_i2v":false,"supports_tts_studio":false}'

mkdir -p "$models/kokoro"
touch "$models/kokoro/kokoro.onnx" "$models/kokoro/voices.json"
run --startup get_local_model_status
ids="$(printf '%s' "$last" | python3 -c 'import json,sys; print(" ".join(r["model_id"]+":"+str(r["installed"]) for r in json.load(sys.stdin)))')"
if [ "$rc" = 0 ] && [ "$ids" = "flux_klein_4b:False ace_step_3b:False real_esrgan_x4:False kokoro_82m:True sd_runtime:False python_runtime:False llama_runtime:False" ]; then
  ok "get_local_model_status without a card"
else
  fail "get_local_model_status: exit $rc, $last"
fi
run --no-state get_local_model_status
check "get_local_model_status needs the state" 1 \
  'state not managed for field `state` on command `get_local_model_status`. You must call `.manage()` before using this command'

# --- saved voices -------------------------------------------------------------
run --startup list_saved_tts_voices
check "no voices yet" 0 '[]'
[ -e "$voices" ] && fail "listing created the voices folder"
payload '{"name":"  Anna  ","engine":"kokoro","audioBase64":"UklGRg==","filename":"Take1.WAV","transcript":" Hello. "}'
run --startup save_tts_voice "$work/payload.json"
id="$(printf '%s' "$last" | python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])' 2>/dev/null)"
created="${id#voice_}"
sample="$voices/$id.wav"
check "save_tts_voice" 0 "{\"id\":\"$id\",\"name\":\"Anna\",\"engine\":\"kokoro\",\"audio_path\":\"$sample\",\"transcript\":\"Hello.\",\"created_at\":\"$created\"}"
printf '[\n  {\n    "id": "%s",\n    "name": "Anna",\n    "engine": "kokoro",\n    "audio_path": "%s",\n    "transcript": "Hello.",\n    "created_at": "%s"\n  }\n]' \
  "$id" "$sample" "$created" > "$work/want-index"
if cmp -s "$work/want-index" "$voices/voices.json"; then ok "voices.json byte for byte"; else fail "voices.json differs"; cat "$voices/voices.json"; fi
[ "$(cat "$sample")" = "RIFF" ] || fail "the sample holds the decoded bytes"
run --startup list_saved_tts_voices
check "the listing shows the voice" 0 "[{\"id\":\"$id\",\"name\":\"Anna\",\"engine\":\"kokoro\",\"audio_path\":\"$sample\",\"transcript\":\"Hello.\",\"created_at\":\"$created\"}]"

payload '{"name":"Bert","engine":"Kokoro","audioBase64":"UklGRg==","filename":"a.wav","transcript":"t"}'
run --startup save_tts_voice "$work/payload.json"
check "an unknown engine" 1 'Unknown narration engine "Kokoro".'
payload '{"name":"Bert","engine":"kokoro","audioBase64":"UklG Rg==","filename":"a.wav","transcript":"t"}'
run --startup save_tts_voice "$work/payload.json"
check "a blank inside the sample" 1 'Could not read the voice sample: Invalid symbol 32, offset 4.'
payload '{"name":"Bert","engine":"kokoro","filename":"a.wav","transcript":"t"}'
run --startup save_tts_voice "$work/payload.json"
check "a missing argument" 1 'invalid args `audioBase64` for command `save_tts_voice`: command save_tts_voice missing required key audioBase64'

# A hand-edited entry naming a file outside the folder loses its entry, not the file.
printf 'keep' > "$work/precious.wav"
python3 - "$voices/voices.json" "$work/precious.wav" <<'PY'
import json, sys
path, outside = sys.argv[1], sys.argv[2]
voices = json.load(open(path))
voices.append(dict(voices[0], name="Outside", audio_path=outside))
open(path, "w").write(json.dumps(voices, indent=2))
PY
payload "{\"id\":\"$id\"}"
run --startup delete_tts_voice "$work/payload.json"
check "delete_tts_voice" 0 'null'
[ -e "$sample" ] && fail "the sample inside the folder is deleted"
[ "$(cat "$work/precious.wav")" = "keep" ] || fail "a file outside the folder stays"
[ "$(cat "$voices/voices.json")" = "[]" ] || fail "both entries are gone: $(cat "$voices/voices.json")"

# A damaged index is listed as empty without a word, and set aside by the next save.
printf '[{"id": ' > "$voices/voices.json"
run --startup list_saved_tts_voices
check "a damaged index lists as empty" 0 '[]'
grep -q 'voices index' "$work/err" && fail "the listing says nothing about it"
payload '{"name":"Cleo","engine":"qwen3_tts","audioBase64":"UklGRg==","filename":"c.flac","transcript":"t"}'
run --startup save_tts_voice "$work/payload.json"
[ "$rc" = 0 ] || fail "save over a damaged index: $last"
if [ "$(cat "$voices/voices.json.bak")" = '[{"id": ' ] && grep -q "does not read as the voices index; moved it to $voices/voices.json.bak" "$work/err"; then
  ok "a damaged index is set aside as voices.json.bak"
else
  fail "voices.json.bak: $(cat "$voices/voices.json.bak" 2>&1), stderr: $(cat "$work/err")"
fi

# --- the two servers from a fake runtime --------------------------------------
mkdir -p "$models/gemma-4-e2b-gguf" "$models/gemma-4-e2b-it-unsloth-8bit" "$models/python-runtime/bin" "$work/rec"
touch "$models/gemma-4-e2b-gguf/"{gemma-4-E2B-it-UD-Q4_K_XL.gguf,mmproj-F16.gguf,gemma-v11-lora.gguf}
touch "$models/gemma-4-e2b-it-unsloth-8bit/"{tokenizer.json,tokenizer_config.json}
# The fake server marks what it did: NAME.up once its lines are written, or
# in exit mode NAME.gone (by a helper) once it has ended. zelvane-dev's
# --pause-until holds the launch check until those marks exist, so the check
# judges what the server did, not how fast a busy machine ran it.
cat > "$models/python-runtime/bin/python3" <<SH
#!/bin/sh
rec='$work/rec'
name=\$(basename "\$1" .py)
printf '%s\n' "\$@" > "\$rec/\$name.argv"
echo \$\$ > "\$rec/\$name.pid"
if [ "\$(cat "\$rec/mode" 2>/dev/null)" = exit ]; then
  me=\$\$
  (while state=\$(sed 's/.*) \\(.\\).*/\\1/' /proc/\$me/stat 2>/dev/null) && [ "\$state" != Z ]; do sleep 0.01; done
   : > "\$rec/\$name.gone") </dev/null >/dev/null 2>&1 &
  printf 'early\r\n' >&2
  exit 1
fi
sleep 300 &
echo \$! > "\$rec/\$name.grandchild"
printf 'ready\r\n' >&2
echo "listening on \$3"
: > "\$rec/\$name.up"
exec sleep 300
SH
chmod +x "$models/python-runtime/bin/python3"
mkdir -p "$config_dir"
printf '{"api_keys":{},"local_tts_enabled":true,"local_image_gen_enabled":false}' > "$config_dir/config.json"

run --startup --sidecars --pause-until "$work/rec/inference_server.up" --pause-until "$work/rec/media_server.up" get_gpu_info
for f in inference_server.pid inference_server.grandchild media_server.pid media_server.grandchild; do
  [ -f "$work/rec/$f" ] && pids_to_check+=("$(cat "$work/rec/$f")")
done
[ "$rc" = 0 ] || fail "--sidecars: exit $rc: $last"
[ "${#pids_to_check[@]}" = 4 ] || fail "both servers and their children started (${#pids_to_check[@]} of 4 pids)"
shutdown="$(grep 'Shutting down' "$work/out" | tr '\n' '|')"
if [ "$shutdown" = "[quorval] Shutting down inference server...|[quorval] Shutting down media server...|" ]; then
  ok "--sidecars: the shutdown lines in slot order"
else
  fail "--sidecars shutdown lines: $shutdown"
fi
if grep -q '^\[inference\] listening on 8342$\|^\[inference\] listening on [0-9]*$' "$work/out" && grep -q '^\[media\] listening on [0-9]*$' "$work/out" &&
   grep -qx '\[inference\] ready' "$work/err" && grep -qx '\[media\] ready' "$work/err"; then
  ok "--sidecars: both servers' lines forwarded with their prefixes"
else
  fail "--sidecars: forwarded lines"; cat "$work/out" "$work/err"
fi
[ "$last" = '{"vendor":"unknown","name":"","vram_mb":0,"supports_image_high_tier":false,"supports_i2v":false,"supports_tts_studio":false}' ] ||
  fail "--sidecars: the answer is the last line (got $last)"
grep -q "^\[quorval\] Starting Python server: $models/python-runtime/bin/python3 .*/inference_server.py --port [0-9]* --host 127.0.0.1 --model-dir $models --adapter $models/tessary_workflow_lfm2/adapters --vision-adapter $models/tessary_vision_vl_lfm2/adapters$" "$work/out" ||
  fail "--sidecars: the start line"
sed -n 2,3p "$work/rec/inference_server.argv" | tr '\n' ' ' | grep -q '^--port [0-9]* $' || fail "--sidecars: the port argument"
left=0
for p in "${pids_to_check[@]}"; do
  # A zombie waiting for a reaper that is not ours counts as gone.
  state="$(sed 's/.*) \(.\).*/\1/' "/proc/$p/stat" 2>/dev/null)"
  if [ -n "$state" ] && [ "$state" != Z ]; then left=$((left + 1)); echo "     left: $p $(cat /proc/$p/cmdline | tr '\0' ' ')"; fi
done
if [ "$left" = 0 ]; then ok "--sidecars: no process of either group is left"; else fail "--sidecars: $left processes left"; fi

echo exit > "$work/rec/mode"
run --startup --sidecars --pause-until "$work/rec/inference_server.gone" get_gpu_info
if grep -q '^\[quorval\] Failed to start inference server: Python server exited immediately: exit code: 1$' "$work/err" &&
   ! grep -q '\[inference\] early' "$work/err" && [ "$(grep -c 'Shutting down' "$work/out")" = 1 ] &&
   grep -q 'Shutting down media server' "$work/out"; then
  ok "--sidecars: a server that exits at once is reported and its output not shown"
else
  fail "--sidecars with an exiting runtime"; cat "$work/out" "$work/err"
fi

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
