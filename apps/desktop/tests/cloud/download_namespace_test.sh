#!/usr/bin/env bash
# download_media end to end with the real resolver and connection: inside a
# user and network namespace of its own (unshare -rn), the documentation
# address 203.0.113.5 sits on the namespace's loopback device, so a public
# address reaches a stand-in without any traffic leaving the machine. Exits 77
# (skipped) where namespaces or the address cannot be had.
set -u
dev="$1"
stand_in_program="$2"
here="$(cd "$(dirname "$0")" && pwd)"
if [ "${ZELVANE_IN_NAMESPACE:-}" != 1 ]; then
  if ! unshare -rn true 2>/dev/null; then
    echo "skipped: user and network namespaces are not available here"
    exit 77
  fi
  exec env ZELVANE_IN_NAMESPACE=1 unshare -rn bash "$0" "$@"
fi

if ! ip link set lo up 2>/dev/null || ! ip addr add 203.0.113.5/32 dev lo 2>/dev/null; then
  echo "skipped: cannot put 203.0.113.5 on the namespace's loopback"
  exit 77
fi
work="$(mktemp -d)"
"$stand_in_program" services "$work/port" "$work/requests.log" 203.0.113.5 8080 &
stand_in=$!
trap 'kill "$stand_in" 2>/dev/null; wait "$stand_in" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 200); do [ -f "$work/port" ] && break; sleep 0.05; done
if [ ! -f "$work/port" ]; then echo "FAIL the stand-in did not start"; exit 1; fi
export XDG_CACHE_HOME="$work/cache"
folder="$XDG_CACHE_HOME/com.zelvane.desktop/tmp/quorval-agent"

failures=0
invoke() {
  printf '{"url":"%s"}' "$1" > "$work/payload.json"
  "$dev" invoke --no-state download_media "$work/payload.json" 2> /dev/null | tail -n 1
}

answer="$(invoke http://203.0.113.5:8080/media/clip.mp4)"
path="${answer#\"}"
path="${path%\"}"
case "$path" in
  "$folder"/download_*.mp4) ;;
  *) echo "FAIL download answer: $answer"; failures=$((failures + 1)) ;;
esac
if [ "$(cat "$path" 2>/dev/null)" != "stand-in movie bytes" ]; then
  echo "FAIL downloaded bytes"; failures=$((failures + 1))
fi
if [ "$(stat -c %a "$path" 2>/dev/null)" != 600 ]; then echo "FAIL file mode"; failures=$((failures + 1)); fi

# A public address that redirects back to this machine.
answer="$(invoke http://203.0.113.5:8080/media/redirect-local)"
if [ "$answer" != "Download request failed: redirect to a local network address is not allowed" ]; then
  echo "FAIL redirect to loopback: $answer"; failures=$((failures + 1))
fi
if grep -q " /x " "$work/requests.log"; then echo "FAIL the redirect target was requested"; failures=$((failures + 1)); fi
if [ "$(ls "$folder" | wc -l)" != 1 ]; then echo "FAIL files left: $(ls "$folder")"; failures=$((failures + 1)); fi

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "download in a namespace: all cases passed"
