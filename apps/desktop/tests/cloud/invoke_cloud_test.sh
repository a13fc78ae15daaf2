#!/usr/bin/env bash
# The cloud commands end to end: zelvane-dev invoke --startup with every
# service address set to one stand-in on 127.0.0.1 (zelvane-stand-in services) and
# the keys in config.json. Checks each answer, what the stand-in received, and
# that no key reaches the program's output.
set -u
dev="$1"
stand_in_program="$2"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
"$stand_in_program" services "$work/port" "$work/requests.log" &
stand_in=$!
trap 'kill "$stand_in" 2>/dev/null; wait "$stand_in" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 200); do [ -f "$work/port" ] && break; sleep 0.05; done
if [ ! -f "$work/port" ]; then echo "FAIL the stand-in did not start"; exit 1; fi
base="http://127.0.0.1:$(cat "$work/port")"

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
for name in BACKEND FAL ELEVENLABS INWORLD PEXELS PIXABAY UNSPLASH DDG; do export "ZELVANE_${name}_URL=$base/"; done
config="$XDG_CONFIG_HOME/com.zelvane.desktop/config.json"
mkdir -p "$(dirname "$config")"
# write_config PROVIDER [LOCAL_TTS_ENABLED]
write_config() {
  printf '{"api_keys":{"pexels":"px-key","pixabay":"pb-key","unsplash":"us-key","fai":"fal-key",%s' \
    '"elevenlabs":"el-key","inworld":"iw-key"},' > "$config"
  printf '"local_tts_enabled":%s,"local_image_gen_enabled":false,"default_tts_provider":"%s"}' "${2:-true}" "$1" >> "$config"
}

failures=0
output="$work/output"
# check NAME WANT_RC WANT_LAST_LINE COMMAND PAYLOAD [ENV...]: the last line of
# standard output is the answer.
check() {
  local name="$1" want_rc="$2" want="$3" command="$4" payload="$5"
  shift 5
  printf '%s' "$payload" > "$work/payload.json"
  env "$@" "$dev" invoke --startup "$command" "$work/payload.json" > "$output" 2>> "$work/stderr"
  local rc=$?
  cat "$output" >> "$work/stdout"
  local last
  last="$(tail -n 1 "$output")"
  if [ "$rc" != "$want_rc" ] || [ "$last" != "$want" ]; then
    echo "FAIL $name: exit $rc, answer: $last"
    echo "     wanted exit $want_rc, answer: $want"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}
b64() { printf '%s' "$1" | base64 -w0; }

write_config fal
check "clone voice" 0 '{"kind":"json","data":{"title":"Mine","voice_id":"v-1"}}' generative_dispatch_job \
  '{"jobType":"clone_voice","params":{"token":"sign-in-token","init_audio_url":"https://s/a.wav"}}'
check "music search" 0 '{"kind":"json","data":{"count":1,"query":"rain & sun","tracks":[{"artist":"Unknown","downloadUrl":null,"duration":60,"id":"7","media_type":"audio","name":"Rain","source":"jamendo","url":"https://a/7.mp3"}]}}' \
  generative_dispatch_job '{"jobType":"search_music","params":{"token":"sign-in-token","q":"rain & sun","limit":3}}'
check "narration by fal" 0 "{\"data\":\"$(b64 RIFF-fal-wav)\",\"content_type\":\"audio/wav\"}" generate_tts \
  '{"text":"Hello","voiceInstruction":"calm","durationSeconds":7.3}'
write_config elevenlabs
check "narration by ElevenLabs" 0 "{\"data\":\"$(b64 ID3-elevenlabs)\",\"content_type\":\"audio/mpeg\"}" generate_tts \
  '{"text":"Hello","voiceInstruction":"Shimmer","durationSeconds":1}'
write_config " inworld "
check "narration by Inworld" 0 '{"data":"SUQzaW53b3JsZA==","content_type":"audio/mpeg"}' generate_tts \
  '{"text":"Hello","voiceInstruction":"","durationSeconds":1}'
write_config local false
check "local narration switched off" 1 "Local TTS is disabled. Enable it in Settings or choose a cloud TTS provider." generate_tts \
  '{"text":"Hello","voiceInstruction":"","durationSeconds":1}'
write_config fal
check "pexels videos" 0 '[{"url":"https://v/hd.mp4","thumbnail_url":"https://v/still.jpg","source":"pexels","media_type":"video","duration":7.3,"width":1920,"height":1080}]' \
  fetch_media '{"source":"pexels","query":"city night","count":2,"mediaType":"video"}'
check "pixabay videos" 0 '[{"url":"https://x/m.mp4","thumbnail_url":"https://x/u.jpg","source":"pixabay","media_type":"video","duration":12.0,"width":0,"height":0}]' \
  fetch_media '{"source":"pixabay","query":"sea","count":0,"mediaType":"video"}'
check "unsplash refuses the key" 1 "Unsplash request failed: HTTP status client error (401 Unauthorized) for url ($base/search/photos)" \
  fetch_media '{"source":"unsplash","query":"sea","count":5,"mediaType":"photo"}'
