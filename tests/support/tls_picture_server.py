#!/usr/bin/python3
"""A web server with TLS on loopback for the picture request tests.

    tls_picture_server.py PEM
        answers every GET with 200 and the body "ok", under the certificate and key in PEM (made
        for the name pictures.test, valid 2000-2099)

Prints "READY <port>" once it listens, then per request "GOT <name the client's TLS greeting
asked for> <Host header>", and "REFUSED" for a connection whose handshake failed (the client did
not take the certificate).
"""
import socket
import ssl
import sys

context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1])
asked = {}
context.sni_callback = lambda sock, name, ctx: asked.__setitem__(id(sock), name)

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print("READY %d" % listener.getsockname()[1], flush=True)

while True:
    plain, _ = listener.accept()
    plain.settimeout(30)
    try:
        conn = context.wrap_socket(plain, server_side=True)
    except (ssl.SSLError, OSError):
        print("REFUSED", flush=True)
        plain.close()
        continue
    try:
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = conn.recv(4096)
            if not chunk:
                break
            request += chunk
        host = ""
        for line in request.split(b"\r\n")[1:]:
            if line.lower().startswith(b"host:"):
                host = line[5:].strip().decode("latin-1")
        print("GOT %s %s" % (asked.pop(id(conn), None), host), flush=True)
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
                     b"Connection: close\r\n\r\nok")
    except (ssl.SSLError, OSError):
        print("REFUSED", flush=True)
    finally:
        conn.close()
