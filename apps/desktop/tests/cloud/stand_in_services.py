#!/usr/bin/env python3
"""Stand-ins for the remote services of the cloud commands, on one loopback port.

usage: stand_in_services.py PORT_FILE LOG_FILE [BIND_ADDRESS [PORT]]

Writes the port it listens on to PORT_FILE once it accepts connections, and
one line per request to LOG_FILE: the method, the target and the headers the
tests look at (Authorization, xi-api-key, X-Client, Referer), then the body.
"""
import http.server
import json
import os
import sys

PORT_FILE, LOG_FILE = sys.argv[1], sys.argv[2]
BIND = sys.argv[3] if len(sys.argv) > 3 else "127.0.0.1"
PORT = int(sys.argv[4]) if len(sys.argv) > 4 else 0

JSON_REPLIES = {
    ("POST", "/api/generation/voice/clone"): (200, {"success": True, "data": {"voice_id": "v-1", "title": "Mine"}}),
    ("GET", "/api/music/search"): (200, {"data": [{"id": 7, "name": "Rain", "audio": "https://a/7.mp3", "duration": 60}]}),
    ("POST", "/tts/v1/voice"): (200, {"audioContent": "SUQzaW53b3JsZA=="}),
    ("GET", "/v1/search"): (200, {"photos": [{"src": {"original": "https://p/1.jpg", "medium": "https://p/1m.jpg"},
                                              "width": 6000, "height": 4000}]}),
    ("GET", "/videos/search"): (200, {"videos": [{"video_files": [{"quality": "sd", "link": "https://v/sd.mp4"},
                                                                  {"quality": "hd", "link": "https://v/hd.mp4"}],
                                                  "image": "https://v/still.jpg", "duration": 7.3,
                                                  "width": 1920, "height": 1080}]}),
    ("GET", "/api/videos"): (200, {"hits": [{"videos": {"medium": {"url": "https://x/m.mp4"}}, "duration": 12,
                                             "userImageURL": "https://x/u.jpg"}]}),
    ("GET", "/search/photos"): (401, {"errors": ["OAuth error: The access token is invalid"]}),
    ("GET", "/i.js"): (200, {"results": [{"image": "https://img/big.jpg", "thumbnail": "https://img/t.jpg",
                                          "width": 1920, "height": 1080},
                                         {"image": "https://img/small.jpg", "width": 640, "height": 480}]}),
}

BYTE_REPLIES = {
    ("POST", "/tts"): ("audio/wav", b"RIFF-fal-wav"),
    ("GET", "/"): ("text/html; charset=utf-8", b"<html><script>x('/d.js?vqd=4-2937_ab&kl=wt-wt')</script></html>"),
    ("GET", "/media/clip.mp4"): ("video/mp4", b"stand-in movie bytes"),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self, method):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        path = self.path.split("?", 1)[0]
        seen = " ".join(f"{name}={self.headers[name]}" for name in ("Authorization", "xi-api-key", "X-Client",
                                                                    "Referer") if self.headers.get(name))
        with open(LOG_FILE, "a", encoding="utf-8") as log:
            log.write(f"{method} {self.path} {seen} {body}\n")
        if (method, path) in JSON_REPLIES:
            status, value = JSON_REPLIES[(method, path)]
            return self.reply(status, "application/json", json.dumps(value).encode())
        if method == "POST" and path.startswith("/v1/text-to-speech/"):
            return self.reply(200, "audio/mpeg", b"ID3-elevenlabs")
        if path == "/media/redirect-local":
            return self.reply(302, "text/plain", b"", {"Location": f"http://127.0.0.1:{self.server.server_port}/x"})
        if (method, path) in BYTE_REPLIES:
            content_type, data = BYTE_REPLIES[(method, path)]
            return self.reply(200, content_type, data)
        return self.reply(404, "text/plain", b"no such stand-in")

    def reply(self, status, content_type, data, headers=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")


server = http.server.ThreadingHTTPServer((BIND, PORT), Handler)
with open(PORT_FILE + ".tmp", "w", encoding="utf-8") as out:
    out.write(str(server.server_port))
# The rename makes the port appear whole.
os.rename(PORT_FILE + ".tmp", PORT_FILE)
server.serve_forever()
