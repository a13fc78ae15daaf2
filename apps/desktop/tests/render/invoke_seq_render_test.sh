#!/usr/bin/env bash
# `zelvane-dev invoke-seq`: one state for a sequence of preview commands on the
# headless GL, one line per step.
set -u
dev="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

project='{"metadata":{"id":"p1","name":"t","duration":1000000,"createdAt":"","updatedAt":""},"currentSceneId":"s1","version":1,
"settings":{"fps":{"numerator":30,"denominator":1},"canvasSize":{"width":64,"height":36},"background":{"type":"color","color":"#3366cc"}},
"scenes":[{"id":"s1","name":"S","isMain":true,"createdAt":"","updatedAt":"","bookmarks":[],
"tracks":{"main":{"type":"video","id":"main","name":"Main","elements":[]},"overlay":[],"audio":[]}}]}'
cat > "$dir/steps.json" <<JSON
[{"command":"render_frame","payload":{"args":{"mediaTimeTicks":0,"project":$project}}},
 {"command":"render_init"},
 {"command":"render_frame","out":"$dir/frame.bin","payload":{"args":{"mediaTimeTicks":0,"project":$project,"projectId":"p1","projectRevision":1,"mediaPaths":{},"mediaPathsRevision":1}}},
 {"command":"render_frame","payload":{"args":{"mediaTimeTicks":0,"projectId":"p1","projectRevision":1,"mediaPathsRevision":1}}},
 {"command":"render_frame","payload":{"args":{"mediaTimeTicks":0,"projectId":"p1","projectRevision":1,"mediaPathsRevision":1}}},
 "not a step"]
JSON
out="$("$dev" invoke-seq "$dir/steps.json")"; rc=$?
want='{"rejected":"render not initialized — call render_init first"}
{"answer":null}
{"bytes":9236}
{"bytes":20}
{"bytes":20}
{"rejected":"invalid step: expected an object with a \"command\" string"}'
if [ "$out" != "$want" ]; then
  if grep -q 'failed to initialize GPU' <<<"$out"; then echo "SKIP no GPU"; exit 0; fi
  fail "lines: $out"
fi
[ "$rc" = 0 ] || fail "exit $rc"
[ "$(stat -c %s "$dir/frame.bin")" = 9236 ] || fail "frame file size $(stat -c %s "$dir/frame.bin")"
# The first pixel after the 20-byte header: #3366cc, opaque.
px="$(od -An -tu1 -j20 -N4 "$dir/frame.bin" | tr -s ' ')"
[ "$px" = " 51 102 204 255" ] || fail "first pixel $px"

"$dev" invoke-seq "$dir/missing.json" >/dev/null; rc=$?
[ "$rc" = 1 ] || fail "missing file: exit $rc"
"$dev" invoke-seq --out x "$dir/steps.json" 2>/dev/null; rc=$?
[ "$rc" = 2 ] || fail "--out: exit $rc"

[ "$failures" = 0 ] && echo "invoke-seq render tests passed"
exit "$failures"
