/*
 * Builds a chat panel: a top-level window holding a read-only rich edit for the talk and an
 * editable one for input. Create subclasses the input with InputProc, keeping the old procedure in
 * g_inputProc and the panel in g_panel so that the key handler can call Send. Send copies the
 * input's text to the end of the view as a green time header and a blue body, with a face at the
 * start and wherever the input held a picture, then empties the input. Destroying the window
 * resets g_panel and posts a quit message.
 */
#include "tests/platform_gui/demo/RichDemo.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/gui/GuiSystem.h"

namespace richdemo {

namespace {

constexpr char16_t kClass[] = u"RichDemoPanel";
WNDPROC g_inputProc = nullptr;
Panel g_panel;

// Every masked attribute comes from this call, so italic, underline and strike-out are cleared,
// and bold is set only when asked. The height is in twips, so 200 is 10 points. The copy includes
// the face name's terminator.
CHARFORMATW Format(int twips, COLORREF colour, bool bold = false) {
  CHARFORMATW f;
  f.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_SIZE | CFM_COLOR | CFM_FACE;
  f.dwEffects = bold ? CFE_BOLD : 0;
  f.yHeight = twips;
  f.crTextColor = colour;
  const char16_t face[] = u"宋体";
  std::copy(std::begin(face), std::end(face), f.szFaceName);
  return f;
}

void Select(HWND h, LONG a, LONG b) {
  CHARRANGE r{a, b};
  SendMessageW(h, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
}

LONG SelStart(HWND h) {
  CHARRANGE r{};
  SendMessageW(h, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&r));
  return r.cpMin;
}

platform::RichObjects* Objects(HWND h) {
  platform::RichObjects* o = nullptr;
  // Returns null when the control hands back no object interface; callers then skip the pictures.
  SendMessageW(h, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&o));
  return o;
}

void InsertFace(HWND h) {
  // The bitmap is deleted once the insert has been tried, including when no interface was found.
  HBITMAP face = MakeFace(20);
  if (auto* o = Objects(h)) o->InsertObject(face, kFace);
  DeleteObject(face);
}

// Enter sends and F2 puts a face; everything else is the rich edit's own.
LRESULT InputProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  // The high bit of GetKeyState is set while Shift is down. Enter without Shift sends and is
  // swallowed.
  if (m == WM_KEYDOWN && w == VK_RETURN && !(GetKeyState(VK_SHIFT) & 0x8000)) {
    Send(g_panel);
    return 0;
  }
  // The character that follows such an Enter is dropped too, so no line break is typed.
  // Shift+Enter reaches the rich edit, which takes returns because of ES_WANTRETURN.
  if (m == WM_CHAR && (w == u'\r' || w == u'\n') && !(GetKeyState(VK_SHIFT) & 0x8000)) return 0;
  // VK_F1 + 1 is the F2 key.
  if (m == WM_KEYDOWN && w == VK_F1 + 1) {
    InsertFace(hwnd);
    return 0;
  }
  return CallWindowProcW(g_inputProc, hwnd, m, w, l);
}

LRESULT PanelProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CLOSE) {
    DestroyWindow(hwnd);
    return 0;
  }
  if (m == WM_DESTROY) {
    g_panel = Panel{};
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

}  // namespace

HBITMAP MakeFace(int side) {
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection32(side, side, &bits);
  if (!b) return nullptr;
  auto* p = static_cast<uint32_t*>(bits);
  // c is the pixel centre and r the radius; for side 20 both are 9.5. Pixels within r are filled,
  // the outer 1.5 pixels with the border value, and pixels outside stay 0.
  const double c = (side - 1) / 2.0, r = side / 2.0 - 0.5;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double dx = x - c, dy = y - c, d = std::sqrt(dx * dx + dy * dy);
      uint32_t v = 0;
      if (d <= r) v = d > r - 1.5 ? 0xFFB07A10 : 0xFFF2C12E;
      // For side 20, the eyes are where |dx| is within 1.2 of 3.6 and dy lies between -4.4 and -1.
      // The smile is a band between 0.45 and 0.62 of the radius, below dy 1.6.
      const bool eye = std::abs(std::abs(dx) - side * 0.18) < 1.2 && dy > -side * 0.22 && dy < -side * 0.05;
      const bool smile = d > r * 0.45 && d < r * 0.62 && dy > side * 0.08;
      if (eye || smile) v = 0xFF503010;
      p[y * side + x] = v;
    }
  return b;
}

