#!/usr/bin/env bash
# The local AI clients through zelvane-dev invoke --startup, against the two
# stand-in servers (apps/desktop/python) on the canonical ports 127.0.0.1:8342
# and :8344, which the start-up keeps because they answer /health. Skipped
# (exit 77) when either port is taken on this machine.
#   invoke_local_clients_test.sh ZELVANE_DEV PYTHON_DIR
set -u
dev="$1"
scripts="$2"
work="$(mktemp -d)"
servers=()
stop_servers() { for p in "${servers[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; servers=(); }
trap 'stop_servers; rm -rf "$work"' EXIT

port_free() {
  python3 -c 'import socket,sys; s=socket.socket(); s.bind(("127.0.0.1", int(sys.argv[1])))' "$1" 2>/dev/null
}
for port in 8342 8344; do
  if ! port_free "$port"; then echo "skipped: 127.0.0.1:$port is taken"; exit 77; fi
done

# The interpreter itself, not a wrapper that would outlive a kill.
python="$(python3 -c 'import sys; print(sys.executable)')"
# A bare connection, closed by us: no HTTP exchange whose server-side close
# would hold the port in TIME_WAIT for the start-up's own check.
listening() { python3 -c 'import socket,sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()' "$1" 2>/dev/null; }
start_server() {  # SCRIPT PORT
  "$python" "$scripts/$1" --port "$2" --host 127.0.0.1 > "$work/$1.log" 2>&1 &
  servers+=($!)
  for _ in $(seq 100); do listening "$2" && return 0; sleep 0.1; done
  echo "FAIL $1 did not answer on $2"; cat "$work/$1.log"; exit 1
}

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
unset MODEL_DISTRIBUTION_API http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy
mkdir -p "$HOME" "$work/bin"
# A card rated for every tier.
printf '#!/bin/sh\nprintf "NVIDIA RTX 4090, 24564\\n"\n' > "$work/bin/nvidia-smi"
chmod +x "$work/bin/nvidia-smi"
export PATH="$work/bin:$PATH"
config_dir="$XDG_CONFIG_HOME/com.zelvane.desktop"
models="$XDG_DATA_HOME/com.zelvane.desktop/models"
mkdir -p "$config_dir"
printf '{"api_keys":{},"local_tts_enabled":true,"local_image_gen_enabled":true,"default_tts_provider":"local"}' \
  > "$config_dir/config.json"
seed() { mkdir -p "$(dirname "$1")" && : > "$1"; }
for f in gemma-4-e2b-gguf/{gemma-4-E2B-it-UD-Q4_K_XL.gguf,mmproj-F16.gguf,gemma-v11-lora.gguf} \
  gemma-4-e2b-it-unsloth-8bit/{tokenizer.json,tokenizer_config.json} llama-runtime/llama-server \
  kokoro/{kokoro.onnx,voices.json} flux-klein-gguf/{flux-2-klein-4b-Q4_0.gguf,qwen_3_4b_Q4_0.gguf,flux2_ae.safetensors} \
  ace-step/{acestep-5Hz-lm-1.gguf,acestep-v15-1.gguf,Qwen3-Embedding-1.gguf,vae-1.gguf} real-esrgan/RealESRGAN_x4plus.pth \
  minimax-h3/{minimax_h3_fl2va-Q4_K_M.gguf,qwen3vl_32b_minimax_h3-Q4_K_M.gguf,minimax_h3_video_vae_fp16.safetensors} \
  minimax-h3/minimax_h3_audio_vae_fp32.safetensors sd-runtime/sd-cli; do
  seed "$models/$f"
done
# The media the servers read lie in a project's media folder, as the page's do.
media_dir="$XDG_DATA_HOME/com.zelvane.desktop/projects/p1/media"
mkdir -p "$media_dir" "$HOME"
python3 -c 'import wave,sys; w=wave.open(sys.argv[1],"wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000); w.writeframes(b"\0\0"*800); w.close()' "$media_dir/speech.wav"
cp "$scripts/media_server.py" "$media_dir/still.png"
cp "$scripts/media_server.py" "$HOME/private.png"

failures=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
ok() { echo "ok   $1"; }
# run NAME PAYLOAD: the answer (the last line of standard output) in $last, the exit code in $rc.
run() {
  printf '%s' "$2" > "$work/payload.json"
  "$dev" invoke --startup "$1" "$work/payload.json" > "$work/out" 2> "$work/err"
  rc=$?
  last="$(tail -n 1 "$work/out")"
}
# check NAME WANT_RC WANT_ANSWER COMMAND PAYLOAD
check() {
  run "$4" "$5"
  if [ "$rc" != "$2" ] || [ "$last" != "$3" ]; then
    fail "$1: exit $rc, answer: $last"
    echo "     wanted exit $2, answer: $3"
    sed 's/^/     err: /' "$work/err" | head -5
  else
    ok "$1"
  fi
}
# media NAME CONTENT_TYPE MAGIC COMMAND PAYLOAD: a MediaPayload whose first 16 bytes hold MAGIC
media() {
  run "$4" "$5"
  local got
  got="$(printf '%s' "$last" | python3 -c 'import base64,json,sys; v=json.load(sys.stdin); print(v["content_type"], sys.argv[1].encode() in base64.b64decode(v["data"])[:16])' "$3" 2>/dev/null)"
  if [ "$rc" = 0 ] && [ "$got" = "$2 True" ]; then ok "$1"; else fail "$1: exit $rc, $got, answer: ${last:0:200}"; fi
}

# Nothing on 8342 yet: the script request fails at once and starts nothing.
check "generate_script with nothing on 8342" 1 \
  "Failed to reach inference server: error sending request for url (http://127.0.0.1:8342/generate-script)" \
  generate_script '{"payload":{"topic":"cats","tone":"calm","duration":"60 seconds"}}'

start_server inference_server.py 8342
start_server media_server.py 8344

check "get_local_services" 0 '{"inference_port":8342,"media_port":8344,"model_distribution_api":"https://models.zelvane.app"}' \
  get_local_services '{}'
run get_image_gen_capability '{}'
if [ "$rc" = 0 ] && printf '%s' "$last" | grep -q '^{"total_ram_mb":[0-9]*,"min_ram_mb":8000,"local_available":\(true\|false\),"models_installed":true,"max_scene_width":1280,"gpu":{"vendor":"nvidia","name":"NVIDIA RTX 4090","vram_mb":24564,"supports_image_high_tier":true,"supports_i2v":true,"supports_tts_studio":true}}$'; then
  ok "get_image_gen_capability"
else
  fail "get_image_gen_capability: $last"
fi
check "check_server_health" 0 \
  '{"status":"ok","text_model_loaded":true,"vision_model_loaded":true,"model_dir":null,"text_model_ever_loaded":true}' \
  check_server_health '{}'
check "get_server_status" 0 \
  "{\"running\":true,\"ready\":true,\"port\":8342,\"media_port\":8344,\"models_installed\":true,\"adapters_installed\":false,\"text_model_cached\":true,\"model_dir\":\"$models\",\"text_model_loaded\":true}" \
  get_server_status '{}'
check "start_inference_server finds it answering" 0 'true' start_inference_server '{}'
check "chat" 0 '{"response":"(1 earlier turns) You said: hi"}' chat \
  '{"payload":{"message":"hi","history":[{"role":"user","content":"hello"}],"context":{"scene":1}}}'
check "generate_script" 0 '{"script":"A calm script about cats, 60 seconds long.","source":"local"}' generate_script \
  '{"payload":{"topic":"cats","tone":"calm","duration":"60 seconds"}}'
check "generate_script reworks" 0 '{"script":"Old. Revised: shorter","source":"local"}' generate_script \
  '{"payload":{"topic":"cats","tone":"calm","duration":"60 seconds","revision":"shorter","previous_script":"Old."}}'
run embed '{"payload":{"texts":["a","b"]}}'
want="$(python3 - <<'PY'
import hashlib, struct
def f32(x):
    v = struct.unpack("f", struct.pack("f", x))[0]
    for digits in range(1, 18):
        text = "%.*g" % (digits, v)
        if struct.unpack("f", struct.pack("f", float(text)))[0] == v:
            break
    if "e" not in text and "." not in text:
        text += ".0"
    return text
rows = []
for t in ("a", "b"):
    d = hashlib.sha256(("query:" + t).encode()).digest()[:8]
    rows.append("[" + ",".join(f32(round((b - 127.5) / 127.5, 6)) for b in d) + "]")
print('{"embeddings":[' + ",".join(rows) + '],"dim":8}')
PY
)"
if [ "$rc" = 0 ] && [ "$last" = "$want" ]; then ok "embed"; else fail "embed: $last (wanted $want)"; fi
check "analyze" 0 '{"descriptions":[{"index":0,"text":"Image 1: describe"},{"index":1,"text":"Image 2: describe"}]}' \
  analyze '{"payload":{"images":["a","b"],"prompt":"describe","max_tokens":64}}'
