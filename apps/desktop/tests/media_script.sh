# Sourced by the invoke tests that make media with ffmpeg. Skips the test
# without ffmpeg and ffprobe; gives `fail` (counts in $failures) and `finish`
# (reports and exits); makes a temporary folder $tmp, removed at exit, HOME and
# the XDG folders; takes ffmpeg from PATH.
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "ok"
  exit 0
}

if ! command -v ffmpeg >/dev/null || ! command -v ffprobe >/dev/null; then
  echo "SKIP: ffmpeg and ffprobe are needed"
  exit 0
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache"
unset FFMPEG_PATH
