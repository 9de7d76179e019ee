#pragma once
// A small chat panel made of two rich edits the way the classroom uses them:
// a read-only talk view that follows its end, and an input box. Enter in the
// input box sends: the talk view gets a green header and the typed text in
// blue with a face picture, and the input box empties. F2 puts a face at the
// input's caret. Tests drive it; `demo_rich` shows it.
#include <string>

#include "platform/widgets/RichEdit.h"

namespace richdemo {

// Window coordinates of the parts a test points at.
constexpr RECT kView{8, 8, 392, 238};
constexpr RECT kInput{8, 246, 392, 312};
constexpr int kWidth = 400, kHeight = 320;
// The value a face picture is tagged with.
constexpr uint64_t kFace = 1;

struct Panel {
  HWND top = nullptr;
  HWND view = nullptr;
  HWND input = nullptr;
};

// Makes and shows the panel at (x, y); null windows when it cannot.
Panel Create(int x, int y);
// What Enter does: the input's text (and pictures) goes to the talk view.
// False when the input was empty.
bool Send(const Panel& panel);
// A new face picture (the caller deletes it).
HBITMAP MakeFace(int side);

}  // namespace richdemo
