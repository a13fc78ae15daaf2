"""What the two local servers share: the command line and the HTTP loop.

Standard library only. Each server answers GET /health with its status; the
endpoints of the models are added to the `routes` a server passes in. A route
answers (status, value) with a JSON value, or (status, bytes, content type)
with a raw body. A request the server refuses gets a status outside 200-299
and {"detail": text}.
"""

import argparse
import json
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Refused(Exception):
    """A request that cannot be served: answered `status` {"detail": text}."""

    def __init__(self, status, detail):
        super().__init__(detail)
        self.status = status
        self.detail = detail


def parse_args(description):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--model-dir")
    parser.add_argument("--adapter")
    parser.add_argument("--vision-adapter")
    return parser.parse_args()


def json_body(body):
    """The request body as a JSON object, or a 422 refusal."""
    try:
        value = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as error:
        raise Refused(422, "The body is not JSON: %s" % error)
    if not isinstance(value, dict):
        raise Refused(422, "The body is not a JSON object")
    return value


def member(request, key, kind, default=None, required=True):
    """request[key] when it is of `kind` (a type or a tuple of types)."""
    if key not in request or request[key] is None:
        if required:
            raise Refused(422, "Missing field: %s" % key)
        return default
    value = request[key]
    if not isinstance(value, kind) or (kind in (int, float, (int, float)) and isinstance(value, bool)):
        raise Refused(422, "Field %s has the wrong type" % key)
    return value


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
    """Serves `routes` ({(method, path): handler(request_body) -> reply}) until killed."""

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def _answer(self, method):
            path = self.path.split("?", 1)[0]
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length > 0 else b""
            handler = routes.get((method, path))
            try:
                if handler is None:
                    raise Refused(404, "Not found: " + path)
                reply = handler(body)
            except Refused as refused:
                reply = (refused.status, {"detail": refused.detail})
            if len(reply) == 3:
                status, data, content_type = reply
            else:
                status, value = reply
                data, content_type = json.dumps(value).encode("utf-8"), "application/json"
            self.send_response(status)
            self.send_header("Content-Type", content_type)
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
