"""protocol/gen_records.py refuses a schema it cannot turn into code that works.

Each case plants one fault in a copy of the real schema; the generator must
stop with its reason before it writes the interface of the requests, and the
unchanged copy must pass.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PROTOCOL = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "protocol"))
THRIFT = os.environ.get("LUMORA_THRIFT") or shutil.which("thrift")

CHAT = '{"id": 215, "name": "MsgChatReq", "body": "room_server.ChatReq"'
PAGE = '"body": "room_server.ChangeDocumentPageReq", "direction": "to server", ' \
       '"kind": "request", "connection": "room", "type": "MsgChangeDocumentPageReq"'
CHAT_NOTIFY = '"window": "WM_ROOM_CHAT_NOTIFY", "window_id": 2038'

# (what, mode, file, text, replacement, the refusal's words)
CASES = [
    ("a room request whose body names no classroom or sender", "records", "messages.thrift",
     CHAT, '{"id": 215, "name": "MsgChatReq", "body": "common.KeepAliveReq"',
     "message 215: a request to the classroom server names the classroom and the sender; "
     "common.KeepAliveReq has no classroom_id or from_user_id"),
    ("a room request whose body names no sender", "records", "room_server.thrift",
     "struct ChatReq {\n  1: i32 classroom_id,\n  2: i32 from_user_id,",
     "struct ChatReq {\n  1: i32 classroom_id,\n  2: i32 from_user,",
     "message 215: a request to the classroom server names the classroom and the sender; "
     "room_server.ChatReq has no from_user_id"),
    ("a request whose class is not Msg and its name", "records", "messages.thrift",
     PAGE, PAGE.replace('"type": "MsgChangeDocumentPageReq"', '"type": "ChangeDocumentPageReq"'),
     "message 251: a request's class is Msg and its name"),
    ("ids out of order", "records", "messages.thrift", '{"id": 11,', '{"id": 13,',
     "message ids must be unique and in ascending order"),
    ("a body no record has", "records", "messages.thrift", CHAT, CHAT.replace("ChatReq\"", "ChatRequest\""),
     "message 215: unknown body room_server.ChatRequest"),
    ("a name and a type both", "records", "messages.thrift", PAGE.replace('"body"', '"name": "", "body"'),
     PAGE.replace('"body"', '"name": "MsgPage", "body"'), "message 251: give either a name or a type"),
    ("a required field", "records", "room_server.thrift", "  3: i32 to_user_id,\n  4: i16 chat_type,",
     "  3: required i32 to_user_id,\n  4: i16 chat_type,", "field to_user_id: no field of the protocol is required"),
    ("a gap in a record's field ids", "records", "room_server.thrift", "  7: FontInfo font_info,\n}\n",
     "  8: FontInfo font_info,\n}\n", "record ChatReq: field ids must run from 1 without gaps"),
    ("a room message's window not named for the room", "roomwire", "messages.thrift", CHAT_NOTIFY,
     CHAT_NOTIFY.replace("WM_ROOM_CHAT_NOTIFY", "WM_CHAT_NOTIFY"),
     "message 217: a room message's window is WM_ROOM_..."),
    ("two room messages with one window number", "roomwire", "messages.thrift", CHAT_NOTIFY,
     CHAT_NOTIFY.replace("2038", "2039"), "every room message has a window message of its own"),
]


@unittest.skipUnless(THRIFT, "needs thrift-compiler")
class Generator(unittest.TestCase):
    def setUp(self):
        top = tempfile.TemporaryDirectory(prefix="generator-")
        self.addCleanup(top.cleanup)
        self.top = top.name
        self.schema = os.path.join(top.name, "schema")
        shutil.copytree(os.path.join(PROTOCOL, "schema"), self.schema)

    def generate(self, mode, out):
        return subprocess.run([sys.executable, os.path.join(PROTOCOL, "gen_records.py"), mode, "--thrift", THRIFT,
                               "--schema", self.schema, "--out", out, "--split", "room_server=3"],
                              capture_output=True, text=True)

    def test_the_schema_as_it_is_is_taken(self):
        out = os.path.join(self.top, "out")
        for mode in ("records", "roomwire"):
            result = self.generate(mode, out)
            self.assertEqual(result.returncode, 0, mode + ": " + result.stderr)
        self.assertTrue(os.path.isfile(os.path.join(out, "protocol", "room_requests.h")))

    def test_each_fault_is_refused_with_its_reason(self):
        for number, (what, mode, name, text, planted, reason) in enumerate(CASES):
            with self.subTest(what):
                out = os.path.join(self.top, "out%d" % number)
                path = os.path.join(self.schema, name)
                with open(path, encoding="utf-8") as f:
                    original = f.read()
                self.assertEqual(original.count(text), 1, "the case no longer finds its place in " + name)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(original.replace(text, planted))
                try:
                    result = self.generate(mode, out)
                finally:
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(original)
                self.assertNotEqual(result.returncode, 0, what)
                self.assertIn(reason, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(out, "protocol", "room_requests.h")), what)


if __name__ == "__main__":
    unittest.main()
