// The message box for errors that come before the skin is loaded (a skin
// that fails to load, a missing program folder): plain, and on stderr too,
// so the reason is seen even where no window can be shown.
#include <algorithm>
#include <cstdio>

#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/gui/GuiSystem.h"
#include "platform/widgets/PlainDialog.h"

namespace platform {
namespace {

class MessageBoxWindow final : public PlainDialog {
 public:
  MessageBoxWindow(std::u16string text, const std::vector<std::pair<std::u16string, INT_PTR>>& buttons, INT_PTR cancel,
                   UINT icon)
      : text_(std::move(text)), icon_(icon) {
    SetButtons(buttons);
    cancelId_ = cancel;
  }
  static constexpr int kIconSide = 32;
  static constexpr int kIconSpace = kIconSide + 12;

 protected:
  void PaintBody(HDC dc, const RECT& body) override {
    RECT r = body;
    if (icon_) {
      // red for errors, amber for warnings, the accent blue for notes
      COLORREF fill = icon_ == MB_ICONERROR ? RGB(208, 48, 48) : icon_ == MB_ICONWARNING ? RGB(232, 150, 20) : kAccent;
      HBRUSH brush = CreateSolidBrush(fill);
      HPEN pen = CreatePen(PS_SOLID, 1, fill);
      HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
      Ellipse(dc, body.left, body.top, body.left + kIconSide, body.top + kIconSide);
      SelectObject(dc, oldBrush);
      SelectObject(dc, oldPen);
      DeleteObject(brush);
      DeleteObject(pen);
      RECT mark{body.left, body.top, body.left + kIconSide, body.top + kIconSide};
      HGDIOBJ oldFont = SelectObject(dc, Font(true));
      COLORREF oldColour = SetTextColor(dc, RGB(255, 255, 255));
      DrawTextW(dc, icon_ == MB_ICONINFORMATION ? u"i" : u"!", -1, &mark, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      SetTextColor(dc, oldColour);
      SelectObject(dc, oldFont);
      r.left += kIconSpace;
      r.top += 6;
    }
    DrawTextW(dc, text_.c_str(), -1, &r, DT_LEFT | DT_WORDBREAK);
  }

 private:
  std::u16string text_;
  UINT icon_;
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
    case MB_OKCANCEL:
      buttons = {{u"确定", IDOK}, {u"取消", IDCANCEL}};
      cancel = IDCANCEL;
      break;
    case MB_YESNOCANCEL:
      buttons = {{u"是", IDYES}, {u"否", IDNO}, {u"取消", IDCANCEL}};
      cancel = IDCANCEL;
      break;
    case MB_YESNO:
      buttons = {{u"是", IDYES}, {u"否", IDNO}};
      cancel = IDNO;
      break;
    default:
      buttons = {{u"确定", IDOK}};
      break;
  }
  // Nobody could answer a box on the headless display (but a test's hook).
  GuiSystem* system = GuiSystem::IfRunning();
  if (!system || (system->Backend().Kind() != DisplayKind::X11 && !DialogHookSet()))
    return static_cast<int>(buttons.front().second);

  // As tall as the text needs, within reason.
  constexpr int kWidth = 380;
  UINT icon = type & 0xF0;
  if (icon != MB_ICONERROR && icon != MB_ICONWARNING && icon != MB_ICONINFORMATION) icon = 0;
  const int textWidth = kWidth - 24 - (icon ? MessageBoxWindow::kIconSpace : 0);
  HDC screen = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"微软雅黑");
  HGDIOBJ old = SelectObject(screen, font);
  RECT need{0, 0, textWidth, 0};
  DrawTextW(screen, text.c_str(), -1, &need, DT_LEFT | DT_WORDBREAK | DT_CALCRECT);
  SelectObject(screen, old);
  DeleteObject(font);
  DeleteDC(screen);
  const int textHeight = std::min<int>(std::max<int>(need.bottom + (icon ? 6 : 0), 40), 400);
  const int height = PlainDialog::kTitleHeight + 12 + textHeight + 24 + PlainDialog::kButtonHeight + 12;

  MessageBoxWindow box(text, buttons, cancel, icon);
  INT_PTR result = box.Run(owner, kWidth, height, caption.empty() ? std::u16string(u"Lumora") : caption);
  return result < 0 ? static_cast<int>(buttons.front().second) : static_cast<int>(result);
}

}  // namespace platform
