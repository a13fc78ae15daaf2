"""What the two local servers share: the command line and the HTTP loop.

Standard library only. Each server answers GET /health with its status; the
endpoints of the models are added to the `routes` a server passes in.
"""

import argparse
import json
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def parse_args(description):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--model-dir")
    parser.add_argument("--adapter")
    parser.add_argument("--vision-adapter")
    return parser.parse_args()


def health_route(model_dir):
    """GET /health of a server without models: both reported loaded, so that the
    program's start-up and health checks run as with a real server."""

    def health(_body):
        return 200, {
            "status": "ok",
            "text_model_loaded": True,
            "vision_model_loaded": True,
            "model_dir": model_dir,
            "text_model_ever_loaded": True,
        }

    return {("GET", "/health"): health}


def serve(name, args, routes):
    """Serves `routes` ({(method, path): handler(request_body) -> (status, dict)}) until killed."""

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def _answer(self, method):
            path = self.path.split("?", 1)[0]
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length > 0 else b""
            handler = routes.get((method, path))
            if handler is None:
                status, reply = 404, {"detail": "Not found: " + path}
            else:
                status, reply = handler(body)
            data = json.dumps(reply).encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            self._answer("GET")

        def do_POST(self):
            self._answer("POST")

        def log_message(self, fmt, *values):
            sys.stderr.write("%s %s\n" % (name, fmt % values))
            sys.stderr.flush()

    server = ThreadingHTTPServer((args.host, args.port), Handler)
    print("%s listening on %s:%d" % (name, args.host, args.port), flush=True)
    try:
        server.serve_forever()
    finally:
        server.server_close()