check "web image search" 0 '[{"url":"https://img/big.jpg","thumbnail_url":"https://img/t.jpg","source":"ddg","media_type":"photo","duration":null,"width":1920,"height":1080}]' \
  ddg_search '{"query":"red fox","count":0}'
check "download to this machine refused" 1 "Downloads from local network addresses are not allowed" download_media \
  "{\"url\":\"$base/media/clip.mp4\"}"
check "an address that is not https" 1 "ZELVANE_PEXELS_URL must be an https:// URL" fetch_media \
  '{"source":"pexels","query":"q","count":1,"mediaType":"photo"}' ZELVANE_PEXELS_URL=http://stock.example.com
check "a key check comes first" 1 "flickr API key not configured. Add it in Settings." fetch_media \
  '{"source":"flickr","query":"q","count":1,"mediaType":"photo"}' ZELVANE_PEXELS_URL=http://stock.example.com

# Keys saved through the program: protected on disk, read back by the next run.
check "save a key" 0 null save_api_key '{"service":"pexels","key":"px-new-key"}'
check "keys after a restart" 0 '{"pexels":true,"pixabay":true,"unsplash":true,"fai":true,"elevenlabs":true,"inworld":true}' \
  get_api_keys '{}'
check "providers" 0 '{"fal":false,"local":false}' get_generative_providers '{}'
if grep -q -e px-new-key -e pb-key "$config"; then echo "FAIL config.json holds a key in the clear"; failures=$((failures + 1)); fi
if ! grep -qF "[quorval] Saved API key for: pexels" "$work/stdout"; then echo "FAIL no saved line"; failures=$((failures + 1)); fi

# A production job across runs: started, updated, polled.
printf '%s' '{"projectId":"p1","style":"s","payload":{"k":1}}' > "$work/payload.json"
started="$("$dev" invoke --startup start_production "$work/payload.json" 2>> "$work/stderr" | tail -n 1)"
job="$(printf '%s' "$started" | sed -n 's/^{"job_id":"\(prod-p1-[0-9]*\)","stage":"setup","progress":0.05,"error":null}$/\1/p')"
if [ -z "$job" ]; then echo "FAIL start_production: $started"; failures=$((failures + 1)); fi
check "update a production" 0 null update_production_status "{\"jobId\":\"$job\",\"stage\":\"render\",\"progress\":0.3}"
check "poll a production" 0 "{\"job_id\":\"$job\",\"stage\":\"render\",\"progress\":0.3,\"error\":null}" poll_production \
  "{\"jobId\":\"$job\"}"

# What the stand-in received.
expect_request() {
  if ! grep -qF -- "$2" "$work/requests.log"; then
    echo "FAIL request $1: no line with: $2"
    failures=$((failures + 1))
  fi
}
expect_request "voice clone" 'POST /api/generation/voice/clone Authorization=Bearer sign-in-token X-Client=desktop {"consent":true,"init_audio_url":"https://s/a.wav","title":"Cloned Voice"}'
expect_request "music search" 'GET /api/music/search?q=rain%20%26%20sun&limit=3 Authorization=Bearer sign-in-token X-Client=desktop'
expect_request "fal" 'POST /tts Authorization=Key fal-key {"duration_seconds":7.300000190734863,"text":"Hello","voice_instruction":"calm"}'
expect_request "ElevenLabs" 'POST /v1/text-to-speech/MF3mGyEYCl7XYWbV9V6O xi-api-key=el-key {"model_id":"eleven_multilingual_v2","text":"Hello"}'
expect_request "Inworld" 'POST /tts/v1/voice Authorization=Basic iw-key {"audioConfig":{"audioEncoding":"MP3","sampleRateHertz":48000},"modelId":"inworld-tts-1.5-mini","text":"Hello","voiceId":"Ashley"}'
expect_request "pexels" 'GET /videos/search?query=city+night&per_page=2 Authorization=px-key'
expect_request "pixabay" 'GET /api/videos?key=pb-key&q=sea&per_page=0'
expect_request "unsplash" 'GET /search/photos?query=sea&per_page=5 Authorization=Client-ID us-key'
expect_request "ddg page" 'GET /?q=red%20fox&iax=images&ia=images'
expect_request "ddg images" "GET /i.js?q=red%20fox&vqd=4-2937_ab&f=size%3ALarge&p=1&o=json&l=us-en Referer=$base/"
if grep -q "/media/clip.mp4" "$work/requests.log"; then echo "FAIL the refused download was sent"; failures=$((failures + 1)); fi
if grep -q "q=q" "$work/requests.log"; then echo "FAIL a refused search was sent"; failures=$((failures + 1)); fi
for secret in px-key px-new-key pb-key us-key fal-key el-key iw-key sign-in-token; do
  if grep -q -- "$secret" "$work/stdout" "$work/stderr"; then
    echo "FAIL the output shows $secret"; failures=$((failures + 1))
  fi
done

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "cloud commands: all cases passed"
