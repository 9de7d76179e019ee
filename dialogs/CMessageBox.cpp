/*
 * Builds the skinned message box and registers it as the application's box opener. ButtonsForType
 * and IconForType turn the type bits into button labels, results and an icon number. OnInitDialog
 * attaches DlgMessageBox, grows the window to fit the text, centres it, and sets up the icon and
 * the buttons. Skin clicks and WM_COMMAND end the dialog with the stored results. g_current tracks
 * the box that is up and is cleared on answer, destroy or destruction. RegisterSkinMessageBox
 * chooses between the skinned box, the plain box and a deferred answer.
 */
#include "dialogs/CMessageBox.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "app/Logging.h"
#include "app/MessageBox.h"
#include "dialogs/DialogsLog.h"
#include "dialogs/SkinHelpers.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/widgets/Dialogs.h"
#include "platform/gfx/Gdi.h"
#include "platform/widgets/PlainDialog.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duResManager.h"
#include "uiengine/duStyleGroup.h"
#include "uiengine/duTextStyle.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"

namespace {

// Used both for attaching and for checking that the skin has the window.
constexpr const char16_t* kTemplate = u"DlgMessageBox";
constexpr int kButtonGap = 15;
// Only this many leading characters set the text's minimum width.
constexpr size_t kSampleLength = 40;

// Only one box is tracked at a time; opening a second box overwrites the first one's entry.
HWND g_current = nullptr;

// Posted to the box once it is up, for a test's dialog hook.
constexpr UINT kShownMessage = WM_APP + 0x246;

std::u16string Numbered(const char16_t* prefix, int n) {
  // For example, Numbered(u"button_", 2) gives u"button_2".
  return std::u16string(prefix) + platform::utf8_to_utf16(std::to_string(n));
}

}  // namespace

MessageBoxButtons ButtonsForType(unsigned type) {
  MessageBoxButtons b;
  // The low four bits pick a set: button count, labels, the result of each button, and the result
  // given on close. Values above 5 give one unlabelled button with result 0.
  switch (type & 0xF) {
    case 0:
      b = {1, {u"确定"}, {kMbIdOk}, kMbIdOk};
      break;
    case 1:
      b = {2, {u"确定", u"取消"}, {kMbIdOk, kMbIdCancel}, kMbIdCancel};
      break;
    case 2:
      b = {3, {u"终止", u"重试", u"忽略"}, {kMbIdAbort, kMbIdRetry, kMbIdIgnore}, kMbIdIgnore};
      break;
    case 3:
      b = {3, {u"是", u"否", u"取消"}, {kMbIdYes, kMbIdNo, kMbIdCancel}, kMbIdCancel};
      break;
    case 4:
      b = {2, {u"是", u"否"}, {kMbIdYes, kMbIdNo}, kMbIdNo};
      break;
    case 5:
      b = {2, {u"重试", u"取消"}, {kMbIdRetry, kMbIdCancel}, kMbIdCancel};
      break;
    default:
      b = {1, {nullptr}, {0}, 0};
      break;
  }
  return b;
}

int IconForType(unsigned type) {
  // Bits 0x10, 0x20 and 0x30 give icons 3, 2 and 4; anything else gives 1. The number picks the
  // skin control message_icon_<n>.
  switch (type & 0xF0) {
    case 0x10:
      return 3;
    case 0x20:
      return 2;
    case 0x30:
      return 4;
    default:
      return 1;
  }
}

CMessageBox::CMessageBox(const char16_t* text, const char16_t* caption, unsigned type)
    : CSkinDialog(nullptr), m_text(text ? text : u""), m_caption(caption ? caption : u""), m_type(type) {}

HWND CMessageBox::Current() { return g_current; }

CMessageBox::~CMessageBox() {
  // Clears the tracker only when it still points at this box.
  if (m_hWnd && g_current == m_hWnd) g_current = nullptr;
  // the base destroys the window without this part: the skin goes first
  if (duWindowManager* manager = dialogs::SkinManager(); manager && attached_ && m_hWnd) manager->duDetach(m_hWnd);
  attached_ = false;
}

