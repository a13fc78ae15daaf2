#!/usr/bin/env bash
# Runs `zelvane --smoke-test` under xvfb-run in a fresh home and checks that the
# page reported both calls through the command channel and the event that a
# command sent to it.
set -euo pipefail
zelvane="$1"
home="$(mktemp -d)"
# The web engine's helper processes may still be writing their shader cache
# into the home for a moment after the program has exited.
cleanup() {
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$home" 2>/dev/null && return 0
    sleep 0.5
  done
  return 0
}
trap cleanup EXIT
if ! command -v xvfb-run >/dev/null; then
  echo "xvfb-run is missing (scripts/install-deps installs it)" >&2
  exit 1
fi
# Under the sanitizer build, GTK, fontconfig and the web engine keep allocations
# alive until the process ends by design; only leak detection is turned off.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
out="$home/out.txt"
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  xvfb-run -a "$zelvane" --smoke-test >"$out" 2>"$home/err.txt" || {
    status=$?
    echo "zelvane --smoke-test exited $status" >&2
    cat "$out" "$home/err.txt" >&2
    exit 1
  }
cat "$out"
lines=$(grep -c '^smoke: ' "$out" || true)
if [ "$lines" -ne 3 ]; then
  echo "expected three smoke lines, got $lines" >&2
  cat "$home/err.txt" >&2
  exit 1
fi
first=$(grep '^smoke: ' "$out" | sed -n 1p)
second=$(grep '^smoke: ' "$out" | sed -n 2p)
third=$(grep '^smoke: ' "$out" | sed -n 3p)
# No clip on the timeline: the preflight must refuse "split_clip".
case "$first" in
  'smoke: resolved {'*'"ok":false'*) ;;
  *) echo "unexpected first line: $first" >&2; exit 1 ;;
esac
case "$second" in
  'smoke: resolved '*|'smoke: rejected '*) ;;
  *) echo "unexpected second line: $second" >&2; exit 1 ;;
esac
# The proxy job of a file that is not media reports its failure as an event.
case "$third" in
  'smoke: event proxy:error {"jobId":"proxy-'*'"error":"proxy probe failed: '*) ;;
  *) echo "no event reached the page: $third" >&2; exit 1 ;;
esac
# A refusal by the channel's sender check would mean the page's own origin was not recognised.
if grep -q 'not allowed by ACL' "$out"; then
  echo "the page's own calls were refused by the sender check" >&2
  exit 1
fi
echo "smoke test passed"
