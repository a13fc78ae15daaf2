#!/usr/bin/env bash
# Runs `zelvane` where no window can be built (no display at all) and checks
# that it stops with "error while building Zelvane", the cause and status 101.
set -euo pipefail
zelvane="$1"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_CACHE_HOME="$home/cache" "$zelvane" >"$home/out.txt" 2>"$home/err.txt" || status=$?
cat "$home/out.txt" "$home/err.txt"
if [ "$status" -ne 101 ]; then
  echo "expected exit status 101, got $status" >&2
  exit 1
fi
if ! grep -q '^error while building Zelvane: no display to open the window on' "$home/err.txt"; then
  echo "no \"error while building Zelvane\" line with its cause" >&2
  exit 1
fi
# The setup hook never ran: nothing was written.
if [ -e "$home/config" ] || [ -e "$home/data" ]; then
  echo "the failed start wrote files" >&2
  exit 1
fi
echo "build error test passed"