bool CMessageBox::Open(HWND owner, std::function<void(int)> answered) {
  // Refuses to open without a skin manager, or a second time while this object already has a
  // window.
  if (!dialogs::SkinManager() || m_hWnd) return false;
  // Succeeds when Show returns a window; the callback then receives the dialog's result.
  return Show(owner, [this, answered = std::move(answered)](INT_PTR result) {
           // an answered box is hidden until it goes: no box is up
           if (g_current == m_hWnd) g_current = nullptr;
           LOG4CPLUS_INFO(DialogsLog(), "message box: answered (" << result << ")");
           if (answered) answered(static_cast<int>(result));
         }) != nullptr;
}

bool CMessageBox::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_SKIN_NOTIFY:
      result = OnSkinNotify(wParam, lParam);
      return true;
    case kShownMessage:
      platform::RunDialogHook(hwnd);
      return true;
    case WM_COMMAND:
      // Escape and the window manager's close act as the close button, Enter
      // as the first button
      if (LOWORD(wParam) == IDCANCEL)
        EndDialog(m_results[4]);
      else if (LOWORD(wParam) == IDOK)
        EndDialog(m_results[0]);
      // Every WM_COMMAND is consumed, including IDs other than IDOK and IDCANCEL.
      return true;
    default:
      return false;
  }
}

void CMessageBox::OnDestroy() {
  if (g_current == m_hWnd) g_current = nullptr;
  if (duWindowManager* manager = dialogs::SkinManager(); manager && attached_) manager->duDetach(m_hWnd);
  attached_ = false;
  // IsShown still being true here means the window went away without an answer.
  if (IsShown()) LOG4CPLUS_INFO(DialogsLog(), "message box: its window closed under it; no answer");
}

// As every skinned dialog is centred: fitted to its owner's monitor.
void CMessageBox::CenterOverOwner() { CenterWindow(GetWindow(m_hWnd, GW_OWNER)); }

BOOL CMessageBox::OnInitDialog() {
  g_current = m_hWnd;
  duWindowManager* manager = dialogs::SkinManager();
  // Recorded so that OnDestroy and the destructor detach only a skin that was attached.
  attached_ = manager && manager->duAttachUnshown(m_hWnd, kTemplate);
  if (!attached_) {
    LOG4CPLUS_WARN(DialogsLog(), "message box: the skin has no window \"DlgMessageBox\"");
    // Without the skin window, the box ends at once with -1.
    EndDialog(-1);
    return FALSE;
  }
  for (int i = 0; i < 4; ++i) {
    m_buttons[static_cast<size_t>(i)] = dialogs::SkinPlugin(m_hWnd, Numbered(u"button_", i + 1).c_str());
    m_icons[static_cast<size_t>(i)] = dialogs::SkinPlugin(m_hWnd, Numbered(u"message_icon_", i + 1).c_str());
  }
  // An empty caption gets a default title.
  if (m_caption.empty()) m_caption = u"提示";
  duWindow* window = dialogs::SkinWindow(m_hWnd);
  if (window) window->text(m_caption.c_str());
  SetWindowTextW(m_hWnd, m_caption.c_str());

  m_textControl = dialogs::SkinPlugin(m_hWnd, u"message_text");
  SIZE grow{0, 0};
  if (m_textControl) grow = MeasureText(m_textControl);
  RECT wr{};
  GetWindowRect(m_hWnd, &wr);
  // Grows the window by the text's overflow only; MeasureText never returns a negative amount, so
  // the window never shrinks.
  MoveWindow(m_hWnd, wr.left, wr.top, (wr.right - wr.left) + grow.cx, (wr.bottom - wr.top) + grow.cy, TRUE);
  // placed once it has its size
  CenterOverOwner();
  if (m_textControl) m_textControl->text(m_text.c_str());

  const int icon = IconForType(m_type);
  for (duPlugin* p : m_icons)
    if (p) p->visible(FALSE);
  // IconForType always returns 1 to 4, so the index is in range. Only that icon is shown, if the
  // skin has it.
  if (duPlugin* p = m_icons[static_cast<size_t>(icon - 1)]) p->visible(TRUE);

  const MessageBoxButtons b = ButtonsForType(m_type);
  for (int i = 0; i < 4; ++i) {
    m_results[static_cast<size_t>(i)] = b.results[static_cast<size_t>(i)];
    duPlugin* p = m_buttons[static_cast<size_t>(i)];
    if (p && i < b.count && b.texts[static_cast<size_t>(i)]) p->text(b.texts[static_cast<size_t>(i)]);
  }
  // Slot 4 holds the close result, which is used by button_close, Escape and the window manager's
  // close.
  m_results[4] = b.closeResult;
  LayoutButtons(b.count);
  InvalidateRect(m_hWnd, nullptr, TRUE);
  // Posted rather than sent, so the hook runs only after the dialog is up.
  PostMessageW(m_hWnd, kShownMessage, 0, 0);
  return FALSE;
}

