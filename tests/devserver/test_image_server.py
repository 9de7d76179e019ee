"""The loopback image server against clients that speak its protocol on raw
sockets: a download asked for before the image is uploaded."""

import hashlib
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

DEVSERVER = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                          "devserver"))
sys.path.insert(0, DEVSERVER)
import image_server as srv  # noqa: E402

WAIT = 20.0  # seconds any expected message may take


def content_and_name(size, seed):
    content = bytes((i * 7 + seed) & 0xFF for i in range(size))
    return content, (hashlib.md5(content).hexdigest().upper() + ".png").encode()


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def read_message(sock):
    """(command, name, body) of the next message."""
    head = recv_exact(sock, srv.HEADER_SIZE)
    length, command = struct.unpack("<HH", head[:4])
    return command, srv.field_name(head), recv_exact(sock, length - srv.HEADER_SIZE)


def ask_download(sock, name):
    sock.sendall(srv.header(srv.HEADER_SIZE, srv.CMD_DOWNLOAD_REQ, name))


def read_download(sock):
    """(name, content) of the next whole download on the connection."""
    parts = []
    while True:
        command, name, body = read_message(sock)
        assert command == srv.CMD_DATA, command
        count, index = struct.unpack("<HH", body[:4])
        assert index == len(parts) + 1, (index, len(parts))
        parts.append(body[4:])
        if index == count:
            return name, b"".join(parts)


def upload(sock, name, content):
    sock.sendall(srv.header(srv.HEADER_SIZE + 5, srv.CMD_UPLOAD_REQ, name) + struct.pack("<IB", len(content), 1))
    command, _, body = read_message(sock)
    assert (command, struct.unpack("<i", body[:4])[0]) == (srv.CMD_UPLOAD_REQ, 0)
    pieces = [content[i:i + srv.PACKET_DATA_MAX] for i in range(0, len(content), srv.PACKET_DATA_MAX)]
    for index, piece in enumerate(pieces, 1):
        sock.sendall(srv.data_packet(name, len(pieces), index, piece))
    command, _, body = read_message(sock)
    return struct.unpack("<i", body[:4])[0]


class HeldDownloads(unittest.TestCase):
    def start(self, hold_seconds):
        self.root = tempfile.mkdtemp(prefix="lumora_image_test_")
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(DEVSERVER, "image_server.py"), "--root", self.root, "--lifetime", "120",
             "--hold-seconds", str(hold_seconds), "--quiet"], stdout=subprocess.PIPE, text=True)
        self.port = int(re.search(r"image=(\d+)", self.proc.stdout.readline()).group(1))

    def tearDown(self):
        self.proc.terminate()
        self.proc.wait(timeout=WAIT)
        self.proc.stdout.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=WAIT)
        self.addCleanup(sock.close)
        return sock

    def test_an_image_asked_for_before_its_upload_comes_when_it_is_stored(self):
        self.start(hold_seconds=60)
        late, late_name = content_and_name(2 * srv.PACKET_DATA_MAX + 100, 1)
        here, here_name = content_and_name(300, 2)
        student, teacher = self.connect(), self.connect()
        self.assertEqual(upload(teacher, here_name, here), srv.STORED)
        ask_download(student, late_name)
        # the connection goes on serving while that download waits
        ask_download(student, here_name)
        self.assertEqual(read_download(student), (here_name, here))
        self.assertEqual(upload(teacher, late_name, late), srv.STORED)
        self.assertEqual(read_download(student), (late_name, late))

    def test_an_image_that_never_comes_gets_nothing_after_the_hold(self):
        self.start(hold_seconds=1)
        never, never_name = content_and_name(100, 3)
        here, here_name = content_and_name(100, 4)
        student, teacher = self.connect(), self.connect()
        ask_download(student, never_name)
        student.settimeout(3)
        with self.assertRaises(socket.timeout):
            read_message(student)
        # stored too late: the held request is over
        student.settimeout(WAIT)
        self.assertEqual(upload(teacher, never_name, never), srv.STORED)
        self.assertEqual(upload(teacher, here_name, here), srv.STORED)
        ask_download(student, here_name)
        self.assertEqual(read_download(student), (here_name, here))


if __name__ == "__main__":
    unittest.main()
