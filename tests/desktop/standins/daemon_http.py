#!/usr/bin/env python3
"""Stand-in for the daemon's HTTP side: answers /api/v1/health on 127.0.0.1:62774
with the CORS headers the app's origin needs, and logs each request with its
Origin.

    daemon_http.py LOG READY [--retry] [--pidfile PATH]

Exits with status 3 when the port is taken, unless --retry is given: then it
tries again until the port is free, as systemd restarts a service whose daemon
could not listen. SIGTERM ends it."""
import os
import signal
import sys
import time
from http.server import BaseHTTPRequestHandler, HTTPServer

LOG, READY = sys.argv[1], sys.argv[2]
RETRY = "--retry" in sys.argv
APP_ORIGIN = "stashwick://localhost"

if "--pidfile" in sys.argv:
    with open(sys.argv[sys.argv.index("--pidfile") + 1], "w") as pidfile:
        pidfile.write(f"{os.getpid()}\n")
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))


class Handler(BaseHTTPRequestHandler):
    def answer(self, status, body=b""):
        origin = self.headers.get("Origin", "")
        with open(LOG, "a") as log:
            log.write(f"{self.command} {self.path} origin={origin}\n")
        self.send_response(status)
        if origin == APP_ORIGIN:
            self.send_header("Access-Control-Allow-Origin", origin)
            self.send_header("Access-Control-Allow-Headers", "Content-Type")
            self.send_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS")
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_OPTIONS(self):
        self.answer(204)

    def do_GET(self):
        self.answer(200, b'{"status":"ok"}')

    def log_message(self, *args):
        pass


while True:
    try:
        server = HTTPServer(("127.0.0.1", 62774), Handler)
        break
    except OSError:
        if not RETRY:
            sys.exit(3)
        time.sleep(0.1)
with open(READY, "w") as ready:
    ready.write("ready\n")
server.serve_forever()
