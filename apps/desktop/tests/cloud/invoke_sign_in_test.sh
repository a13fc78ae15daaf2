#!/usr/bin/env bash
# The sign-in commands end to end: zelvane-dev invoke --startup with a fake
# xdg-open first on PATH (fake-browser/xdg-open) that requests the loopback
# callback itself, as the browser and Apple's bridge would.
set -u
dev="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
export PATH="$here/fake-browser:$PATH" FAKE_BROWSER_LOG="$work/opened.log"
# Never contacted: the addresses only make the sign-in address.
export ZELVANE_GOOGLE_AUTH_URL="https://accounts.example/" ZELVANE_APPLE_AUTH_URL="https://appleid.example"
export ZELVANE_BACKEND_URL="https://backend.example"

failures=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
# invoke NAME PAYLOAD [ENV...]: the answer (the last line of standard output).
invoke() {
  local name="$1" payload="$2"
  shift 2
  printf '%s' "$payload" > "$work/payload.json"
  env "$@" "$dev" invoke --startup "$name" "$work/payload.json" 2>> "$work/stderr" | tail -n 1
}

# Checks the answer against the address the browser was given.
check_answer() {
  python3 - "$1" "$2" "$(tail -n 1 "$work/opened.log")" <<'PY'
import base64, hashlib, json, re, sys, urllib.parse
provider, answer, address = sys.argv[1], json.loads(sys.argv[2]), sys.argv[3]
query = urllib.parse.parse_qs(urllib.parse.urlsplit(address).query)
problems = []
def want(ok, what):
    if not ok:
        problems.append(what)
want(answer["code"] == "fake-code", "code")
if provider == "google":
    want(address.startswith("https://accounts.example/o/oauth2/v2/auth?client_id=desk%20top%26co&redirect_uri="
                            "http%3A%2F%2F127.0.0.1%3A"), "google address: " + address)
    want(address.endswith("&code_challenge_method=S256&access_type=offline&prompt=consent"), "google tail")
    want("&response_type=code&scope=openid%20email%20profile&state=" in address, "google scope")
    want(re.fullmatch(r"[A-Za-z0-9]{32}", answer["state"]) and answer["state"] == query["state"][0], "state")
    want(answer["redirect_uri"] == query["redirect_uri"][0], "redirect_uri")
    verifier = answer["code_verifier"]
    want(re.fullmatch(r"[A-Za-z0-9]{64}", verifier), "verifier")
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
    want(query["code_challenge"][0] == challenge, "challenge")
else:
    want(address.startswith("https://appleid.example/auth/authorize?client_id=desk%20top%26co&redirect_uri="
                            "https%3A%2F%2Fbackend.example%2Fauth%2Fapple-bridge&response_type=code+id_token"
                            "&response_mode=form_post&scope=&state="), "apple address: " + address)
    port, random = query["state"][0].split("|")
    want(re.search(r"&state=\d+%7C[A-Za-z0-9]{32}$", address), "apple state")
    want(answer["state"] == random, "apple answer state")
    want(answer["redirect_uri"] == "https://backend.example/auth/apple-bridge", "bridge")
    want(answer["code_verifier"] is None, "no verifier")
if problems:
    print("; ".join(problems))
    sys.exit(1)
PY
}

answer="$(invoke start_oauth_google '{"clientId":"desk top&co"}' FAKE_BROWSER_MODE=google)"
if ! why="$(check_answer google "$answer" 2>&1)"; then fail "google sign-in: $answer: $why"; else echo "ok   google sign-in"; fi

answer="$(invoke start_oauth_apple '{"clientId":"desk top&co","scope":""}' FAKE_BROWSER_MODE=apple)"
if ! why="$(check_answer apple "$answer" 2>&1)"; then fail "apple sign-in: $answer: $why"; else echo "ok   apple sign-in"; fi

answer="$(invoke start_oauth_google '{"clientId":"c"}' FAKE_BROWSER_MODE=fail)"
if [ "$answer" != "failed to open browser: exit code: 4" ]; then fail "failing browser: $answer"; else echo "ok   failing browser"; fi

opened_before="$(wc -l < "$work/opened.log")"
answer="$(invoke start_oauth_google '{"clientId":"c"}' ZELVANE_GOOGLE_AUTH_URL=http://accounts.example)"
if [ "$answer" != "ZELVANE_GOOGLE_AUTH_URL must be an https:// URL" ]; then fail "refused override: $answer"; fi
answer="$(invoke start_oauth_apple '{"clientId":"c"}' ZELVANE_BACKEND_URL=http://backend.example)"
if [ "$answer" != "ZELVANE_BACKEND_URL must be an https:// URL" ]; then fail "refused bridge: $answer"; fi
if [ "$(wc -l < "$work/opened.log")" != "$opened_before" ]; then fail "a refused override opened the browser"; fi

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "sign-in commands: all cases passed"
