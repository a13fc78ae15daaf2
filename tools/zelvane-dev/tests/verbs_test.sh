#!/usr/bin/env bash
# End-to-end checks of the project verbs: exact output and exit codes.
set -u
tool="$1"
samples="$2"
fail=0
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# shellcheck source=expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"

expect "roundtrip sample" 0 "equal" -- "$tool" roundtrip "$samples/sample-project.json"

# read-project writes the sample back; the written text reads back to itself.
"$tool" read-project "$samples/sample-project.json" >"$tmp/once.json"
expect "read-project rewrites to a fixed point" 0 "$(cat "$tmp/once.json")" -- "$tool" read-project "$tmp/once.json"

echo '{}' >"$tmp/empty.json"
expect "missing metadata" 1 'missing field `metadata`' -- "$tool" read-project "$tmp/empty.json"
expect "stdin" 1 'invalid type: null, expected struct Project' -- bash -c "echo null | '$tool' read-project -"
expect "version -1" 1 'invalid value: integer `-1`, expected u32' -- \
  bash -c "sed 's/\"version\": 3/\"version\": -1/' '$samples/sample-project.json' | '$tool' read-project -"
expect "unreadable file" 1 "cannot read $tmp/none.json" -- "$tool" read-project "$tmp/none.json"
exit "$fail"