SIZE CMessageBox::MeasureText(duPlugin* control) {
  HDC screen = GetDC(m_hWnd);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ oldFont = nullptr;
  duWindowManager* manager = dialogs::SkinManager();
  duResManager* res = manager ? manager->duGetResManager() : nullptr;
  const char16_t* styleName = control->style();
  auto* group = res && styleName ? static_cast<duStyleGroup*>(res->duGetResObj(styleName, DU_RES_STYLEGROUP)) : nullptr;
  if (group) {
    // the first text style of the group gives the font the control draws in
    for (int i = 0; i < group->GetStyleCount(); ++i) {
      duStyleBase* s = group->GetStyleByIndex(i);
      if (s && s->GetType() == DU_STYLE_TEXT) {
        // The font goes into a memory DC, and the old font is restored before the DC is deleted.
        if (HFONT f = static_cast<duTextStyle*>(s)->GetHFont()) oldFont = SelectObject(dc, f);
        break;
      }
    }
  }
  RECT old{};
  control->GetRect(&old);
  RECT r = old;
  const std::u16string sample = m_text.substr(0, std::min(m_text.size(), kSampleLength));
  SIZE one{};
  GetTextExtentPoint32W(dc, sample.c_str(), static_cast<int>(sample.size()), &one);
  // Example: if the first 40 characters measure 300 and the control is 200 wide, the rectangle
  // widens to 300 before wrapping.
  if (one.cx >= r.right - r.left) r.right = r.left + one.cx;
  // DT_CALCRECT draws nothing; it only sets r to the wrapped text's extent.
  DrawTextW(dc, m_text.c_str(), static_cast<int>(m_text.size()), &r, DT_CALCRECT | DT_WORDBREAK);
  int dx = r.right - old.right;
  int dy = r.bottom - old.bottom;
  if (dy < 0) {
    // a short text sits in the middle of the room the skin gives it
    int l = 0, t = 0, rr = 0, b = 0, ha = 0, va = 0, w = 0, h = 0;
    control->GetPosition(&l, &t, &rr, &b, &ha, &va, &w, &h);
    const int textHeight = r.bottom - r.top;
    // Example: a control ending at 100 whose text ends at 60 gives dy = -40, so the top moves down
    // 20 and the control takes the text's height.
    const int newTop = t - dy / 2;
    control->SetPosition(l, newTop, rr, 0, ha, 0, w, textHeight);
    control->Resize(nullptr);
  }
  if (oldFont) SelectObject(dc, oldFont);
  DeleteDC(dc);
  ReleaseDC(m_hWnd, screen);
  // Negative differences are clamped to 0, so the window only ever grows.
  return SIZE{std::max(dx, 0), std::max(dy, 0)};
}

void CMessageBox::LayoutButtons(int count) {
  // Without button_1 there is no button width to use, and the buttons keep the skin's layout.
  duPlugin* first = m_buttons[0];
  if (!first) return;
  RECT fr{};
  first->GetRect(&fr);
  const int w = fr.right - fr.left;
  RECT wr{};
  GetWindowRect(m_hWnd, &wr);
  const int windowWidth = wr.right - wr.left;
  for (int i = 0; i < 4; ++i) {
    duPlugin* p = m_buttons[static_cast<size_t>(i)];
    if (!p) continue;
    if (i >= count) {
      p->visible(FALSE);
      continue;
    }
    int l = 0, t = 0, rr = 0, b = 0, ha = 0, va = 0, pw = 0, ph = 0;
    p->GetPosition(&l, &t, &rr, &b, &ha, &va, &pw, &ph);
    // left edge from the window's left, width and the vertical placement kept
    p->SetPosition(windowWidth - (count - i) * (w + kButtonGap), t, rr, b, 0, va, w, ph);
    p->Resize(nullptr);
    p->visible(TRUE);
    p->Redraw(FALSE);
  }
}

