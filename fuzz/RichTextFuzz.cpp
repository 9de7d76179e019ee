// The rich text control against arbitrary text (chat lines and pastes:
// lone surrogates, breaks of every kind, stray object marks) and an
// arbitrary run of edits, selections, formats with unterminated face names,
// pictures, undo and redo, scrolling and painting. The first bytes up to a 0xFF 0xFF pair
// are the text as UTF-16 units; every later byte is one operation (the
// first 64).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/gui/Clipboard.h"
#include "platform/gui/GuiSystem.h"
#include "platform/widgets/RichEdit.h"
#include "platform/gui/ScrollBar.h"
#include "platform/widgets/CommonControls.h"

namespace {

constexpr int kMaxOperations = 64;

HWND Host() {
  static HWND host = [] {
    platform::RegisterCommonControls();
    platform::InitWindowSystem(platform::DisplayKind::Headless);
    WNDCLASSEXW wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"RichFuzzHost";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, u"RichFuzzHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                           nullptr);
  }();
  return host;
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

const UINT kKeys[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_HOME, VK_END, VK_DELETE, VK_BACK, VK_PRIOR, VK_NEXT};
constexpr std::size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

// Heights in twips: negative and zero ones, the smallest shown, common ones
// and one far wider than the view. A few stay within Pango's font caches; a
// height of its own for every fourth byte value kept Pango looking fonts up
// again (two threads and a font sort for each new one).
const LONG kHeights[] = {-200, 0, 20, 160, 200, 280, 600, 2320};

}  // namespace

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
  const bool readOnly = at < size && (data[at++] & 1);
  HWND rich =
      CreateWindowExW(0, platform::kRichEditClassName, u"",
                      WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | (readOnly ? ES_READONLY : 0),
                      5, 5, 120, 80, host, nullptr, nullptr, nullptr);
  if (!rich) return 0;
  SetFocus(rich);
  SendMessageW(rich, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text.c_str()));
  platform::SetClipboardText(host, text);
  platform::RichObjects* objects = nullptr;
  SendMessageW(rich, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&objects));
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection32(9, 13, &bits);
  // Every operation lays the text out again: a bound keeps one long input
  // from costing as much as hundreds of short ones.
  for (int ops = 0; at < size && ops < kMaxOperations; ++at, ++ops) {
    const std::uint8_t b = data[at];
    switch (b & 7) {
      case 0: {
        const char16_t c = text.empty() || (b & 8) ? static_cast<char16_t>(b >> 3) : text[(b >> 3) % text.size()];
        SendMessageW(rich, WM_CHAR, c, 1);
        break;
      }
      case 1: {
        const UINT mods = ((b & 8) ? MOD_SHIFT : 0) | ((b & 16) ? MOD_CONTROL : 0);
        SendMessageW(rich, WM_KEYDOWN, kKeys[((b >> 5) + ((b & 8) ? 2u : 0u)) % kKeyCount],
                     static_cast<LPARAM>(platform::KeyModifierBits(mods)));
        break;
      }
      case 2: {
        CHARRANGE r{static_cast<LONG>((b >> 3) % (text.size() + 3)) - 1, static_cast<LONG>((b >> 4) * 7) - 1};
        SendMessageW(rich, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
        break;
      }
      case 3: {
        CHARFORMATW f;
        f.dwMask = (b & 8 ? CFM_BOLD : 0) | (b & 16 ? CFM_SIZE : 0) | (b & 32 ? CFM_FACE : 0) | CFM_COLOR;
        f.dwEffects = b;
        f.yHeight = kHeights[(b >> 2) & 7];
        f.crTextColor = 0xFFFFFFFFu * (b & 1);
        std::memset(f.szFaceName, 0x41, sizeof f.szFaceName);  // no terminating zero
        SendMessageW(rich, EM_SETCHARFORMAT,
                     (b >> 6) == 1   ? SCF_SELECTION
                     : (b >> 6) == 2 ? SCF_ALL
                                     : SCF_DEFAULT,
                     reinterpret_cast<LPARAM>(&f));
        SendMessageW(rich, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
        break;
      }
      case 4:
        if (b & 8)
          objects->InsertObject(picture, b);
        else
          SendMessageW(rich, (b & 16) ? WM_PASTE : WM_CUT, 0, 0);
        break;
      case 5:
        // Undo and redo walk back over everything done so far, pictures too.
        if (b & 0x80)
          SendMessageW(rich, (b & 0x40) ? EM_UNDO : EM_REDO, 0, 0);
        else if (b & 0x40)
          SendMessageW(rich, EM_REPLACESEL, b & 8, reinterpret_cast<LPARAM>(u"x\r\ny"));
        else
          SendMessageW(rich, EM_EXLIMITTEXT, 0, b >> 3);
        break;
      case 6: {
        const LPARAM point = MAKELPARAM((b >> 3) * 4, (b & 0x80) ? 8 : 60);
        SendMessageW(rich, WM_LBUTTONDOWN, MK_LBUTTON, point);
        SendMessageW(rich, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(3, 200));
        SendMessageW(rich, WM_LBUTTONUP, 0, point);
        break;
      }
      default: {
        SendMessageW(rich, (b & 8) ? WM_MOUSEWHEEL : WM_VSCROLL, (b & 8) ? MAKEWPARAM(0, -120) : (b >> 4) % 9, 0);
        std::u16string sel(static_cast<std::size_t>(SendMessageW(rich, WM_GETTEXTLENGTH, 0, 0)) + 1, u'\0');
        SendMessageW(rich, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(sel.data()));
        platform::RichObject o;
        objects->GetObject(b >> 4, &o);
        SendMessageW(rich, EM_GETLINECOUNT, 0, 0);
        Pump();
        UpdateWindow(host);
        break;
      }
    }
  }
  Pump();
  DestroyWindow(rich);
  DeleteObject(picture);
  Pump();
  return 0;
}
