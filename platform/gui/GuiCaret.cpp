// The caret: a rectangle inverted in its window's pixels, blinking on a
// timer of its own (the window procedure never sees it). Painting hides it
// around BeginPaint/EndPaint so the inversion never lands on fresh pixels.
#include "platform/gui/Caret.h"
#include "platform/gui/InputMethod.h"
#include "platform/gui/GuiSystem.h"

using namespace platform;

namespace {

constexpr UINT_PTR kBlinkTimer = 0xCA7E7;
UINT g_blinkMs = 530;

struct Caret {
  HWND hwnd = nullptr;
  int width = 1;
  int height = 1;
  POINT pos;
  int hidden = 1;      // ShowCaret makes it 0
  bool drawn = false;  // the inversion is in the pixels now
  bool painting = false;
};
thread_local Caret t_caret;

bool Invert(Caret& c) {
  if (!IsWindowVisible(c.hwnd)) return false;
  HDC dc = GetDC(c.hwnd);
  if (!dc) return false;
  RECT r{c.pos.x, c.pos.y, c.pos.x + c.width, c.pos.y + c.height};
  InvertRect(dc, &r);
  ReleaseDC(c.hwnd, dc);
  return true;
}

// A hidden window shows no caret; it is repainted whole when it shows again,
// so a caret taken away meanwhile needs no pixels put back. A window with a
// paint due gets its caret when that paint ends: inverted now, it would only
// be taken away again when the paint begins (a key typed moves the caret and
// repaints the text, and each inversion costs a DC).
void Draw(bool on) {
  Caret& c = t_caret;
  if (!c.hwnd || c.painting || c.drawn == on) return;
  if (on && (c.hidden > 0 || GetUpdateRect(c.hwnd, nullptr, FALSE))) return;
  if (Invert(c) || !on) c.drawn = on;
}

void Blink(HWND, UINT, UINT_PTR, DWORD) {
  Caret& c = t_caret;
  if (!c.hwnd || c.hidden > 0) return;
  Draw(!c.drawn);
}

void RestartBlink() {
  Caret& c = t_caret;
  if (c.hwnd) SetTimer(c.hwnd, kBlinkTimer, g_blinkMs, Blink);
}

void MoveSpot() {
  Caret& c = t_caret;
  POINT p{c.pos.x, c.pos.y + c.height};
  if (c.hwnd && ClientToScreen(c.hwnd, &p)) SetInputSpot(c.hwnd, p);
}

}  // namespace

BOOL CreateCaret(HWND hwnd, HBITMAP, int width, int height) {
  if (!IsWindow(hwnd) || GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) return FALSE;
  DestroyCaret();
  Caret& c = t_caret;
  c.hwnd = hwnd;
  c.width = width > 0 ? width : 1;
  c.height = height > 0 ? height : 1;
  c.pos = POINT{};
  c.hidden = 1;
  c.drawn = false;
  c.painting = false;
  RestartBlink();
  MoveSpot();
  return TRUE;
}

BOOL DestroyCaret() {
  Caret& c = t_caret;
  if (!c.hwnd) return FALSE;
  if (IsWindow(c.hwnd)) {
    Draw(false);
    KillTimer(c.hwnd, kBlinkTimer);
  }
  c = Caret{};
  return TRUE;
}

BOOL ShowCaret(HWND hwnd) {
  Caret& c = t_caret;
  if (!c.hwnd || (hwnd && hwnd != c.hwnd) || c.hidden == 0) return FALSE;
  if (--c.hidden == 0) {
    Draw(true);
    RestartBlink();
  }
  return TRUE;
}

BOOL HideCaret(HWND hwnd) {
  Caret& c = t_caret;
  if (!c.hwnd || (hwnd && hwnd != c.hwnd)) return FALSE;
  Draw(false);
  ++c.hidden;
  return TRUE;
}

BOOL SetCaretPos(int x, int y) {
  Caret& c = t_caret;
  if (!c.hwnd) return FALSE;
  if (c.pos.x == x && c.pos.y == y) return TRUE;
  const bool was = c.drawn;
  Draw(false);
  c.pos = POINT{x, y};
  // A caret that moves is shown steadily, then blinks again.
  if (was || c.hidden == 0) {
    Draw(true);
    RestartBlink();
  }
  MoveSpot();
  return TRUE;
}

BOOL GetCaretPos(POINT* out) {
  Caret& c = t_caret;
  if (!out || !c.hwnd) return FALSE;
  *out = c.pos;
  return TRUE;
}

UINT GetCaretBlinkTime() { return g_blinkMs; }

BOOL SetCaretBlinkTime(UINT ms) {
  if (ms == 0) return FALSE;
  g_blinkMs = ms;
  RestartBlink();
  return TRUE;
}

namespace platform {

void CaretPaintBegin(HWND hwnd) {
  Caret& c = t_caret;
  if (c.hwnd != hwnd) return;
  Draw(false);
  c.painting = true;
}

void CaretPaintEnd(HWND hwnd) {
  Caret& c = t_caret;
  if (c.hwnd != hwnd || !c.painting) return;
  c.painting = false;
  if (c.hidden == 0) Draw(true);
}

void CaretWindowDestroyed(HWND hwnd) {
  if (t_caret.hwnd == hwnd) t_caret = Caret{};
}

}  // namespace platform