Panel Create(int x, int y) {
  // Registration runs once per process. If it failed, every later Create returns null handles.
  static bool registered = [] {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = PanelProc;
    wc.lpszClassName = kClass;
    wc.hbrBackground = CreateSolidBrush(RGB(233, 241, 250));
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered) return {};
  Panel p;
  p.top = CreateWindowExW(0, kClass, u"Chat", WS_POPUP | WS_VISIBLE, x, y, kWidth, kHeight, nullptr, nullptr, nullptr,
                          nullptr);
  if (!p.top) return {};
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | ES_MULTILINE | ES_WANTRETURN;
  p.view =
      CreateWindowExW(0, platform::kRichEditClassName, u"", style | ES_AUTOVSCROLL | ES_READONLY, kView.left, kView.top,
                      kView.right - kView.left, kView.bottom - kView.top, p.top, nullptr, nullptr, nullptr);
  p.input = CreateWindowExW(0, platform::kRichEditClassName, u"", style | ES_AUTOVSCROLL, kInput.left, kInput.top,
                            kInput.right - kInput.left, kInput.bottom - kInput.top, p.top, nullptr, nullptr, nullptr);
  if (!p.view || !p.input) {
    // Destroying the top window here runs PanelProc's WM_DESTROY, which also clears g_panel and
    // posts a quit message.
    DestroyWindow(p.top);
    return {};
  }
  SendMessageW(p.input, EM_EXLIMITTEXT, 0, 512);
  const CHARFORMATW typing = Format(200, RGB(0, 0, 160));
  SendMessageW(p.input, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&typing));
  // The old procedure is stored so that InputProc can forward everything it does not handle.
  g_inputProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(p.input, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&InputProc)));
  g_panel = p;
  SetFocus(p.input);
  return p;
}

bool Send(const Panel& panel) {
  const auto length = static_cast<std::size_t>(SendMessageW(panel.input, WM_GETTEXTLENGTH, 0, 0));
  if (length == 0) return false;
  // Allocates one unit more than the length for the terminator; the resize keeps only what
  // WM_GETTEXT copied.
  std::u16string text(length + 1, u'\0');
  text.resize(static_cast<std::size_t>(
      SendMessageW(panel.input, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
  // Where the input's pictures are, so the view gets a face at each.
  std::vector<LONG> faces;
  if (auto* o = Objects(panel.input))
    for (LONG i = 0; i < o->GetObjectCount(); ++i) {
      platform::RichObject got;
      // Positions are kept in object index order, and the loop below uses them as ascending
      // character positions.
      if (o->GetObject(i, &got)) faces.push_back(got.cp);
    }

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
  std::u16string header(clock, clock + std::char_traits<char>::length(clock));
  header += u"  我 对 所有人说：\r\n";

  HWND view = panel.view;
  // A position far past any text puts the caret at the end. start and body record where each part
  // begins, so only that part is formatted.
  Select(view, 1 << 30, 1 << 30);
  const LONG start = SelStart(view);
  SendMessageW(view, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(header.c_str()));
  Select(view, start, -1);
  const CHARFORMATW green = Format(180, RGB(0, 128, 0));
  SendMessageW(view, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&green));
  Select(view, 1 << 30, 1 << 30);
  const LONG body = SelStart(view);
  // Each line starts with a face; the input's own pictures come as faces too.
  InsertFace(view);
  std::u16string rest = u" ";
  LONG at = 0;
  // Each picture takes one position of the text, which face + 1 skips. For "ab", a picture at 2,
  // then "cd", the view gets a face, " ab", a face, and "cd" with a line break.
  for (LONG face : faces) {
    rest += text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(face - at));
    SendMessageW(view, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(rest.c_str()));
    rest.clear();
    InsertFace(view);
    at = face + 1;
  }
  rest += text.substr(static_cast<std::size_t>(at)) + u"\r\n";
  SendMessageW(view, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(rest.c_str()));
  // The body, faces included, becomes blue at 11 points. The caret then returns to the end, so the
  // auto-scrolling view follows the latest line.
  Select(view, body, -1);
  const CHARFORMATW blue = Format(220, RGB(0, 0, 255));
  SendMessageW(view, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&blue));
  Select(view, 1 << 30, 1 << 30);

  SendMessageW(panel.input, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
  return true;
}

}  // namespace richdemo
