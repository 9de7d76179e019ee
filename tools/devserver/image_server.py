"""Loopback image server for tests: stores and serves page images and screenshots.

It speaks the image-server protocol from the server side. Every message has
a 48-byte little-endian header: u16 total length, u16 command, 44-byte image
name. Commands: 10002 upload request (u32 size, u8 type; the server answers
with 52 bytes carrying an i32 result), 10004 download request, 10006 data
packet (u16 count, u16 index from 1, then at most 4044 bytes).

Upload: answer -20 when the image is stored already, else 0; collect the
packets; when complete and the content's MD5 equals the name, store the image
and answer -59. Content that does not match its name is not stored and is
answered with -1. Download: the packets 1..n in order. A download of an
image that is not stored waits for it up to --hold-seconds (a page announced
by the teacher whose upload is still under way or queued behind another one
is asked for before it is here), then gets nothing; the connection serves
other requests meanwhile.

Two listening ports, each with its own store: images and screenshots.

Faults for tests, each "--fault NAME[:COUNT]" (COUNT transfers, default 1):
  no-final      upload complete and stored, but no final answer
  close-upload  close the connection after the first packet of an upload
  close-download close the connection after the first packet of a download
  answer-1      answer 1 to an upload request (instead of 0)
  answer-minus1 answer -1 to an upload request
  wrong-name    download packets carry another image name
  skip-index    a download skips packet 1 (starts at index 2)
  bad-length    a download sends a packet whose header length is too short
  short-answer  the answer to an upload request is a bare 48-byte header
  corrupt       a download's content has one byte changed
  oversize      a download announces more packets than a 4 MiB image has
  silent        a download request gets no packets at all
"--delay-ms N" waits N ms before each packet sent.

Run: /usr/bin/python3 tools/devserver/image_server.py --root DIR [options]
The first line on standard output is "image_server image=PORT shot=PORT".
The server stops by itself after --lifetime seconds, and with
--exit-on-stdin-eof also when its standard input closes (the test that
started it is gone).
"""

import argparse
import hashlib
import ipaddress
import os
import re
import socket
import struct
import sys
import tempfile
import threading
import time

HEADER_SIZE = 48
NAME_FIELD = 44
CMD_UPLOAD_REQ = 10002
CMD_DOWNLOAD_REQ = 10004
CMD_DATA = 10006
PACKET_HEAD = 52
PACKET_DATA_MAX = 4044
SIZE_MAX = 4194304
RECV_MAX = 16384
ALREADY_STORED = -20
STORED = -59
NAME_RE = re.compile(rb"^[0-9A-Fa-f]{32}(\.[0-9A-Za-z]{1,10})?$")

FAULTS = (
    "no-final", "close-upload", "close-download", "answer-1", "answer-minus1",
    "wrong-name", "skip-index", "bad-length", "short-answer", "corrupt",
    "oversize", "silent",
)


def header(total, command, name):
    return struct.pack("<HH", total, command) + name[:NAME_FIELD].ljust(NAME_FIELD, b"\0")


def answer(name, result):
    return header(52, CMD_UPLOAD_REQ, name) + struct.pack("<i", result)


def data_packet(name, count, index, data):
    return header(PACKET_HEAD + len(data), CMD_DATA, name) + struct.pack("<HH", count, index) + data


class Faults:
    """Counts of fault injections still to be made, shared by all connections."""

    def __init__(self, specs):
        self.lock = threading.Lock()
        self.left = {}
        for spec in specs:
            name, _, count = spec.partition(":")
            if name not in FAULTS:
                raise ValueError("unknown fault %r" % name)
            self.left[name] = int(count) if count else 1

    def take(self, name):
        with self.lock:
            if self.left.get(name, 0) > 0:
                self.left[name] -= 1
                return True
            return False


