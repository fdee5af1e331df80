#!/usr/bin/env python3
"""Stand-in for the application-catalogue web site in tests: a small HTTP/1.1 server.

Usage:
  catalogue_server.py --config CFG.json --log LOG.jsonl --port-file PF [--port 0] [--lifetime 600]

The configuration is read again for every request, so a test can change it while the
server runs:
  {
    "delay_ms": 0,                      default pause before every answer
    "pages": {
      "/app/com.example": {
        "status": 200,                  default 200
        "body": "text" | "body_b64": "..." | "body_file": "/abs/path",
        "content_type": "text/html; charset=utf-8",
        "delay_ms": 50,                 overrides the default pause
        "location": "http://...",       Location header (redirects)
        "set_cookie": "a=b; Path=/",    Set-Cookie header (a list gives several)
        "headers": {"X-Name": "v"},     further headers
        "hang": true                    never answers (sleeps until the lifetime ends)
      }
    }
  }
A path is looked up with its query first, then without it. Unknown paths answer 404.

Every request is logged as a JSON line when it arrives: method, path and headers
(a list of [name, value] pairs in the order sent).
The server listens on 127.0.0.1 only, serves requests concurrently, and exits after
--lifetime seconds or when its standard input reaches end of file.
"""

import argparse
import base64
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from server_common import Config, Log, end_by_itself

START = time.monotonic()
LIFETIME = 600.0


def page_body(page):
    if "body_b64" in page:
        return base64.b64decode(page["body_b64"])
    if "body_file" in page:
        with open(page["body_file"], "rb") as f:
            return f.read()
    body = page.get("body", "")
    return body.encode("utf-8") if isinstance(body, str) else bytes(body)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "CatalogueTest/1.0"

    def log_message(self, format, *args):
        pass  # the JSON log is the record

    def answer(self, with_body=True):
        config = self.server.config.get()
        headers = [[name, value] for name, value in self.headers.items()]
        self.server.log.write({
            "method": self.command, "path": self.path, "headers": headers,
            "time": round(time.time(), 3),
        })
        length = int(self.headers.get("Content-Length") or 0)
        if length > 0:
            self.rfile.read(length)

        pages = config.get("pages") or {}
        page = pages.get(self.path)
        if page is None:
            page = pages.get(self.path.split("?", 1)[0])
        if page is None:
            page = {"status": 404, "body": "Not Found", "content_type": "text/plain"}

        if page.get("hang"):
            # Hold the connection without answering until the server's own end.
            time.sleep(max(0.0, LIFETIME - (time.monotonic() - START)) + 1)
            return

        delay = page.get("delay_ms", config.get("delay_ms", 0)) or 0
        if delay > 0:
            time.sleep(delay / 1000.0)

        try:
            body = page_body(page)
        except (OSError, ValueError) as e:
            page, body = {"status": 500}, str(e).encode("utf-8")

        self.send_response(int(page.get("status", 200)))
        if "content_type" in page:
            if page["content_type"]:
                self.send_header("Content-Type", page["content_type"])
        else:
            self.send_header("Content-Type", "text/html; charset=utf-8")
        if page.get("location"):
            self.send_header("Location", page["location"])
        cookies = page.get("set_cookie")
        if cookies:
            for cookie in cookies if isinstance(cookies, list) else [cookies]:
                self.send_header("Set-Cookie", cookie)
        for name, value in (page.get("headers") or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if with_body and body:
            self.wfile.write(body)

    def do_GET(self):
        self.answer()

    def do_POST(self):
        self.answer()

    def do_HEAD(self):
        self.answer(with_body=False)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128

    def handle_error(self, request, client_address):
        # The program aborts requests on purpose (limits, shutdown): a reset peer is no error.
        if isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            return
        super().handle_error(request, client_address)


def main():
    global LIFETIME
    parser = argparse.ArgumentParser(description="Catalogue site stand-in for tests")
    parser.add_argument("--config", required=True)
    parser.add_argument("--log", default="")
    parser.add_argument("--port-file", default="")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--lifetime", type=float, default=600)
    opts = parser.parse_args()
    LIFETIME = opts.lifetime

    server = Server(("127.0.0.1", opts.port), Handler)
    server.config = Config(opts.config)
    server.log = Log(opts.log)
    port = server.server_address[1]

    end_by_itself(opts.lifetime)

    if opts.port_file:
        tmp = opts.port_file + ".tmp"
        with open(tmp, "w", encoding="ascii") as f:
            f.write("%d\n" % port)
        os.replace(tmp, opts.port_file)
    sys.stdout.write("%d\n" % port)
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
