# Sourced by the invoke --startup tests. Needs: dev (the zelvane-dev binary),
# work (a temporary folder). Counts failures in $failures.
failures=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
ok() { echo "ok   $1"; }
# run ARGS...: zelvane-dev invoke's standard output in $work/out, its error in
# $work/err, exit code in $rc, last line of the output in $last.
run() {
  "$dev" invoke "$@" > "$work/out" 2> "$work/err"
  rc=$?
  last="$(tail -n 1 "$work/out")"
}
# check NAME WANT_RC WANT_LAST_LINE
check() {
  if [ "$rc" != "$2" ] || [ "$last" != "$3" ]; then
    fail "$1: exit $rc, answer: $last"
    echo "     wanted exit $2, answer: $3"
  else
    ok "$1"
  fi
}
# payload TEXT: the text in $work/payload.json.
payload() { printf '%s' "$1" > "$work/payload.json"; }
