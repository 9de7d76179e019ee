// The text tool's box: the edit control with a few keys of its own.
#include "module/DocumentManager/PageBoardView.h"

namespace PageBoardView {

namespace {
constexpr char16_t kClassName[] = u"LumoraDrawTextEdit";
WNDPROC g_editProc = nullptr;

// A superclass of "EDIT": its windows hand what they leave to the edit's
// own procedure.
bool RegisterOnce(WNDPROC proc) {
  // GetClassInfoExW fills wc from the system edit class. Its procedure is kept in g_editProc to
  // handle every message this class does not handle itself.
  WNDCLASSEXW wc;
  if (!GetClassInfoExW(nullptr, u"EDIT", &wc)) return false;
  g_editProc = wc.lpfnWndProc;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = kClassName;
  return platform::RegisterClassOnce(wc);
}
}  // namespace

CDrawTextEdit::CDrawTextEdit() = default;

CDrawTextEdit::~CDrawTextEdit() {
  if (hwnd_ && IsWindow(hwnd_)) {
    // The back pointer is cleared first, so messages sent during destruction find no object and go
    // straight to the edit's procedure.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
  }
  if (font_) DeleteObject(font_);
}

HWND CDrawTextEdit::Create(HWND parent) {
  if (!RegisterOnce(&CDrawTextEdit::Proc)) return nullptr;
  // The box starts at 100 x 100. GrowByLine and OnKeyDown later make it taller one line at a time.
  hwnd_ =
      CreateWindowExW(0, kClassName, u"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | ES_MULTILINE | ES_WANTRETURN,
                      0, 0, 100, 100, parent, nullptr, nullptr, nullptr);
  if (!hwnd_) return nullptr;
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // The box is held to 500 characters. Text reads through a 512-unit buffer, which has room for
  // that many plus the terminating NUL.
  SendMessageW(hwnd_, EM_LIMITTEXT, 500, 0);
  return hwnd_;
}

void CDrawTextEdit::ApplyFont() {
  if (!hwnd_) return;
  HFONT font =
      CreateFontW(m_fontHeight, 0, 0, 0, 400, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, m_faceName.c_str());
  if (!font) return;
  // The control gets the new font before the old one is deleted, so it never holds a deleted font.
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (font_) DeleteObject(font_);
  font_ = font;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  // The height measured in a memory DC becomes the step used by GrowByLine and OnKeyDown. If
  // measuring fails, the previous height stays.
  if (GetTextMetricsW(dc, &tm) && tm.tmHeight > 0) m_lineHeight = tm.tmHeight;
  SelectObject(dc, old);
  DeleteDC(dc);
}

void CDrawTextEdit::GrowByLine() {
  RECT r;
  GetClientRect(hwnd_, &r);
  RECT w;
  GetWindowRect(hwnd_, &w);
  // Frame size is window minus client, so the new window keeps the client width and adds exactly
  // one line to the client height.
  const int frameW = (w.right - w.left) - (r.right - r.left);
  const int frameH = (w.bottom - w.top) - (r.bottom - r.top);
  SetWindowPos(hwnd_, nullptr, 0, 0, r.right + frameW, r.bottom + m_lineHeight + frameH,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(GetParent(hwnd_), nullptr, FALSE);
}

std::u16string CDrawTextEdit::Text() const {
  if (!hwnd_) return {};
  char16_t buf[512] = {};
  const LRESULT n = SendMessageW(hwnd_, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buf));
  return std::u16string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

LRESULT CDrawTextEdit::OnKeyDown(WPARAM key, LPARAM lParam) {
  if (key == VK_RETURN) {
    const LRESULT length = SendMessageW(hwnd_, WM_GETTEXTLENGTH, 0, 0);
    const LRESULT limit = SendMessageW(hwnd_, EM_GETLIMITTEXT, 0, 0);
    // Return is not passed on as a key-down. The box only grows a line, and only while the text is
    // under the control's limit.
    if (length < limit) GrowByLine();
    return 0;
  }
  if (key == VK_ESCAPE) {
    // Without a handler, Escape hides and empties the box itself and repaints the parent.
    if (onEscape) {
      onEscape();
    } else {
      ShowWindow(hwnd_, SW_HIDE);
      SetWindowTextW(hwnd_, u"");
      InvalidateRect(GetParent(hwnd_), nullptr, FALSE);
    }
    return 0;
  }
  RECT r;
  GetClientRect(hwnd_, &r);
  const LRESULT lines = SendMessageW(hwnd_, EM_GETLINECOUNT, 0, 0);
  // Before a key reaches the edit, a box whose lines fill its client height grows. A client 100
  // pixels high with 25-pixel lines fits four lines, so a fourth line makes it 125 high.
  if (m_lineHeight > 0 && lines == r.bottom / m_lineHeight) GrowByLine();
  // Keys with no meaning of our own still move the caret and delete.
  return CallWindowProcW(g_editProc, hwnd_, WM_KEYDOWN, key, lParam);
}

LRESULT CDrawTextEdit::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CDrawTextEdit*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && msg == WM_KEYDOWN) return self->OnKeyDown(wParam, lParam);
  // Clearing hwnd_ on the last message lets Text and ApplyFont see that the window is gone.
  if (self && msg == WM_NCDESTROY) self->hwnd_ = nullptr;
  return CallWindowProcW(g_editProc, hwnd, msg, wParam, lParam);
}

}  // namespace PageBoardView
