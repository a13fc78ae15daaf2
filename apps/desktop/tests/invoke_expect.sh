# Sourced by the invoke tests: `expect EXIT LAST_LINE PAYLOAD` writes PAYLOAD to
# a file, runs `$dev invoke [--no-state] $command FILE` both ways (the
# assistant's commands take no state) and counts a failure in $failures when
# the exit code or the last line of standard output differs.
# Needs: dev (the zelvane-dev binary), command, work (a temporary folder).
failures=0

expect() {
  local want_rc="$1" want_line="$2" payload="$3"
  printf '%s' "$payload" > "$work/payload.json"
  local out rc option
  for option in "" --no-state; do
    out="$("$dev" invoke $option "$command" "$work/payload.json")"
    rc=$?
    local last="${out##*$'\n'}"
    if [ "$rc" != "$want_rc" ] || [ "$last" != "$want_line" ]; then
      echo "FAIL invoke $option $command $payload: exit $rc, last line: $last (want exit $want_rc, $want_line)"
      failures=$((failures + 1))
    fi
  done
}
