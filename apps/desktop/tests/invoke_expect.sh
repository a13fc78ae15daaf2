# Sourced by the invoke tests. `expect_named EXIT LAST_LINE COMMAND PAYLOAD`
# writes PAYLOAD to a file, runs `$dev invoke [--no-state] COMMAND FILE` both
# ways (the assistant's commands take no state) and counts a failure in
# $failures when the exit code or the last line of standard output differs;
# `expect EXIT LAST_LINE PAYLOAD` does the same for $command.
# Needs: dev (the zelvane-dev binary), work (a temporary folder).
failures=0

expect_named() {
  local want_rc="$1" want_line="$2" name="$3" payload="$4"
  printf '%s' "$payload" > "$work/payload.json"
  local out rc option
  for option in "" --no-state; do
    out="$("$dev" invoke $option "$name" "$work/payload.json")"
    rc=$?
    local last="${out##*$'\n'}"
    if [ "$rc" != "$want_rc" ] || [ "$last" != "$want_line" ]; then
      echo "FAIL invoke $option $name $payload: exit $rc, last line: $last (want exit $want_rc, $want_line)"
      failures=$((failures + 1))
    fi
  done
}

expect() { expect_named "$1" "$2" "$command" "$3"; }
