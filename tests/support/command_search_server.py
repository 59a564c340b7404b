#!/usr/bin/env python3
"""A scripted cheat-sheet service for the command search tests, on 127.0.0.1 only.

    command_search_server.py PORT LOGFILE

Every request's raw head (request line and headers, as received) is appended to LOGFILE followed by
an empty line. What is answered depends on the first path segment:

    /latin/...  200, Latin-1 bytes, Content-Type text/plain without a charset
    /utf8/...   200, UTF-8 bytes, Content-Type text/plain; charset=utf-8
    /missing/.. 404 with the body "Unknown topic: missing"
    /stall/...  200 headers, a few bytes, then nothing until the client goes away
    /huge/...   200, 10 MiB of command lines, no Content-Length (read until the end)
    /big/...    200, Content-Length of 3 MiB announced up front
    anything else: 200, a short UTF-8 answer with two snippets
"""

import socket
import sys
import threading
import time

LATIN = "# Zeige die Größe\ndu -sh café\n".encode("latin-1")
UTF8 = "# 列出文件\nls -la ✓\n".encode("utf-8")
DEFAULT = b"# extract a gzipped tar\ntar -xzf file.tar.gz\n\n# list its files\ntar -tzf file.tar.gz\n"


def answer(conn, head):
    target = head.split(b"\r\n", 1)[0].split(b" ")[1]
    first = target.split(b"?")[0].lstrip(b"/").split(b"/")[0]
    if first == b"latin":
        body = LATIN
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
    elif first == b"utf8":
        body = UTF8
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
    elif first == b"missing":
        body = b"Unknown topic: missing"
        conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
    elif first == b"stall":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\nConnection: close\r\n\r\n# wait")
        conn.settimeout(None)
        try:
            while conn.recv(4096):
                pass
        except OSError:
            pass
    elif first == b"huge":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")
        line = b"echo " + b"x" * 58 + b"\n"
        chunk = line * 1024
        try:
            for _ in range(10 * 1024 * 1024 // len(chunk)):
                conn.sendall(chunk)
        except OSError:
            pass
    elif first == b"big":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\nConnection: close\r\n\r\necho" % (3 * 1024 * 1024))
        try:
            while conn.recv(4096):
                pass
        except OSError:
            pass
    else:
        body = DEFAULT
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)


def serve(conn, log):
    try:
        head = b""
        while b"\r\n\r\n" not in head:
            data = conn.recv(4096)
            if not data:
                return
            head += data
        head = head.split(b"\r\n\r\n", 1)[0]
        with open(log, "ab") as f:
            f.write(head + b"\r\n\r\n")
        answer(conn, head)
    finally:
        conn.close()


def main():
    port, log = int(sys.argv[1]), sys.argv[2]
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(16)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, log), daemon=True).start()


if __name__ == "__main__":
    main()
