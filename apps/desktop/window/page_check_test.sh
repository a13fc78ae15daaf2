#!/usr/bin/env bash
# Runs `zelvane --page-check` over every route of the interface under xvfb-run
# in a fresh home: every page must reach data-ready without an error, land
# where it should, show its heading, and leave a 1280x720 screenshot that is
# not blank. The settings page must list the local models by their labels.
# The run leaves no stored pages' data behind: its "/editor/new" made no
# project the user's own run would list.
set -euo pipefail
zelvane="$1"
home="$(mktemp -d)"
# The web engine's helper processes may still be writing their shader cache
# into the home for a moment after the program has exited.
cleanup() {
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$home" 2>/dev/null && return 0
    sleep 0.5
  done
  return 0
}
trap cleanup EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
paths=(/index.html /projects /editor/new "/editor/_/?p=no-such-project" /editor/_/ /rooms "/rooms/_/?r=studio%201"
       /settings /settings/byok /settings/integrations /settings/privacy /longform/explainer /longform/sleep
       /longform/stock /auth/apple-callback /pricing /privacy /terms /roadmap /sponsors /brand /welcome /404.html
       /no/such/page)
headings=("Projects" "Projects" "Untitled project" "Project not found" "Project not found" "Rooms" "Room studio 1"
          "Settings" "Your AI service keys" "Integrations" "Privacy" "Explainer video" "Sleep story"
          "Stock footage video" "Apple sign-in" "Pricing" "Privacy Policy" "Terms of Service" "Roadmap" "Sponsors"
          "Brand" "Zelvane" "Page not found" "Page not found")
mkdir -p "$home/shots"
status=0
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  xvfb-run -a -s "-screen 0 1600x1000x24" "$zelvane" --page-check --screenshot "$home/shots" "${paths[@]}" \
  >"$home/out.txt" 2>"$home/err.txt" || status=$?
if [ "$status" -ne 0 ]; then
  echo "zelvane --page-check exited $status" >&2
  cat "$home/out.txt" "$home/err.txt" >&2
  exit 1
fi
python3 - "$home/out.txt" "$home/shots" "${#paths[@]}" "${headings[@]}" <<'PY'
import json, struct, sys, zlib
out, shots, count, headings = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
pages = [json.loads(l[len("page: "):]) for l in open(out) if l.startswith("page: ")]
failed = []
if len(pages) != count:
    failed.append(f"{len(pages)} page reports for {count} paths")
for k, (page, heading) in enumerate(zip(pages, headings)):
    where = page["path"]
    if not page["ready"] or page["errors"]:
        failed.append(f"{where}: ready {page['ready']}, errors {page['errors']}")
    if page["heading"] != heading:
        failed.append(f"{where}: heading {page['heading']!r}, wanted {heading!r}")
    if not page["title"].endswith("Zelvane"):
        failed.append(f"{where}: title {page['title']!r}")
    data = open(f"{shots}/page-{k}.png", "rb").read()
    width, height = struct.unpack(">II", data[16:24])
    if (width, height) != (1280, 720):
        failed.append(f"{where}: screenshot {width}x{height}")
    # Not blank: the decoded rows hold more than one distinct byte value.
    chunks, at = [], 8
    while at < len(data):
        n = struct.unpack(">I", data[at:at + 4])[0]
        if data[at + 4:at + 8] == b"IDAT":
            chunks.append(data[at + 8:at + 8 + n])
        at += 12 + n
    if len(set(zlib.decompress(b"".join(chunks)))) < 16:
        failed.append(f"{where}: the screenshot is blank")
by_path = {p["path"]: p for p in pages}
if by_path.get("/no/such/page", {}).get("location") != "/404":
    failed.append("/no/such/page did not end on /404")
if by_path.get("/index.html", {}).get("location") != "/projects":
    failed.append("/index.html did not end on /projects")
if not by_path.get("/editor/new", {}).get("location", "").startswith("/editor/_/?p="):
    failed.append("/editor/new did not move to its project's editor")
settings = by_path.get("/settings", {}).get("text", "")
labels = ["Image generation", "Music generation", "Upscaling", "Fast narration voice", "On-device AI runtime"]
missing = [l for l in labels if l not in settings]
if missing:
    failed.append("/settings does not list the local models " + ", ".join(missing))
for f in failed:
    print("FAIL " + f)
if failed:
    sys.exit(1)
print(f"page check passed: {len(pages)} pages")
PY
# The pages keep their projects in the web view's IndexedDB: a check run
# keeps it in memory, so the user's own finds no project it made.
stored="$(find "$home" -ipath '*indexeddb*' -type f 2>/dev/null | head -5)"
if [ -n "$stored" ]; then
  echo "FAIL the page check left stored pages' data behind:" >&2
  echo "$stored" >&2
  exit 1
fi
