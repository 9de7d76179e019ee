// The message box for errors that come before the skin is loaded (a skin
// that fails to load, a missing program folder): plain, and on stderr too,
// so the reason is seen even where no window can be shown.
#include <algorithm>
#include <cstdio>
#include <memory>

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

namespace {

std::vector<std::pair<std::u16string, INT_PTR>> ButtonsOf(UINT type, INT_PTR* cancel) {
  *cancel = IDOK;
  switch (type & 0xF) {
    case MB_OKCANCEL:
      *cancel = IDCANCEL;
      return {{u"确定", IDOK}, {u"取消", IDCANCEL}};
    case MB_YESNOCANCEL:
      *cancel = IDCANCEL;
      return {{u"是", IDYES}, {u"否", IDNO}, {u"取消", IDCANCEL}};
    case MB_YESNO:
      *cancel = IDNO;
      return {{u"是", IDYES}, {u"否", IDNO}};
    default:
      return {{u"确定", IDOK}};
  }
}

// The text to stderr and the log, always; the box, sized to the text, when a
// display can show it (null otherwise).
std::unique_ptr<MessageBoxWindow> MakeBox(const std::u16string& text, const std::u16string& caption, UINT type,
                                          int* width, int* height) {
  std::string line = utf16_to_utf8(caption.empty() ? text : caption + u": " + text);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  log_line(LogLevel::Error, line);
  INT_PTR cancel = IDOK;
  const auto buttons = ButtonsOf(type, &cancel);
  // Nobody could answer a box on the headless display (but a test's hook).
  GuiSystem* system = GuiSystem::IfRunning();
  if (!system || (system->Backend().Kind() != DisplayKind::X11 && !DialogHookSet())) return nullptr;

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
  *width = kWidth;
  *height = PlainDialog::kTitleHeight + 12 + textHeight + 24 + PlainDialog::kButtonHeight + 12;
  return std::make_unique<MessageBoxWindow>(text, buttons, cancel, icon);
}

}  // namespace

int FallbackDefaultButton(UINT type) {
  INT_PTR cancel = IDOK;
  return static_cast<int>(ButtonsOf(type, &cancel).front().second);
}

std::unique_ptr<PlainDialog> OpenFallbackMessageBox(HWND owner, const std::u16string& text,
                                                    const std::u16string& caption, UINT type,
                                                    std::function<void(int)> answered) {
  int width = 0, height = 0;
  auto box = MakeBox(text, caption, type, &width, &height);
  if (!box) return nullptr;
  const int fallback = FallbackDefaultButton(type);
  if (!box->Open(owner, width, height, caption.empty() ? std::u16string(u"Lumora") : caption,
                 [answered = std::move(answered), fallback](INT_PTR result) {
                   if (answered)
                     answered(result < 0 && result != PlainDialog::kGoneWithOwner ? fallback
                                                                                  : static_cast<int>(result));
                 }))
    return nullptr;
  return box;
}

}  // namespace platform
