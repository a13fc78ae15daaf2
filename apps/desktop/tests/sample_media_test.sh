#!/usr/bin/env bash
# scripts/make-sample-media makes every file that samples/sample-project.json
# names, and the sample then previews through `zelvane-dev invoke-seq` with the
# payload the script writes: its video shows, and its title is drawn as words
# rather than as a box that fills the frame.
#   sample_media_test.sh ZELVANE_DEV REPOSITORY FONT_FOLDER
set -u
dev="$1"
repo="$2"
fonts="$3"
source "$(dirname "$0")/media_script.sh"
# The title's font: the bundled one alone, whatever the machine has.
cat >"$tmp/fonts.conf" <<XML
<?xml version="1.0"?>
<fontconfig><dir>$fonts</dir><cachedir>$tmp/font-cache</cachedir></fontconfig>
XML
export FONTCONFIG_FILE="$tmp/fonts.conf"

python3 "$repo/scripts/make-sample-media" "$tmp/root" >"$tmp/made" 2>&1 || { cat "$tmp/made"; fail "make-sample-media"; finish; }
python3 - "$repo/samples/sample-project.json" "$tmp/root" >"$tmp/assets" <<'PY'
import json, subprocess, sys
for asset in json.load(open(sys.argv[1]))["mediaAssets"]:
    path = f"{sys.argv[2]}/{asset['localPath']}"
    kinds = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", path],
                           capture_output=True, text=True).stdout.split()
    print(asset["id"], ",".join(kinds) or "unreadable")
PY
want='media-cam-a video,audio
media-cam-b video
media-poster video
media-music-7 audio
media-vo-1 audio
sticker-anchor-02 video
shape-wave video'
[ "$(cat "$tmp/assets")" = "$want" ] || fail "made media: $(cat "$tmp/assets")"

# The script's preview, then the same frame with the title's track hidden: the
# pixels that differ are the title's.
python3 - "$tmp/root/samples/media/preview-sample.json" "$tmp/untitled.bin" >"$tmp/steps.json" <<'PY'
import copy, json, sys
steps = json.load(open(sys.argv[1]))
untitled = copy.deepcopy(steps[1])
untitled["out"] = sys.argv[2]
for track in untitled["payload"]["args"]["project"]["scenes"][0]["tracks"]["overlay"]:
    if track["id"] == "track-titles":
        track["hidden"] = True
print(json.dumps(steps + [untitled]))
PY
out="$("$dev" invoke-seq "$tmp/steps.json" 2>"$tmp/stderr")"
if grep -q 'failed to initialize GPU' <<<"$out"; then echo "SKIP no GPU"; exit 0; fi
[ "$out" = $'{"answer":null}\n{"bytes":8294420}\n{"bytes":8294420}' ] || fail "preview: $out $(cat "$tmp/stderr")"
# The frame at 1.5 s, 1920x1080: the title changes a few percent of it, and
# as words, which fill a small part of their bounding box (a box of one colour
# fills all of it; a blank title changes nothing); most of the frame is the
# main video's strongly coloured test pattern.
measures="$(python3 - "$tmp/root/samples/media/preview.bin" "$tmp/untitled.bin" <<'PY'
import sys
titled = open(sys.argv[1], "rb").read()[20:]
untitled = open(sys.argv[2], "rb").read()[20:]
n = len(titled) // 4
xs, ys, coloured = [], [], 0
for i in range(0, len(titled), 4):
    if max(abs(titled[i + k] - untitled[i + k]) for k in range(3)) > 32:
        xs.append(i // 4 % 1920)
        ys.append(i // 4 // 1920)
    r, g, b = untitled[i], untitled[i + 1], untitled[i + 2]
    if max(r, g, b) - min(r, g, b) >= 128:
        coloured += 1
box = (max(xs) - min(xs) + 1) * (max(ys) - min(ys) + 1) if xs else 1
print(f"{len(xs) / n:.3f} {len(xs) / box:.3f} {coloured / n:.3f}")
PY
)"
read -r title fill coloured <<<"$measures"
python3 -c "import sys; sys.exit(not (0.005 < $title < 0.2 and $fill < 0.5 and $coloured > 0.3))" ||
  fail "preview: title share $title, fill of its box $fill, coloured share $coloured"

finish
