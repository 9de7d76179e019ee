"""scripts/check-layers and scripts/check-message-ids against planted trees."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))

# A tree that keeps the rules: each case adds one file to it.
CLEAN = {
    "platform/msg/WindowCore.h": "#pragma once\n",
    "platform/gfx/Image.h": '#include "platform/msg/WindowCore.h"\n',
    "platform/gui/Window.h": '#include "platform/gfx/Image.h"\n#include <platform/msg/WindowCore.h>\n',
    "platform/widgets/Menu.h": '#include "platform/gui/Window.h"\n',
    "media/Codec.h": '#include "Codec.h"\n#include <vector>\n#include <gtest/gtest.h>\n',
    "classroom/RoomEvents.h": '#include "media/Codec.h"\n#include "../media/Codec.h"\n',
    "tests/classroom/Test.cpp": '#include "../../classroom/RoomEvents.h"\n#include "tests/program/P.h"\n',
    "tests/program/P.h": "#pragma once\n",
    "protocol/schema/messages.thrift": '[{"id": 215, "body": "room.ChatReq"}, {"id": 217, "body": "room.ChatReq"}]\n',
    "module/SocketLayerNetWork/RoomHandler.cpp": (
        "void on(const Head& head, int size, int error_code) {\n"
        "  if (head.msg_id == lum::MsgChatReq::kMsgId) {}\n"
        "  if (size == 215 || error_code == 217) {}\n"
        "  switch (size) {\n    case 215:\n      break;\n  }\n}\n"),
}

LAYER_CASES = [
    ("an include in angle brackets", "platform/gfx/Up.h", "#include <classroom/RoomEvents.h>\n"),
    ("an include through ../", "media/Up.cpp", '#include "../classroom/RoomEvents.h"\n'),
    ("a header beside one in another folder", "media/sub/Up.cpp", '#include "../../classroom/RoomEvents.h"\n'),
    ("messages below drawing", "platform/msg/Up.h", '#include "platform/gfx/Image.h"\n'),
    ("drawing below windows", "platform/gfx/Up.cpp", '#include "platform/gui/Window.h"\n'),
    ("windows below the controls", "platform/gui/Up.cpp", '#include "platform/widgets/Menu.h"\n'),
    ("the product below its tests", "classroom/Up.cpp", '#include "tests/program/P.h"\n'),
]

MESSAGE_CASES = [
    ("a comparison with an accessor", "if (message->msg_id() == 215) {}"),
    ("a number first", "if (217 != head.msg_id) {}"),
    ("a local holding an id", "const auto id = head.msg_id;\n  if (id == 215) {}"),
    ("a parameter named for one", "if (message_id == 217) {}"),
    ("an id set to a number", "head.msg_id = 215;"),
    ("a catalogue look-up", "find_message(217);"),
    ("a switch on an accessor", "switch (message->msg_id()) {\n    case 215:\n      break;\n  }"),
]


def tree(files):
    top = tempfile.mkdtemp(prefix="checks-")
    for path, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(top, path)), exist_ok=True)
        with open(os.path.join(top, path), "w", encoding="utf-8") as f:
            f.write(text)
    subprocess.run(["git", "init", "-q", top], check=True)
    subprocess.run(["git", "-C", top, "add", "-A"], check=True)
    return top


def run(script, top):
    return subprocess.run([sys.executable, os.path.join(SCRIPTS, script), "--root", top],
                          capture_output=True, text=True)


class Checks(unittest.TestCase):
    def test_the_clean_tree_passes_both(self):
        top = tree(CLEAN)
        for script in ("check-layers", "check-message-ids"):
            result = run(script, top)
            self.assertEqual(result.returncode, 0, script + ": " + result.stderr)

    def test_each_include_that_goes_up_fails(self):
        for what, path, text in LAYER_CASES:
            with self.subTest(what):
                result = run("check-layers", tree({**CLEAN, path: text}))
                self.assertNotEqual(result.returncode, 0, what)
                self.assertIn(path + ":1 includes", result.stderr)

    def test_each_message_named_by_its_number_fails(self):
        for what, body in MESSAGE_CASES:
            with self.subTest(what):
                source = "void f(const Head& head, const Msg* message, int message_id) {\n  " + body + "\n}\n"
                result = run("check-message-ids", tree({**CLEAN, "classroom/Plant.cpp": source}))
                self.assertNotEqual(result.returncode, 0, what)
                self.assertIn("classroom/Plant.cpp:", result.stderr)


if __name__ == "__main__":
    unittest.main()