check "transcribe_audio" 0 \
  '{"text":"Hello world","segments":[{"text":"Hello world","start":0.0,"end":1.0,"words":[{"text":"Hello","start":0.0,"end":0.5},{"text":"world","start":0.5,"end":1.0}]}],"language":"en","source":"local"}' \
  transcribe_audio "{\"audioPath\":\"$media_dir/speech.wav\",\"wordTimestamps\":true}"
check "transcribe_audio of a missing file" 1 'Invalid media path /no/such.wav: No such file or directory' \
  transcribe_audio '{"audioPath":"/no/such.wav"}'
check "list_tts_engines" 0 \
  '[{"engine":"kokoro","label":"Fast narration voice","available":true,"reason":"","voices":["af_heart",{"gender":"male","id":"am_adam"}],"supports_voice_cloning":false,"supports_voice_design":false},{"engine":"qwen3_tts","label":"Narration voice","available":false,"reason":"Not installed","voices":[],"supports_voice_cloning":true,"supports_voice_design":true},{"engine":"fish_s2_pro","label":"Studio narration voice","available":false,"reason":"Needs a GPU with 12 GB","voices":[],"supports_voice_cloning":true,"supports_voice_design":false}]' \
  list_tts_engines '{}'
run generate_tts_segments '{"lines":[" One. ","","Two."],"gapSeconds":0.5}'
got="$(printf '%s' "$last" | python3 -c 'import json,sys; v=json.load(sys.stdin); print(list(v), v["segments"], v["engine"], v["duration_seconds"])' 2>/dev/null)"
if [ "$rc" = 0 ] && [ "$got" = "['data', 'content_type', 'duration_seconds', 'segments', 'engine'] [{'text': 'One.', 'start': 0.0, 'end': 0.7}, {'text': 'Two.', 'start': 1.2, 'end': 1.9}] kokoro 1.9" ]; then
  ok "generate_tts_segments"
