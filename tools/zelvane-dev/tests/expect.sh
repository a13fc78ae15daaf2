# Shared by the verb test scripts (sourced): expect NAME WANT_RC WANT_OUTPUT --
# command... runs the command, compares its exit code and standard output
# (standard error dropped) and prints "ok   NAME" or a FAIL line, which sets
# fail=1.
expect() {
  local name="$1" want_rc="$2" want_out="$3"
  shift 4
  local out rc
  out="$("$@" 2>/dev/null)"
  rc=$?
  if [[ "$rc" != "$want_rc" || "$out" != "$want_out" ]]; then
    echo "FAIL $name: rc=$rc output=$out (wanted rc=$want_rc output=$want_out)"
    fail=1
  else
    echo "ok   $name"
  fi
}
