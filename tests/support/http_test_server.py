#!/usr/bin/env python3
"""A small HTTP/1.1 server for the network tool tests, plain or TLS, on 127.0.0.1.

Every raw request (head and body, bytes as received) is appended to the log file, separated by a
line "=== request ===". Paths:
  /bytes/N            200 with exactly N bytes of "a"
  /echo               200 with the raw request as the body
  /dup                200 with two "X-Dup" headers and two "Set-Cookie" headers
  /status/N           status N (a 3xx carries "Location: http://elsewhere.test:1/x") and a short body
  /redirect           302 to another origin
  /partial/N          206 with N bytes
  /stall-after-head/N the head of a long body, N bytes of it, then silence (the connection stays open)
  /no-head            reads the request, then silence
  /stream             200 with a huge length, sent as fast as the loopback allows until the client goes
Usage: http_test_server.py LOG_FILE [--cert CERT --key KEY]; prints the port on its first line.
"""
import socket
import socketserver
import ssl
import sys
import threading
import time

LOG = sys.argv[1]
CERT = KEY = None
if "--cert" in sys.argv:
    CERT = sys.argv[sys.argv.index("--cert") + 1]
    KEY = sys.argv[sys.argv.index("--key") + 1]
log_lock = threading.Lock()
CHUNK = b"a" * 65536


def log(entry: bytes) -> None:
    with log_lock, open(LOG, "ab") as f:
        f.write(b"=== request ===\n" + entry + b"\n")


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        part = conn.recv(65536)
        if not part:
            return None, None
        data += part
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        part = conn.recv(65536)
        if not part:
            break
        rest += part
    raw = head + b"\r\n\r\n" + rest
    path = head.split(b"\r\n")[0].split(b" ")[1].decode()
    return raw, path


def respond(conn, status, reason, headers, body=b""):
    lines = [f"HTTP/1.1 {status} {reason}".encode()]
    lines += [f"{n}: {v}".encode() for n, v in headers]
    conn.sendall(b"\r\n".join(lines) + b"\r\n\r\n" + body)


def send_bytes(conn, n):
    while n > 0:
        step = min(n, len(CHUNK))
        conn.sendall(CHUNK[:step])
        n -= step


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        if CERT:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(CERT, KEY)
            try:
                conn = ctx.wrap_socket(conn, server_side=True)
            except (ssl.SSLError, OSError):
                return
        try:
            raw, path = read_request(conn)
            if raw is None:
                return
            log(raw)
            self.serve(conn, raw, path)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            with log_lock, open(LOG, "ab") as f:
                f.write(b"=== client gone ===\n")
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def serve(self, conn, raw, path):
        parts = path.split("/")
        if path.startswith("/bytes/"):
            n = int(parts[2])
            respond(conn, 200, "OK", [("Content-Length", n)])
            send_bytes(conn, n)
        elif path == "/echo":
            respond(conn, 200, "OK", [("Content-Length", len(raw)), ("Content-Type", "text/plain")], raw)
        elif path == "/dup":
            body = b"dup"
            respond(conn, 200, "OK", [("X-Dup", "one"), ("Content-Length", len(body)), ("X-Dup", "two"),
                                      ("Set-Cookie", "a=1"), ("Set-Cookie", "b=2")], body)
        elif path.startswith("/status/"):
            code = int(parts[2])
            body = b"status body"
            headers = [("Content-Length", len(body))]
            if 300 <= code < 400:
                headers.append(("Location", "http://elsewhere.test:1/x"))
            respond(conn, code, {200: "OK", 204: "No Content", 301: "Moved Permanently", 302: "Found",
                                 404: "Not Found", 500: "Internal Server Error"}.get(code, "Status"), headers,
                    b"" if code == 204 else body)
        elif path == "/redirect":
            respond(conn, 302, "Found", [("Location", "http://elsewhere.test:1/landing"), ("Content-Length", 0)])
        elif path.startswith("/partial/"):
            n = int(parts[2])
            respond(conn, 206, "Partial Content", [("Content-Length", n)])
            send_bytes(conn, n)
        elif path.startswith("/stall-after-head/"):
            n = int(parts[2])
            respond(conn, 200, "OK", [("Content-Length", n + 1000000)])
            send_bytes(conn, n)
            self.hold(conn)
        elif path == "/no-head":
            self.hold(conn)
        elif path == "/stream":
            respond(conn, 200, "OK", [("Content-Length", 1 << 40)])
            sent = 0
            try:
                while True:
                    conn.sendall(CHUNK)
                    sent += len(CHUNK)
            finally:
                with log_lock, open(LOG, "ab") as f:
                    f.write(f"=== stream ended after {sent} bytes ===\n".encode())
        else:
            respond(conn, 404, "Not Found", [("Content-Length", 0)])

    @staticmethod
    def hold(conn):
        # Silence until the client goes (or a minute passes).
        conn.settimeout(60)
        try:
            while conn.recv(65536):
                pass
        except (socket.timeout, OSError):
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