else
  fail "generate_tts_segments: $got ${last:0:200}"
fi
media "generate_tts (the local provider)" audio/wav RIFF generate_tts '{"text":"Hi","voiceInstruction":"","durationSeconds":1}'
media "generate_image" image/jpeg JFIF generate_image '{"prompt":"a cat","width":512,"height":512}'
media "generate_image from a character" image/jpeg JFIF generate_image \
  '{"prompt":"a cat","characterImageBase64":"QUJD","width":100,"height":5000,"anchorStrength":0.5}'
media "generate_music_local" audio/wav RIFF generate_music_local '{"prompt":"rain","durationSeconds":2}'
media "generate_canvas_animate" video/mp4 ftyp generate_canvas_animate \
  '{"preset":"pop","width":640,"height":360,"durationSeconds":2,"layers":[{"kind":"text"}]}'
if [ "$(free -m | awk '/^Mem:/ {print $2}')" -ge 32000 ]; then
  media "generate_video_local" video/mp4 ftyp generate_video_local '{"prompt":"waves","durationSeconds":3}'
else
  check "generate_video_local on a machine under its memory floor" 1 \
    "Video generation needs NVIDIA GPU with 12 GB+ VRAM, 32 GB memory. This device doesn't meet that, so it isn't offered here." \
    generate_video_local '{"prompt":"waves","durationSeconds":3}'
fi
check "upscale_local" 0 "\"$media_dir/still_x2.png\"" upscale_local "{\"inputPath\":\"$media_dir/still.png\",\"scale\":2,\"kind\":\"Image\"}"
[ -f "$media_dir/still_x2.png" ] || fail "the upscaled copy exists"
check "upscale_local of a file in the home folder" 1 "Media path is outside the project media and agent folders: $HOME/private.png" \
  upscale_local "{\"inputPath\":\"$HOME/private.png\",\"scale\":2,\"kind\":\"Image\"}"
[ ! -e "$HOME/private_x2.png" ] || fail "no copy beside a file of the home folder"

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
