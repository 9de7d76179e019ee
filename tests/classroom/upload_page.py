"""Puts a page picture on the image server as another client would (another
version, another platform): the upload request, the data packets, the
server's answer. Prints the picture's name (its MD5 and its extension) and
the server's result code.

Usage: upload_page.py IMAGE_PORT FILE"""

import hashlib
import os
import socket
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "devserver"))
from test_image_server import upload  # noqa: E402


def main():
    port, path = int(sys.argv[1]), sys.argv[2]
    with open(path, "rb") as f:
        content = f.read()
    name = (hashlib.md5(content).hexdigest() + os.path.splitext(path)[1].lower()).encode()
    with socket.create_connection(("127.0.0.1", port), timeout=20) as sock:
        code = upload(sock, name, content)
    print(name.decode(), code)


if __name__ == "__main__":
    main()
