#!/usr/bin/env bash
# The three download commands through zelvane-dev invoke --startup --events,
# against zelvane-stand-in models on 127.0.0.1: the answers, the events in
# order, the console lines before the answer, and what lands on disk.
set -u
dev="$1"
stand_in_program="$2"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
mkdir -p "$work/root/files" "$work/root/hf" "$work/src"
"$stand_in_program" models "$work/port" "$work/root" &
stand_in=$!
trap 'kill "$stand_in" 2>/dev/null; wait "$stand_in" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 200); do [ -f "$work/port" ] && break; sleep 0.05; done
[ -f "$work/port" ] || { echo "FAIL the stand-in did not start"; exit 1; }
base="http://127.0.0.1:$(cat "$work/port")"

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
export MODEL_DISTRIBUTION_API="$base" ZELVANE_MODEL_HOST_URL="$base/hf" PATH="/usr/bin:/bin"
models="$XDG_DATA_HOME/com.zelvane.desktop/models"
mkdir -p "$HOME"

failures=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
ok() { echo "ok   $1"; }
# run COMMAND [PAYLOAD]: standard output in $work/out, the events in $work/events.
run() {
  local command="$1"
  shift
  if [ $# -gt 0 ]; then printf '%s' "$1" > "$work/payload.json"; set -- "$work/payload.json"; fi
  "$dev" invoke --startup --events "$work/events" "$command" "$@" > "$work/out" 2> "$work/err"
  rc=$?
  last="$(tail -n 1 "$work/out")"
}

# An unknown id: the catalogue's text, no event, no folder.
run download_local_model '{"modelId":"flux_klein_9b"}'
if [ "$rc" = 1 ] && [ "$last" = 'Unknown or unavailable local model "flux_klein_9b". Available on this machine: flux_klein_4b, ace_step_3b, real_esrgan_x4, kokoro_82m, sd_runtime, python_runtime, llama_runtime.' ] &&
   [ ! -s "$work/events" ] && [ ! -e "$models/flux-klein-9b-gguf" ]; then
  ok "an unknown model"
else
  fail "an unknown model: exit $rc, $last"
fi

# The fast voice from a signed, pinned archive.
printf 'w' > "$work/src/kokoro.onnx"
printf '{}' > "$work/src/voices.json"
tar --zstd -cf "$work/root/files/kokoro-82m-onnx-v1.tar.zst" -C "$work/src" kokoro.onnx voices.json
run download_local_model '{"modelId":"kokoro_82m"}'
events="$(python3 -c 'import json,sys; print(" ".join(str(json.loads(l)["payload"]["percent"]) for l in open(sys.argv[1])))' "$work/events")"
if [ "$rc" = 0 ] && [ "$last" = '"Fast narration voice installed"' ] && [ "${events%% *}" = 0 ] && [ "${events##* }" = 100 ] &&
   grep -q '^\[quorval\] Downloading Fast narration voice (kokoro-82m-onnx-v1.tar.zst)$' "$work/out" &&
   [ "$(head -n 1 "$work/out" | grep -c '^\[quorval\]')" = 1 ] && [ -f "$models/kokoro/kokoro.onnx" ] &&
   [ ! -e "$models/kokoro-82m-onnx-v1.tar.zst" ]; then
  ok "download_local_model (events: $events)"
else
  fail "download_local_model: exit $rc, $last, events $events"; cat "$work/out" "$work/err"
fi

# The image model from the public host, each value mirrored for its own event.
printf 'diffusion' > "$work/root/hf/flux-2-klein-4b-Q4_0.gguf"
printf 'encoder' > "$work/root/hf/Qwen3-4B-Q4_0.gguf"
printf 'vae' > "$work/root/hf/full_encoder_small_decoder.safetensors"
run download_flux_model
order="$(python3 -c '
import json, sys
print(" ".join(json.loads(l)["event"].split(":")[0] for l in open(sys.argv[1])))' "$work/events")"
if [ "$rc" = 0 ] && [ "$last" = '"Image generation installed"' ] && [ "$(cat "$models/flux-klein-gguf/qwen_3_4b_Q4_0.gguf")" = encoder ] &&
   [[ "$order" == "local-model-download flux-download local-model-download flux-download"* ]]; then
  ok "download_flux_model"
else
  fail "download_flux_model: exit $rc, $last, events: $order"; cat "$work/out" "$work/err"
fi

# The whole installation on a machine that has everything but the adapters.
mkdir -p "$models/gemma-4-e2b-gguf" "$models/gemma-4-e2b-it-unsloth-8bit" "$models/python-runtime/bin" "$models/llama-runtime" "$work/adapters/models/tessary_workflow_lfm2/adapters"
touch "$models/gemma-4-e2b-gguf/"{gemma-4-E2B-it-UD-Q4_K_XL.gguf,mmproj-F16.gguf,gemma-v11-lora.gguf}
touch "$models/gemma-4-e2b-it-unsloth-8bit/"{tokenizer.json,tokenizer_config.json} "$models/llama-runtime/llama-server"
printf '#!/bin/sh\nexit 0\n' > "$models/python-runtime/bin/python3"
chmod +x "$models/python-runtime/bin/python3"
printf 'weights' > "$work/adapters/models/tessary_workflow_lfm2/adapters/adapters.safetensors"
tar --zstd -cf "$work/root/files/quorval-models-v1.tar.zst" -C "$work/adapters" models
run download_models
sequence="$(python3 -c '
import json, sys
print(" ".join(json.loads(l)["event"] + "=" + json.dumps(json.loads(l)["payload"]) for l in open(sys.argv[1])))' "$work/events")"
want_start='download:phase="base_models" download:progress=5 download:phase="base_models" download:progress=90 download:phase="python_deps" download:progress=92 download:phase="adapters" download:progress=95'
want_end='download:extracting=null download:complete=null download:phase="complete" download:progress=100'
if [ "$rc" = 0 ] && [ "$last" = '"Models installed successfully"' ] && [[ "$sequence" == "$want_start"* ]] &&
   [[ "$sequence" == *"$want_end" ]] && [ -f "$models/tessary_workflow_lfm2/adapters/adapter_config.json" ] &&
   grep -q "^\[quorval\] Downloading legacy adapters from: $base/files/quorval-models-v1.tar.zst$" "$work/out"; then
  ok "download_models"
else
  fail "download_models: exit $rc, $last"; echo "$sequence"; cat "$work/out" "$work/err"
fi

[ "$failures" = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
