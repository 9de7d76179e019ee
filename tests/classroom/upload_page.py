"""Puts a page picture on the image server as another client would (another
version, another platform): the upload request, the data packets, the
server's answer. Prints the picture's name (its MD5 and its extension) and
the server's result code.

Usage: upload_page.py IMAGE_PORT FILE"""

import hashlib
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "devserver"))
import image_server as srv  # noqa: E402


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def result(sock):
    head = recv_exact(sock, srv.HEADER_SIZE)
    length, _ = struct.unpack("<HH", head[:4])
    return struct.unpack("<i", recv_exact(sock, length - srv.HEADER_SIZE)[:4])[0]


def main():
    port, path = int(sys.argv[1]), sys.argv[2]
    with open(path, "rb") as f:
        content = f.read()
    name = (hashlib.md5(content).hexdigest() + os.path.splitext(path)[1].lower()).encode()
    with socket.create_connection(("127.0.0.1", port), timeout=20) as sock:
        sock.sendall(srv.header(srv.HEADER_SIZE + 5, srv.CMD_UPLOAD_REQ, name) + struct.pack("<IB", len(content), 1))
        code = result(sock)
        if code == 0:
            pieces = [content[i:i + srv.PACKET_DATA_MAX] for i in range(0, len(content), srv.PACKET_DATA_MAX)]
            for index, piece in enumerate(pieces, 1):
                sock.sendall(srv.data_packet(name, len(pieces), index, piece))
            code = result(sock)
    print(name.decode(), code)


if __name__ == "__main__":
    main()
