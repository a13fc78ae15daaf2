#!/usr/bin/env python3
"""A stand-in for the model service and the public model host on 127.0.0.1.

    model_service_stand_in.py PORT_FILE ROOT

Serves ROOT/files/NAME at /files/NAME (GET and HEAD, with its length) and
ROOT/hf/NAME at any /hf/... path ending in NAME. /proxy/signed-url?key=K and
/models/download-url answer {"url", "sha256"} for the file of K's last
component (quorval-models-v1.tar.zst for the adapters) when ROOT/files holds
it, else 404. Writes its port to PORT_FILE once it listens.
"""

import hashlib
import json
import os
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

port_file, root = sys.argv[1], sys.argv[2]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def reply(self, status, body, kind="application/octet-stream", head=False):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not head:
            self.wfile.write(body)

    def signed(self, name):
        path = os.path.join(root, "files", name)
        if not os.path.isfile(path):
            return self.reply(404, b"")
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        base = "http://127.0.0.1:%d" % self.server.server_port
        body = json.dumps({"url": base + "/files/" + name + "?token=t", "sha256": digest}).encode()
        self.reply(200, body, "application/json")

    def serve(self, head):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/proxy/signed-url":
            key = urllib.parse.parse_qs(url.query).get("key", [""])[0]
            return self.signed(key.rsplit("/", 1)[-1])
        if url.path == "/models/download-url":
            return self.signed("quorval-models-v1.tar.zst")
        folder = "files" if url.path.startswith("/files/") else "hf" if url.path.startswith("/hf/") else None
        path = os.path.join(root, folder, url.path.rsplit("/", 1)[-1]) if folder else ""
        if not folder or not os.path.isfile(path):
            return self.reply(404, b"", head=head)
        with open(path, "rb") as f:
            self.reply(200, f.read(), head=head)

    def do_GET(self):
        self.serve(False)

    def do_HEAD(self):
        self.serve(True)

    def log_message(self, fmt, *args):
        pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_port))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
