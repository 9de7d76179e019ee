"""scripts/check-layers, check-message-ids and check-modal-loops against planted trees."""
import os
import shutil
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
    ("rows included from a file of their own", "module/SocketLayerNetWork/Rows.inc", '#include "media/Codec.h"\n'),
]

# Files the layers cannot place: each a failure of its own, whatever it includes.
UNPLACED_CASES = [
    ("a top folder not listed", "service/Up.cpp", "int f();\n"),
    ("a folder without code in a top folder not listed", "assets/logo.png", "png"),
    ("a folder under module/ that is no layer", "module/Recorder/Rec.cpp", '#include "platform/msg/WindowCore.h"\n'),
    ("a folder under platform/ that is no library", "platform/video/Cap.h", "#pragma once\n"),
    ("a kind of file not known", "media/Codec.hxx", '#include "classroom/RoomEvents.h"\n'),
    ("code in a folder without code", "skin/Paint.cpp", '#include "classroom/RoomEvents.h"\n'),
    ("a file without a kind that is no script", "media/Codec", '#include "classroom/RoomEvents.h"\n'),
    ("a file of the top folder not listed", "Notes.cpp", "int f();\n"),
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


def tree(case, files):
    """A git tree of `files`, removed when the test case ends."""
    top = tempfile.mkdtemp(prefix="checks-")
    case.addCleanup(shutil.rmtree, top)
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
        top = tree(self, CLEAN)
        for script in ("check-layers", "check-message-ids"):
            result = run(script, top)
            self.assertEqual(result.returncode, 0, script + ": " + result.stderr)

    def test_each_include_that_goes_up_fails(self):
        for what, path, text in LAYER_CASES:
            with self.subTest(what):
                result = run("check-layers", tree(self, {**CLEAN, path: text}))
                self.assertNotEqual(result.returncode, 0, what)
                self.assertIn(path + ":1 includes", result.stderr)

    def test_each_file_the_layers_cannot_place_fails(self):
        for what, path, text in UNPLACED_CASES:
            with self.subTest(what):
                result = run("check-layers", tree(self, {**CLEAN, path: text}))
                self.assertNotEqual(result.returncode, 0, what)
                self.assertIn("check-layers: " + path + ": ", result.stderr)

    def test_scripts_fuzzing_inputs_and_files_below_a_layer_pass(self):
        top = tree(self, {**CLEAN, "tools/make-pages": "#!/bin/sh\n", "fuzz/corpus/chat/a1": "&img=1,0&",
                          "scripts/run": "exec lumora\n", "media/sub/Up.cpp": '#include "media/Codec.h"\n',
                          "platform/gui/x11/X.cpp": '#include "platform/gui/Window.h"\n',
                          "platform/lazycodecs/T.S": "#pragma once\n", "CMakeLists.txt": "project(x)\n"})
        result = run("check-layers", top)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_each_message_named_by_its_number_fails(self):
        for what, body in MESSAGE_CASES:
            with self.subTest(what):
                source = "void f(const Head& head, const Msg* message, int message_id) {\n  " + body + "\n}\n"
                result = run("check-message-ids", tree(self, {**CLEAN, "classroom/Plant.cpp": source}))
                self.assertNotEqual(result.returncode, 0, what)
                self.assertIn("classroom/Plant.cpp:", result.stderr)

    def test_a_message_by_its_number_in_included_rows_fails(self):
        rows = "{217, PostRoomObject<WM_ROOM_CHAT_NOTIFY>, kNone},\n"
        result = run("check-message-ids", tree(self, {**CLEAN, "module/SocketLayerNetWork/Rows.inc": rows}))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("module/SocketLayerNetWork/Rows.inc:1:", result.stderr)


# A tree whose boxes open and return, with the gesture sites the modal-loop
# check lists, each making its one call.
LOOPS_CLEAN = {
    "platform/gui/GuiDialog.cpp": ("int MessageLoop::Run() {\n  while (GetMessageW(&m, nullptr, 0, 0) > 0) {}\n}\n"
                                   "INT_PTR DialogBoxParamW(HWND p) { return RunModalLoop(p); }\n"),
    "platform/msg/WindowMessage.h": "inline BOOL GetMessage(MSG* m) { return GetMessageW(m, 0, 0, 0); }\n",
    "platform/widgets/MenuPopup.cpp": ("void Track() {\n  GetMessageW(&m, nullptr, 0, 0);\n}\n"
                                       "BOOL TrackPopupMenu(HMENU m) { return TrackPopupMenuEx(m); }\n"),
    "platform/gui/ScrollBar.cpp": "void Drag() { GetMessageW(&m, nullptr, 0, 0); }\n",
    "platform/gui/GuiInput.cpp": "void RunSizeMoveLoop() { GetMessageW(&m, nullptr, 0, 0); }\n",
    "dialogs/CBODWindowBase.cpp": ("int CBODNoActivePopupWindow::Create() {\n  RunModalLoop();\n}\n"
                                   "void CBODNoActivePopupWindow::RunModalLoop() { GetMessageW(&msg, nullptr, 0, 0); }\n"),
    "classroom/CDocumentsPanel.cpp": "void Menu() { TrackPopupMenu(menu, 0, x, y, 0, hwnd, nullptr); }\n",
    "classroom/CWndUserList.cpp": "void Menu() { TrackPopupMenu(menu, 0, x, y, 0, hwnd, nullptr); }\n",
    "uiengine/controls/duMenuBar.cpp": "void Open() { TrackPopupMenu(menu, 0, x, y, 0, hwnd, nullptr); }\n",
    # what is no call: a declaration, a definition, comments and texts
    "app/skin/SkinDialog.h": ("class CSkinDialog {\n  INT_PTR DoModal(HWND parent);\n  HWND Show(HWND o);\n};\n"
                              "int ShowMessageBox(std::u16string_view text, unsigned type = 0);\n"),
    "program/Main.cpp": ("// no box waits here with DoModal(owner) or ShowMessageBox(text)\n"
                         "/* nor GetMessageW(&m) */\nconst char16_t* kWhy = u\"DoModal(\";\n"
                         "void Open(CSkinDialog& d) { d.Show(owner, [](INT_PTR) {}); }\n"),
    "tests/program/T.cpp": "TEST(T, Waits) { EXPECT_EQ(dialog.DoModal(nullptr), 1); }\n",
}

LOOP_CASES = [
    ("a dialog run modally", "program/Plant.cpp", "void f(CDlgInput& input) {\n  input.DoModal(m_hWnd);\n}\n", 2),
    ("its result compared", "dialogs/Plant.cpp", "bool f() { return box.DoModal(owner) == 1; }\n", 1),
    ("a message box that waits", "classroom/Plant.cpp", "void f() {\n  if (ShowMessageBox(u\"?\", 1) == kIdOk) {}\n}\n",
     2),
    ("through a pointer", "app/Plant.cpp", "void f(CSkinDialog* d) { d->DoModal(nullptr); }\n", 1),
    ("a loop of one's own", "media/Plant.cpp", "void f() {\n  MSG m;\n  while (GetMessageW(&m, nullptr, 0, 0)) {}\n}\n", 3),
    ("a queue emptied by hand", "web/Plant.cpp",
     "void f() { while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m); }\n", 1),
    ("a file dialog that waits", "module/DocumentManager/Plant.cpp", "void f() { GetOpenFileNameW(&ofn); }\n", 1),
    ("a gesture's call elsewhere in its file's folder", "platform/gui/Other.cpp",
     "void f() { GetMessageW(&m, nullptr, 0, 0); }\n", 1),
]


class ModalLoops(unittest.TestCase):
    def test_the_clean_tree_passes(self):
        result = run("check-modal-loops", tree(self, LOOPS_CLEAN))
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_each_planted_modal_loop_fails(self):
        for what, path, text, line in LOOP_CASES:
            with self.subTest(what):
                result = run("check-modal-loops", tree(self, {**LOOPS_CLEAN, path: text}))
                self.assertNotEqual(result.returncode, 0, what)
                self.assertIn("check-modal-loops: %s:%d: " % (path, line), result.stderr)

    def test_a_listed_site_that_no_longer_loops_fails(self):
        result = run("check-modal-loops",
                     tree(self, {**LOOPS_CLEAN, "platform/gui/ScrollBar.cpp": "void Drag() { SetCapture(h); }\n"}))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("platform/gui/ScrollBar.cpp: listed for GetMessageW", result.stderr)


if __name__ == "__main__":
    unittest.main()
