// The message box for errors that come before the skin is loaded (a skin
// that fails to load, a missing program folder): plain, and on stderr too,
// so the reason is seen even where no window can be shown.
#include <algorithm>
#include <cstdio>

#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gui/PlainDialog.h"

namespace platform {
namespace {

class MessageBoxWindow final : public PlainDialog {
 public:
  MessageBoxWindow(std::u16string text, const std::vector<std::pair<std::u16string, INT_PTR>>& buttons, INT_PTR cancel)
      : text_(std::move(text)) {
    SetButtons(buttons);
    cancelId_ = cancel;
  }

 protected:
  void PaintBody(HDC dc, const RECT& body) override {
    RECT r = body;
    DrawTextW(dc, text_.c_str(), -1, &r, DT_LEFT | DT_WORDBREAK);
  }

 private:
  std::u16string text_;
};

}  // namespace

int FallbackMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) {
  std::string line = utf16_to_utf8(caption.empty() ? text : caption + u": " + text);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  log_line(LogLevel::Error, line);

  std::vector<std::pair<std::u16string, INT_PTR>> buttons;
  INT_PTR cancel = IDOK;
  switch (type & 0xF) {
    case MB_OKCANCEL: buttons = {{u"确定", IDOK}, {u"取消", IDCANCEL}}; cancel = IDCANCEL; break;
    case MB_YESNOCANCEL: buttons = {{u"是", IDYES}, {u"否", IDNO}, {u"取消", IDCANCEL}}; cancel = IDCANCEL; break;
    case MB_YESNO: buttons = {{u"是", IDYES}, {u"否", IDNO}}; cancel = IDNO; break;
    default: buttons = {{u"确定", IDOK}}; break;
  }
  // Nobody could answer a box on the headless display (but a test's hook).
  GuiSystem* system = GuiSystem::IfRunning();
  if (!system || (system->Backend().Kind() != DisplayKind::X11 && !DialogHookSet()))
    return static_cast<int>(buttons.front().second);

  // As tall as the text needs, within reason.
  constexpr int kWidth = 380;
  HDC screen = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"微软雅黑");
  HGDIOBJ old = SelectObject(screen, font);
  RECT need{0, 0, kWidth - 24, 0};
  DrawTextW(screen, text.c_str(), -1, &need, DT_LEFT | DT_WORDBREAK | DT_CALCRECT);
  SelectObject(screen, old);
  DeleteObject(font);
  DeleteDC(screen);
  const int textHeight = std::min<int>(std::max<int>(need.bottom, 40), 400);
  const int height = PlainDialog::kTitleHeight + 12 + textHeight + 24 + PlainDialog::kButtonHeight + 12;

  MessageBoxWindow box(text, buttons, cancel);
  INT_PTR result = box.Run(owner, kWidth, height, caption.empty() ? std::u16string(u"Lumora") : caption);
  return result < 0 ? static_cast<int>(buttons.front().second) : static_cast<int>(result);
}

}  // namespace platform