class Store:
    """Images by name in one folder; written whole through a temporary file."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.arrived = threading.Condition()

    def path(self, name):
        return os.path.join(self.folder, name.decode("ascii"))

    def has(self, name):
        return os.path.isfile(self.path(name))

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write(self, name, content):
        fd, temp = tempfile.mkstemp(dir=self.folder, prefix=".part")
        with os.fdopen(fd, "wb") as f:
            f.write(content)
        os.replace(temp, self.path(name))
        with self.arrived:
            self.arrived.notify_all()

    def wait_for(self, name, seconds):
        """Whether the image is stored, waiting up to `seconds` for it."""
        with self.arrived:
            return self.arrived.wait_for(lambda: self.has(name), timeout=seconds)


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def field_name(raw):
    return raw[4:HEADER_SIZE].split(b"\0", 1)[0]


class Connection:
    def __init__(self, conn, store, faults, delay_s, hold_s, log):
        self.conn = conn
        self.store = store
        self.faults = faults
        self.delay_s = delay_s
        self.hold_s = hold_s
        self.log = log
        self.upload = None  # [name, size, count, packets]
        # a held download sends from its own thread: one message at a time
        self.send_lock = threading.Lock()
        self.closed = False

    def send(self, data):
        with self.send_lock:
            self.conn.sendall(data)

    def run(self):
        while True:
            head = recv_exact(self.conn, HEADER_SIZE)
            if head is None:
                return
            length, command = struct.unpack("<HH", head[:4])
            if length < HEADER_SIZE or length > RECV_MAX:
                self.log("bad length %d: closing" % length)
                return
            body = recv_exact(self.conn, length - HEADER_SIZE)
            if body is None:
                return
            name = field_name(head)
            if command == CMD_UPLOAD_REQ and len(body) >= 5:
                size, _utype = struct.unpack("<IB", body[:5])
                if not self.on_upload_request(name, size):
                    return
            elif command == CMD_DATA and len(body) >= 4:
                count, index = struct.unpack("<HH", body[:4])
                if not self.on_data(name, count, index, body[4:]):
                    return
            elif command == CMD_DOWNLOAD_REQ:
                if not self.on_download_request(name):
                    return

    def on_upload_request(self, name, size):
        if not NAME_RE.match(name) or size <= 0 or size > SIZE_MAX:
            self.log("upload of %r (%d bytes) refused" % (name, size))
            self.send(answer(name, -1))
            return True
        if self.store.has(name):
            self.send(answer(name, ALREADY_STORED))
            return True
        if self.faults.take("short-answer"):
            self.send(header(HEADER_SIZE, CMD_UPLOAD_REQ, name))
            return True
        if self.faults.take("answer-1"):
            self.send(answer(name, 1))
            return True
        if self.faults.take("answer-minus1"):
            self.send(answer(name, -1))
            return True
        count = (size + PACKET_DATA_MAX - 1) // PACKET_DATA_MAX
        self.upload = [name, size, count, []]
        self.send(answer(name, 0))
        return True

    def on_data(self, name, count, index, data):
        up = self.upload
        if up is None or name != up[0] or count != up[2] or index != len(up[3]) + 1:
            return True
        up[3].append(data)
        if index == 1 and self.faults.take("close-upload"):
            self.log("closing mid-upload")
            return False
        if index < count:
            return True
        self.upload = None
        content = b"".join(up[3])
        if len(content) != up[1] or hashlib.md5(content).hexdigest().upper() != name[:32].decode().upper():
            self.log("upload of %r does not match its name: not stored" % name)
            self.send(answer(name, -1))
            return True
        self.store.write(name, content)
        if self.faults.take("no-final"):
            self.log("stored %r, final answer withheld" % name)
            return True
        self.send(answer(name, STORED))
        return True

    def on_download_request(self, name):
        if not NAME_RE.match(name):
            return True
        if not self.store.has(name):
            if self.hold_s > 0:
                threading.Thread(target=self.held_download, args=(name,), daemon=True).start()
            return True
        return self.serve_download(name)

    def held_download(self, name):
        if not self.store.wait_for(name, self.hold_s) or self.closed:
            self.log("download of %r: not here after %.0f s, nothing sent" % (name, self.hold_s))
            return
        try:
            if not self.serve_download(name):
                self.conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def serve_download(self, name):
        if self.faults.take("silent"):
            return True
        content = self.store.read(name)
        if self.faults.take("corrupt"):
            content = bytes([content[0] ^ 0xFF]) + content[1:]
        pieces = [content[i:i + PACKET_DATA_MAX] for i in range(0, len(content), PACKET_DATA_MAX)]
        count = len(pieces)
        send_name = name
        if self.faults.take("wrong-name"):
            send_name = b"0" * 32 + b".png"
        if self.faults.take("oversize"):
            count = SIZE_MAX // PACKET_DATA_MAX + 2
        first = 1
        if self.faults.take("skip-index"):
            first = 2
        if self.faults.take("bad-length"):
            bad = data_packet(send_name, count, 1, pieces[0])
            self.send(struct.pack("<H", 50) + bad[2:])
            return True
        close_after_first = self.faults.take("close-download")
        for index in range(first, len(pieces) + 1):
            if self.delay_s:
                time.sleep(self.delay_s)
            self.send(data_packet(send_name, count, index, pieces[index - 1]))
            if close_after_first:
                self.log("closing mid-download")
                return False
        return True


def serve(listener, store, faults, delay_s, hold_s, log):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        def run(c=conn):
            connection = Connection(c, store, faults, delay_s, hold_s, log)
            try:
                connection.run()
            except OSError:
                pass
            finally:
                connection.closed = True
                c.close()
        threading.Thread(target=run, daemon=True).start()


def loopback_listener(host, port):
    if not ipaddress.ip_address(host).is_loopback:
        raise ValueError("the image server listens on loopback addresses only")
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    s = socket.socket(family, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, port))
    s.listen(16)
    return s


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--image-port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--shot-port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--root", required=True, help="folder holding image/ and shot/")
    parser.add_argument("--fault", action="append", default=[], help="NAME[:COUNT]")
    parser.add_argument("--delay-ms", type=int, default=0)
    parser.add_argument("--hold-seconds", type=float, default=30.0,
                        help="how long a download of an image not stored yet waits for it")
    parser.add_argument("--lifetime", type=float, default=120.0, help="seconds before it stops")
    parser.add_argument("--quiet", action="store_true")
    parser.add_argument("--exit-on-stdin-eof", action="store_true",
                        help="stop when standard input closes (the starting test is gone)")
    args = parser.parse_args(argv)

    def log(text):
        if not args.quiet:
            print("image_server: " + text, file=sys.stderr, flush=True)

    faults = Faults(args.fault)
    image = loopback_listener(args.host, args.image_port)
    shot = loopback_listener(args.host, args.shot_port)
    delay_s = args.delay_ms / 1000.0
    for listener, folder in ((image, "image"), (shot, "shot")):
        store = Store(os.path.join(args.root, folder))
        threading.Thread(target=serve, args=(listener, store, faults, delay_s, args.hold_seconds, log),
                         daemon=True).start()
    print("image_server image=%d shot=%d" % (image.getsockname()[1], shot.getsockname()[1]),
          flush=True)

    def watch_stdin():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except (OSError, ValueError):
            pass
        os._exit(0)

    if args.exit_on_stdin_eof:
        threading.Thread(target=watch_stdin, daemon=True).start()
    time.sleep(args.lifetime)
    return 0


if __name__ == "__main__":
    sys.exit(main())
