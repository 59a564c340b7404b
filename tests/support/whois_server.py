#!/usr/bin/env python3
"""A scripted whois server pair for tests: one port on 127.0.0.1 (the root) and 127.0.0.2 (the
server the root refers to). What a server answers depends on the query line it gets:

root (127.0.0.1)
  refer <name>        "refer:" line naming 127.0.0.2, with trailing blanks
  referralserver      "ReferralServer: whois://127.0.0.2:<port>/" (a URL with a port and a slash)
  selfref             "refer: localhost" (the root itself, when it is asked as LOCALHOST)
  deadref             "refer: 127.0.0.3" (nobody listens there)
  plain               an answer without any referral, not ending in a line feed
  badutf8             bytes that are not UTF-8
  never               sends a banner and never closes
  trickle             sends one byte every 50 ms for ever
  flood               sends without end
referral (127.0.0.2)
  anything            "% referral banner" lines, "domain: <query>", the query's bytes in hex

Every answer of the root begins with "% root banner" and "query-hex: <hex of the line received>".
Usage: whois_server.py PORT (prints "ready" once both listen).
"""
import socket
import sys
import threading
import time

PORT = int(sys.argv[1])


def read_line(conn):
    data = b""
    while not data.endswith(b"\n") and len(data) < 4096:
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def root(conn, raw):
    query = raw.decode("utf-8", "replace").strip()
    head = b"% root banner\r\n% second banner line\r\nquery-hex: " + raw.hex().encode() + b"\n"
    if query.startswith("refer"):
        conn.sendall(head + b"refer:        127.0.0.2   \nwhois: ignored.example\n")
    elif query == "referralserver":
        conn.sendall(head + ("ReferralServer: whois://127.0.0.2:%d/ \n" % PORT).encode())
    elif query == "selfref":
        conn.sendall(head + b"refer: localhost\n")
    elif query == "deadref":
        conn.sendall(head + b"refer: 127.0.0.3\n")
    elif query == "plain":
        conn.sendall(head + b"domain: PLAIN.TEST")
    elif query == "badutf8":
        conn.sendall(head + b"name: caf\xc3 \xff end\n")
    elif query == "never":
        conn.sendall(head)
        time.sleep(3600)
    elif query == "trickle":
        conn.sendall(head)
        while True:
            conn.sendall(b".")
            time.sleep(0.05)
    elif query == "flood":
        block = b"x" * 65535 + b"\n"
        while True:
            conn.sendall(block)


def referral(conn, raw):
    query = raw.decode("utf-8", "replace").strip()
    conn.sendall(b"% referral banner\n\ndomain: " + query.encode() + b"\nquery-hex: " + raw.hex().encode() +
                 b"\nrefer: 127.0.0.9\n")


def serve(address, handler):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, PORT))
    listener.listen(64)

    def one(conn):
        try:
            handler(conn, read_line(conn))
        except OSError:
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def loop():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=one, args=(conn,), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()


serve("127.0.0.1", root)
serve("127.0.0.2", referral)
print("ready", flush=True)
while True:
    time.sleep(3600)
