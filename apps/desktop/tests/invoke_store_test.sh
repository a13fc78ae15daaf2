#!/usr/bin/env bash
# The project media store through zelvane-dev invoke: a chunked upload from
# --bytes and --header, finalization, the raw read with --out, and the desktop
# fakes of --dialog-answer and --fake-opener.
set -u
dev="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data"
export XDG_CACHE_HOME="$work/cache"
source "$(dirname "$0")/../../../tools/zelvane-dev/tests/expect.sh"
fail=0
media="$XDG_DATA_HOME/com.zelvane.desktop/projects/p1/media"

printf 'abc' > "$work/chunk1"
printf 'de' > "$work/chunk2"
expect "first chunk" 0 "\"$media/a1.mp4\"" -- "$dev" invoke --bytes "$work/chunk1" \
  --header x-zelvane-project-id:p1 --header x-zelvane-asset-id:a1 --header x-zelvane-file-name:clip.mp4 \
  --header x-zelvane-first-chunk:1 append_project_media_chunk
expect "later chunk" 0 "\"$media/a1.mp4\"" -- "$dev" invoke --bytes "$work/chunk2" \
  --header x-zelvane-project-id:p1 --header x-zelvane-asset-id:a1 --header x-zelvane-file-name:clip%2Emp4 \
  append_project_media_chunk
echo '{"projectId":"p1","assetId":"a1","fileName":"clip.mp4","mimeType":"video/mp4"}' > "$work/finalize.json"
expect "finalize" 0 "\"$media/a1.mp4\"" -- "$dev" invoke finalize_project_media_file "$work/finalize.json"
echo "{\"path\":\"$media/a1.mp4\"}" > "$work/read.json"
expect "read raw" 0 "bytes 5" -- "$dev" invoke --out "$work/read.out" read_project_media_file "$work/read.json"
if [[ "$(cat "$work/read.out")" != "abcde" ]]; then echo "FAIL read body"; fail=1; fi
echo '{"projectId":"p1"}' > "$work/list.json"
listed="$("$dev" invoke load_project_media_index "$work/list.json")"
if [[ "$listed" != *'"id":"a1","name":"clip.mp4","type":"video","size":5,'* ]]; then
  echo "FAIL list: $listed"; fail=1
else
  echo "ok   list"
fi
if ls -a "$media" | grep -q '^\..*tmp'; then echo "FAIL temporary file left"; fail=1; fi

echo '{"payload":{"title":"Delete project?","message":"It goes for good."}}' > "$work/confirm.json"
for answer in delete cancel close; do
  want=false
  [[ "$answer" == delete ]] && want=true
  expect "dialog $answer" 0 "$want" -- "$dev" invoke --dialog-answer "$answer" confirm_delete_project "$work/confirm.json"
done
said="$("$dev" invoke --dialog-answer close confirm_delete_project "$work/confirm.json" 2>&1 >/dev/null)"
want='dialog: {"title":"Delete project?","message":"It goes for good.","kind":"warning","buttons":["Delete","Cancel"]}'
if [[ "$said" != "$want" ]]; then echo "FAIL dialog line: $said"; fail=1; else echo "ok   dialog line"; fi

echo "{\"path\":\"$media/a1.mp4\"}" > "$work/reveal.json"
said="$("$dev" invoke --fake-opener reveal_in_folder "$work/reveal.json" 2>&1 >/dev/null)"
if [[ "$said" != "reveal: $media/a1.mp4" ]]; then echo "FAIL reveal: $said"; fail=1; else echo "ok   reveal"; fi
echo "{\"path\":\"$media\"}" > "$work/reveal_dir.json"
expect "reveal folder" 1 "File no longer exists: $media" -- "$dev" invoke --fake-opener reveal_in_folder "$work/reveal_dir.json"

# The export file sink through one state: blocks out of order, then close and exists.
sink="$XDG_DATA_HOME/com.zelvane.desktop/exports/out.bin"
cat > "$work/sink.json" <<JSON
[{"command":"export_file_open","payload":{"path":"$sink"}},
 {"command":"export_file_write","payload":{"handle":"disk-sink-0","bytes":[100,101],"position":3}},
 {"command":"export_file_write","payload":{"handle":"disk-sink-0","bytes":[97,98,99],"position":0}},
 {"command":"export_file_close","payload":{"handle":"disk-sink-0"}},
 {"command":"export_file_exists","payload":{"path":"$sink"}},
 {"command":"export_file_open","payload":{"path":"$work/out.bin"}}]
JSON
said="$("$dev" invoke-seq "$work/sink.json")"
want="{\"answer\":\"disk-sink-0\"}
{\"answer\":null}
{\"answer\":null}
{\"answer\":null}
{\"answer\":true}
{\"rejected\":\"export_file_open: path is outside the allowed export locations: $work/out.bin\"}"
if [[ "$said" != "$want" ]]; then echo "FAIL sink: $said"; fail=1; else echo "ok   sink"; fi
if [[ "$(cat "$sink")" != "abcde" ]]; then echo "FAIL sink file"; fail=1; fi
exit "$fail"
