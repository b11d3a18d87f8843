"""A small HTTP server for the client's tests, written on raw sockets so every byte it sends is exact.

Prints its port on the first line of standard output, then serves until its standard input closes.
Arguments: [--tls CERT KEY] [--proxy] [--peer PORT]
"""
import hashlib
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse

args = sys.argv[1:]
tls = None
proxy_mode = False
while args:
    a = args.pop(0)
    if a == "--tls":
        tls = (args.pop(0), args.pop(0))
    elif a == "--proxy":
        proxy_mode = True


def read_request(conn, buf):
    while b"\r\n\r\n" not in buf:
        data = conn.recv(65536)
        if not data:
            return None, buf
        buf += data
    head, buf = buf.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    method, target, _ = lines[0].split(" ", 2)
    headers = []
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.append((name, value.strip()))
    lower = {k.lower(): v for k, v in headers}
    body = b""
    if lower.get("transfer-encoding", "").lower() == "chunked":
        while True:
            while b"\r\n" not in buf:
                buf += conn.recv(65536)
            size_line, buf = buf.split(b"\r\n", 1)
            size = int(size_line.split(b";")[0], 16)
            while len(buf) < size + 2:
                buf += conn.recv(65536)
            body += buf[:size]
            buf = buf[size + 2:]
            if size == 0:
                break
    else:
        n = int(lower.get("content-length", "0"))
        while len(buf) < n:
            data = conn.recv(65536)
            if not data:
                break
            buf += data
        body, buf = buf[:n], buf[n:]
    return (method, target, headers, body), buf


def respond(conn, status, body=b"", headers=(), reason="OK"):
    head = "HTTP/1.1 %d %s\r\n" % (status, reason)
    for k, v in headers:
        head += "%s: %s\r\n" % (k, v)
    head += "Content-Length: %d\r\n\r\n" % len(body)
    conn.sendall(head.encode("latin-1") + body)


def pattern(n):
    block = bytes(range(256)) * 4096
    out = bytearray()
    while len(out) < n:
        out += block[: n - len(out)]
    return bytes(out)


def handle(conn):
    buf = b""
    while True:
        req, buf = read_request(conn, buf)
        if req is None:
            return
        method, target, headers, body = req
        if proxy_mode:
            respond(conn, 200, json.dumps({"request_line": "%s %s" % (method, target)}).encode())
            continue
        url = urllib.parse.urlsplit(target)
        q = dict(urllib.parse.parse_qsl(url.query))
        path = url.path
        if path == "/echo":
            info = {"method": method, "target": target, "headers": headers,
                    "sha256": hashlib.sha256(body).hexdigest(), "length": len(body)}
            respond(conn, 200, json.dumps(info).encode(), [("Content-Type", "application/json")])
        elif path == "/bytes":
            respond(conn, 200, pattern(int(q["n"])))
        elif path == "/missing":
            respond(conn, 404, b"not here", reason="Not Found")
        elif path == "/missing-empty":
            respond(conn, 404, reason="Not Found")
        elif path == "/odd-headers":
            conn.sendall(b"HTTP/1.1 200 OK\r\nX-None:tight\r\nX-Two:  spaced\r\nX-One: plain\r\n"
                         b"Content-Length: 2\r\n\r\nok")
        elif path == "/redirect":
            respond(conn, int(q.get("code", "302")), b"moved", [("Location", q["to"])], reason="Found")
        elif path == "/silent":
            while conn.recv(65536):
                pass
            return
        elif path == "/trickle":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n")
            for _ in range(10):
                time.sleep(0.3)
                conn.sendall(b"x")
        elif path == "/truncated":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + b"y" * 50)
            conn.close()
            return
        elif path == "/chunked-cut":
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n")
            conn.close()
            return
        elif path == "/no-length":
            conn.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + b"z" * 3000)
            conn.close()
            return
        else:
            respond(conn, 500, b"unknown route")


def serve_one(conn):
    try:
        if tls:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(*tls)
            conn = ctx.wrap_socket(conn, server_side=True)
        handle(conn)
    except (OSError, ssl.SSLError, ValueError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(128)
    print(server.getsockname()[1], flush=True)

    def accept_loop():
        while True:
            conn, _ = server.accept()
            threading.Thread(target=serve_one, args=(conn,), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()
    os._exit(0)


main()
