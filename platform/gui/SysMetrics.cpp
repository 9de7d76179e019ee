// System colours in the program's blue-and-white look, the menu and message
// fonts, and notification reflection.
#include "platform/gui/SysMetrics.h"

#include <array>
#include <mutex>

#include "platform/gfx/GdiObjects.h"
#include "platform/widgets/Menu.h"

using namespace platform;

namespace {

constexpr int kColorCount = 31;

// Light neutral faces, the skin's blue for selection and focus.
constexpr std::array<COLORREF, kColorCount> kColors = {
    RGB(232, 236, 242),  // scroll bar
    RGB(40, 80, 140),    // desktop
    RGB(38, 120, 214),   // active caption
    RGB(191, 205, 219),  // inactive caption
    RGB(255, 255, 255),  // menu
    RGB(255, 255, 255),  // window
    RGB(100, 100, 100),  // window frame
    RGB(30, 30, 30),     // menu text
    RGB(30, 30, 30),     // window text
    RGB(255, 255, 255),  // caption text
    RGB(180, 180, 180),  // active border
    RGB(244, 247, 252),  // inactive border
    RGB(171, 171, 171),  // app workspace
    RGB(38, 120, 214),   // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(240, 242, 245),  // button face
    RGB(160, 166, 175),  // button shadow
    RGB(150, 150, 150),  // grey text
    RGB(30, 30, 30),     // button text
    RGB(67, 78, 84),     // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(105, 110, 118),  // dark shadow
    RGB(227, 230, 235),  // light
    RGB(30, 30, 30),     // info text
    RGB(244, 249, 255),  // info background
    RGB(0, 0, 0),        // (unused index 25)
    RGB(0, 102, 204),    // hot light
    RGB(185, 209, 234),  // gradient active caption
    RGB(215, 228, 242),  // gradient inactive caption
    RGB(38, 120, 214),   // menu highlight
    RGB(240, 242, 245),  // menu bar
};

struct SysBrushes {
  std::array<HBRUSH, kColorCount> brushes{};
  HFONT menuFont = nullptr;
  SysBrushes() {
    for (int i = 0; i < kColorCount; ++i) {
      auto b = std::make_shared<BrushObject>();
      b->color = kColors[static_cast<size_t>(i)];
      b->stock = true;
      brushes[static_cast<size_t>(i)] = reinterpret_cast<HBRUSH>(GdiTable::Instance().Insert(b));
    }
    LOGFONTW lf = MenuLogFont();
    menuFont = CreateFontIndirectW(&lf);
    if (auto f = GdiTable::Instance().Find(menuFont)) f->stock = true;
  }
};

SysBrushes& Brushes() {
  static auto* b = new SysBrushes();
  return *b;
}

LOGFONTW UiFont(int height, int weight) {
  LOGFONTW lf;
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  const char16_t face[] = u"微软雅黑";
  std::copy_n(face, sizeof(face) / sizeof(face[0]), lf.lfFaceName);
  return lf;
}

}  // namespace

COLORREF GetSysColor(int index) {
  if (index < 0 || index >= kColorCount) return 0;
  return kColors[static_cast<size_t>(index)];
}

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= kColorCount) return nullptr;
  return Brushes().brushes[static_cast<size_t>(index)];
}

LRESULT SendNotify(HWND control, NMHDR* header) {
  if (!header || !IsWindow(control)) return 0;
  header->hwndFrom = control;
  header->idFrom = static_cast<UINT_PTR>(GetWindowLongPtrW(control, GWLP_ID));
  HWND parent = GetParent(control);
  if (!parent) return 0;
  return SendMessageW(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

namespace platform {

bool ReflectNotification(HWND parent, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  HWND child = nullptr;
  switch (message) {
    case WM_COMMAND:
      child = lParam ? HandleFromValue(lParam) : nullptr;  // menus and accelerators carry no window
      break;
    case WM_NOTIFY:
      if (lParam) child = reinterpret_cast<const NMHDR*>(lParam)->hwndFrom;
      break;
    case WM_HSCROLL:
    case WM_VSCROLL:
      child = lParam ? HandleFromValue(lParam) : nullptr;  // zero: the window's own scroll bars
      break;
    case WM_DRAWITEM:
      if (lParam && reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->CtlType != ODT_MENU)
        child = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem;
      break;
    case WM_MEASUREITEM:
      if (lParam && reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam)->CtlType != ODT_MENU)
        child = GetDlgItem(parent, static_cast<int>(reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam)->CtlID));
      break;
    default:
      return false;
  }
  // Only the window's own children: a forged handle reaches nobody else.
  if (!child || !IsWindow(child) || GetParent(child) != parent) return false;
  LRESULT r = SendMessageW(child, OCM__BASE + message, wParam, lParam);
  if (result) *result = r;
  return true;
}

LOGFONTW MenuLogFont() { return UiFont(-12, FW_NORMAL); }
LOGFONTW MessageLogFont() { return UiFont(-12, FW_NORMAL); }
HFONT MenuFont() { return Brushes().menuFont; }

}  // namespace platform
