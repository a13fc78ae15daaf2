#!/usr/bin/env python3
"""zelvane-dev bridge: the window's page and command schemes over loopback HTTP.

    bridge_test.py ZELVANE_DEV

Starts the bridge in a home folder of its own and checks, over real HTTP on
127.0.0.1: who is refused, the command channel's answers (JSON, rejections,
raw bodies with their headers, binary answers), an event of a job, the pages,
and the exit once standard input ends.
"""
import http.client
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import urllib.parse

tool = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL", what)


home = tempfile.mkdtemp(prefix="zelvane-bridge-")
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
           XDG_CACHE_HOME=home + "/cache")
proc = subprocess.Popen([tool, "bridge"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)
line = proc.stdout.readline().strip()
match = re.fullmatch(r"bridge (http://127\.0\.0\.1:(\d+))", line)
if not match:
    print("FAIL first line:", line)
    proc.kill()
    sys.exit(1)
origin, port = match.group(1), int(match.group(2))


def request(method, path, body=None, headers=None, host=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    sent = {"Host": host or "127.0.0.1:%d" % port}
    sent.update(headers or {})
    conn.request(method, path, body=body, headers=sent)
    res = conn.getresponse()
    out = (res.status, res.getheader("Content-Type"), res.read())
    conn.close()
    return out


def invoke(name, payload=None, raw=None, headers=None, origin_header=origin):
    sent = dict(headers or {})
    if origin_header is not None:
        sent["Origin"] = origin_header
    if raw is not None:
        sent["Content-Type"] = "application/octet-stream"
        body = raw
    else:
        sent["Content-Type"] = "application/json"
        body = payload if isinstance(payload, (bytes, str)) else json.dumps(payload if payload is not None else {})
    return request("POST", "/.zelvane/invoke/" + urllib.parse.quote(name, safe=""), body, sent)


# Refusals: another origin, no origin on a command, another host name.
for what, status in [
    ("foreign origin", invoke("list_render_queue", origin_header="http://127.0.0.1:1")[0]),
    ("no origin", invoke("list_render_queue", origin_header=None)[0]),
    ("another host", request("GET", "/projects", host="localhost:%d" % port)[0]),
    ("foreign origin on events", request("GET", "/.zelvane/events", headers={"Origin": "http://evil.example"})[0]),
]:
    check(status == 403, "%s refused with 403, got %d" % (what, status))

# Answers, as the window's command scheme gives them.
cases = [
    ("list_render_queue", {}, 200, "application/json", []),
    ("cancel_render_job", {}, 400, "application/json",
     "invalid args `jobId` for command `cancel_render_job`: command cancel_render_job missing required key jobId"),
    ("Chat", {}, 400, "application/json", "Command Chat not found"),
    ("append_project_media_chunk", {}, 400, "application/json", "append_project_media_chunk expects a raw binary body"),
    ("plugin:dialog|save", {}, 400, "application/json", "plugin:dialog|save is a shell operation, and the bridge has no window"),
]
for name, payload, status, ctype, answer in cases:
    got = invoke(name, payload)
    check(got[:2] == (status, ctype), "%s: %r" % (name, got[:2]))
    check(json.loads(got[2]) == answer, "%s answer %r" % (name, got[2]))
bad = invoke("list_render_queue", "{")
check(bad[0] == 400 and json.loads(bad[2]).startswith("invalid JSON payload for command list_render_queue: "), "bad JSON %r" % (bad,))
check(json.loads(invoke("list_render_queue", "")[2]) == [], "an empty body counts as {}")

# A raw body with its headers goes to the media store; the stored file comes
# back as a binary answer, byte for byte.
octets = bytes(range(256)) * 3
chunk_headers = {"x-zelvane-project-id": "p-1", "X-Zelvane-Asset-Id": "a-1", "x-zelvane-file-name": "take%201.bin",
                 "x-zelvane-first-chunk": "1"}
status, ctype, body = invoke("append_project_media_chunk", raw=octets, headers=chunk_headers)
check((status, ctype) == (200, "application/json"), "chunk answered %r %r" % (status, body))
stored = json.loads(body) if status == 200 else ""
check(stored.endswith(".bin") and "p-1" in stored, "stored at %r" % stored)
status, ctype, body = invoke("read_project_media_file", {"path": stored})
check((status, ctype) == (200, "application/octet-stream") and body == octets, "read back %r %r" % (status, ctype))

# An event of a background job reaches the event stream: a proxy of a file
# that is not media ends with "proxy:error".
events = []
opened = threading.Event()
arrived = threading.Event()


def listen():
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    conn.request("GET", "/.zelvane/events", headers={"Host": "127.0.0.1:%d" % port, "Origin": origin})
    res = conn.getresponse()
    check(res.status == 200 and res.getheader("Content-Type") == "text/event-stream", "event stream %d" % res.status)
    while True:
        raw = res.fp.readline()
        if not raw:
            return
        text = raw.decode().rstrip("\n")
        if text == ": open":
            opened.set()
        elif text.startswith("data: "):
            events.append(json.loads(text[6:]))
            if events[-1]["event"] == "proxy:error":
                arrived.set()
                conn.close()
                return


listener = threading.Thread(target=listen, daemon=True)
listener.start()
check(opened.wait(600), "the event stream opened")
not_media = os.path.join(home, "not-media.mp4")
with open(not_media, "w") as f:
    f.write("not media")
status, _, body = invoke("generate_proxy", {"sourcePath": not_media})
check(status == 200, "generate_proxy %r" % body)
check(arrived.wait(600), "proxy:error arrived; events %r" % events)
if arrived.is_set():
    error = [e for e in events if e["event"] == "proxy:error"][0]
    check(error["payload"]["jobId"] == json.loads(body)["jobId"], "the event names the job: %r" % error)

# Pages: the embedded interface with the window's page policy.
status, ctype, body = request("GET", "/projects")
check(status == 200 and ctype == "text/html" and b'data-page="projects"' in body, "the projects page %r" % ((status, ctype),))
status, ctype, body = request("GET", "/no/such/page")
check(status == 200 and b"location.replace" in body, "an unknown address answers the start page")

proc.stdin.close()
check(proc.wait(timeout=600) == 0, "exit 0 once standard input ended")
subprocess.run(["rm", "-rf", home])
print("all passed" if not failures else "%d failed" % len(failures))
sys.exit(1 if failures else 0)
