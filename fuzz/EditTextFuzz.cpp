// The EDIT control against arbitrary text (as a paste or WM_SETTEXT brings
// it: lone surrogates, combining marks, line breaks of every kind) and an
// arbitrary run of keys, characters, selections and undo. The first bytes
// up to a 0xFF 0xFF pair are the text as UTF-16 units, the byte after them
// picks the styles, and every later byte is one operation (the first 64).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gui/Clipboard.h"
#include "platform/widgets/Edit.h"
#include "platform/gui/GuiSystem.h"
#include "platform/widgets/CommonControls.h"

namespace {

constexpr int kMaxOperations = 64;

HWND Host() {
  static HWND host = [] {
    platform::RegisterCommonControls();
    platform::InitWindowSystem(platform::DisplayKind::Headless);
    WNDCLASSEXW wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"FuzzHost";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, u"FuzzHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                           nullptr);
  }();
  return host;
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

const UINT kKeys[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_HOME, VK_END, VK_DELETE, VK_BACK, 'A', 'C', 'V', 'X', 'Z'};

}  // namespace

// The font caches fontconfig and Pango keep for the life of the process are
// not leaks of the control.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libpangocairo-1.0.so\n"
         "leak:libharfbuzz.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HWND host = Host();
  std::size_t at = 0;
  std::u16string text;
  for (; at + 1 < size; at += 2) {
    if (data[at] == 0xFF && data[at + 1] == 0xFF) {
      at += 2;
      break;
    }
    text.push_back(static_cast<char16_t>(data[at] | (data[at + 1] << 8)));
  }
  const std::uint8_t styles = at < size ? data[at++] : 0;
  DWORD style = WS_CHILD | WS_VISIBLE;
  if (styles & 1) style |= ES_MULTILINE;
  if (styles & 2) style |= ES_PASSWORD;
  if (styles & 4) style |= ES_AUTOHSCROLL;
  if (styles & 8) style |= ES_AUTOVSCROLL;
  if (styles & 16) style |= ES_WANTRETURN;
  if (styles & 32) style |= ES_NUMBER;
  HWND edit = CreateWindowExW(0, u"EDIT", u"", style, 5, 5, 40 + (styles >> 6) * 60, 30 + (styles >> 6) * 30, host,
                              nullptr, nullptr, nullptr);
  if (!edit) return 0;
  SetFocus(edit);
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  platform::SetClipboardText(host, text);
  // Every operation lays the text out again: a bound keeps one long input
  // from costing as much as hundreds of short ones.
  for (int ops = 0; at < size && ops < kMaxOperations; ++at, ++ops) {
    const std::uint8_t b = data[at];
    switch (b & 7) {
      case 0:
      case 1: {
        // A character from the text or a plain one.
        char16_t c = text.empty() || (b & 8) ? static_cast<char16_t>(0x20 + (b >> 3)) : text[(b >> 3) % text.size()];
        SendMessageW(edit, WM_CHAR, c, 1);
        break;
      }
      case 2: {
        const UINT mods = ((b & 8) ? MOD_SHIFT : 0) | ((b & 16) ? MOD_CONTROL : 0);
        const UINT vk = kKeys[(b >> 5) % (sizeof kKeys / sizeof kKeys[0])];
        SendMessageW(edit, WM_KEYDOWN, vk, static_cast<LPARAM>(platform::KeyModifierBits(mods)));
        break;
      }
      case 3:
        SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>((b >> 3) % (text.size() + 3)) - 1,
                     static_cast<LPARAM>((b >> 4) % (text.size() + 3)) - 1);
        break;
      case 4:
        SendMessageW(edit, (b & 8) ? WM_PASTE : EM_UNDO, 0, 0);
        break;
      case 5:
        SendMessageW(edit, EM_LIMITTEXT, (b >> 3), 0);
        break;
      case 6: {
        const LPARAM point = MAKELPARAM((b >> 3) * 3, (b & 0x80) ? 8 : 20);
        SendMessageW(edit, (b & 8) ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, 0, point);
        SendMessageW(edit, WM_LBUTTONUP, 0, point);
        break;
      }
      default: {
        const auto lines = SendMessageW(edit, EM_GETLINECOUNT, 0, 0);
        const auto index = SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>((b >> 3) % (lines + 1)), 0);
        SendMessageW(edit, EM_LINELENGTH, static_cast<WPARAM>(index), 0);
        char16_t buffer[8] = {7};
        SendMessageW(edit, EM_GETLINE, static_cast<WPARAM>((b >> 3) % (lines + 1)), reinterpret_cast<LPARAM>(buffer));
        SendMessageW(edit, EM_POSFROMCHAR, (b >> 3), 0);
        UpdateWindow(edit);
        break;
      }
    }
  }
  Pump();
  DestroyWindow(edit);
  Pump();
  return 0;
}