LRESULT CMessageBox::OnSkinNotify(WPARAM wParam, LPARAM lParam) {
  if (dialogs::EventCode(lParam) != dialogs::kEventClick) return 0;
  const std::u16string name = dialogs::SenderName(wParam);
  // button_close ends with the close result.
  if (name == u"button_close") {
    EndDialog(m_results[4]);
    return 0;
  }
  static constexpr std::u16string_view kPrefix = u"button_";
  // Accepts only "button_" followed by one character that is 1 to 4; names such as button_12 are
  // ignored.
  if (name.size() == kPrefix.size() + 1 && name.compare(0, kPrefix.size(), kPrefix) == 0) {
    const int n = name.back() - u'0';
    if (n >= 1 && n <= 4) EndDialog(m_results[static_cast<size_t>(n - 1)]);
  }
  return 0;
}

namespace {

// Owns its CMessageBox, so the box lives as long as the returned handle.
class OpenSkinBox final : public IOpenMessageBox {
 public:
  OpenSkinBox(const std::u16string& text, const std::u16string& caption, unsigned type)
      : box_(text.c_str(), caption.c_str(), type) {}
  CMessageBox& Box() { return box_; }

 private:
  CMessageBox box_;
};

// The plain box, where the skin has no box window.
class OpenPlainBox final : public IOpenMessageBox {
 public:
  explicit OpenPlainBox(std::unique_ptr<platform::PlainDialog> box) : box_(std::move(box)) {}

 private:
  std::unique_ptr<platform::PlainDialog> box_;
};

}  // namespace

void RegisterSkinMessageBox() {
  // Every box opens without a loop: the skinned one, the plain one where the
  // skin has no box, and where nothing can show it, the answer nobody gave
  // (the first button, as on the headless display), from the loop.
  SetOpenBoxHandler([](const void* owner, const std::u16string& text, const std::u16string& caption, unsigned type,
                       BoxAnswered answered) -> std::unique_ptr<IOpenMessageBox> {
    // A null owner is allowed; only a non-null owner that is no longer a window is refused.
    HWND hwnd = static_cast<HWND>(const_cast<void*>(owner));
    if (hwnd && !IsWindow(hwnd)) {
      LOG4CPLUS_INFO(DialogsLog(), "message box for a window that is gone: not shown");
      // A box for a gone owner is never shown; kBoxGone is delivered later.
      return AnswerLater(std::move(answered), kBoxGone);
    }
    duWindowManager* manager = dialogs::SkinManager();
    const bool display = platform::CurrentDisplayKind() == platform::DisplayKind::X11 || platform::DialogHookSet();
    LOG4CPLUS_INFO(DialogsLog(), "box: " << platform::utf16_to_utf8(caption.empty() ? text : caption + u": " + text));
    if (!display) {
      LOG4CPLUS_WARN(DialogsLog(), "message box without a display to show it: " << platform::utf16_to_utf8(text));
      // With no display, the first button's result is delivered later, as if it had been pressed.
      return AnswerLater(std::move(answered), ButtonsForType(type).results[0]);
    }
    // The skinned box is tried only when the skin has the template. If it fails to open, the plain
    // box is tried next.
    if (manager && manager->FindWindowTemplate(kTemplate)) {
      auto open = std::make_unique<OpenSkinBox>(text, caption, type);
      // answered is passed as an lvalue, not moved, so the fallbacks below can still use it.
      if (open->Box().Open(hwnd, answered)) return open;
    }
    auto plain = platform::OpenFallbackMessageBox(
        hwnd, text, caption.empty() ? LoadResString(kIdsProductTitle) : caption, type, answered);
    if (plain) return std::make_unique<OpenPlainBox>(std::move(plain));
    // When no box can open, the answer is the platform's default button, delivered later.
    return AnswerLater(std::move(answered), platform::FallbackDefaultButton(type));
  });
}
