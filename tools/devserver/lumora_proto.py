"""The login and room protocol for the development servers, from the schema.

The records are generated at start from protocol/schema/ with thrift-compiler
into a temporary folder, so the servers encode with Apache Thrift's own Python
library rather than with the client's code. A message on the wire is a 16-byte
head (big-endian: i32 length of the whole message, i16 reserved, u16 id, two
i32 reserved) followed by the body record in the Thrift binary encoding.
"""

import importlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from thrift.protocol import TBinaryProtocol
from thrift.TSerialization import deserialize, serialize

HEAD = struct.Struct("!ihHii")
HEAD_SIZE = HEAD.size
# The longest message either side accepts, head included; a longer one ends
# the connection, so nothing longer is ever sent.
MAX_MESSAGE = 16384

_HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SCHEMA = os.path.normpath(os.path.join(_HERE, "..", "..", "protocol", "schema"))

_FACTORY = TBinaryProtocol.TBinaryProtocolFactory()


class Protocol:
    """The generated modules and the message catalogue, by id."""

    def __init__(self, schema_dir=DEFAULT_SCHEMA, thrift="thrift"):
        self._tmp = tempfile.mkdtemp(prefix="lumora_py_")
        try:
            subprocess.run([thrift, "-r", "--gen", "py", "-out", self._tmp,
                            os.path.join(schema_dir, "messages.thrift")],
                           check=True, stdout=subprocess.DEVNULL)
        except (OSError, subprocess.CalledProcessError) as e:
            shutil.rmtree(self._tmp, ignore_errors=True)
            raise SystemExit("cannot generate the protocol records: %s" % e)
        sys.path.insert(0, self._tmp)
        try:
            self.common = importlib.import_module("lum.common.ttypes")
            self.login = importlib.import_module("lum.login_server.ttypes")
            self.room = importlib.import_module("lum.room_server.ttypes")
            constants = importlib.import_module("lum.messages.constants")
        finally:
            # Everything is loaded: nothing is left behind, however the server ends.
            sys.path.remove(self._tmp)
            self.cleanup()
        modules = {"common": self.common, "login_server": self.login, "room_server": self.room}
        self.messages = {}
        for m in constants.MESSAGES:
            ns, name = m.body.split(".")
            self.messages[m.id] = {"name": m.name, "body": getattr(modules[ns], name),
                                   "direction": m.direction, "kind": m.kind,
                                   "connection": m.connection}

    def cleanup(self):
        shutil.rmtree(self._tmp, ignore_errors=True)

    def body_class(self, msg_id):
        m = self.messages.get(msg_id)
        return m["body"] if m else None

    def encode(self, msg_id, body):
        data = serialize(body, _FACTORY)
        return HEAD.pack(HEAD_SIZE + len(data), 0, msg_id, 0, 0) + data

    def decode(self, msg_id, data):
        """The body of a message of `msg_id`, or None when it does not decode."""
        cls = self.body_class(msg_id)
        if cls is None:
            return None
        try:
            return deserialize(cls(), data, _FACTORY)
        except Exception:  # malformed input from a peer is answered, never fatal
            return None


def record_bytes(record):
    """The Thrift-binary encoding of one record alone (no head)."""
    return serialize(record, _FACTORY)


def read_exact(sock, n):
    buf = b""
    while len(buf) < n:
        chunk = sock.recv(n - len(buf))
        if not chunk:
            return None
        buf += chunk
    return buf


def read_message(sock):
    """(msg_id, body bytes) of the next message, or None at the end of the stream
    or on a length outside 16..MAX_MESSAGE."""
    head = read_exact(sock, HEAD_SIZE)
    if head is None:
        return None
    length, _, msg_id, _, _ = HEAD.unpack(head)
    if length < HEAD_SIZE or length > MAX_MESSAGE:
        return None
    body = read_exact(sock, length - HEAD_SIZE)
    if body is None:
        return None
    return msg_id, body
