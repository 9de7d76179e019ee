/*
 * Implements the three tip windows shown beside classroom controls. The account tip and the notice
 * tip are each made hidden once, attach their skin window on WM_CREATE and detach it on
 * WM_DESTROY. On each show they map the anchor control's rectangle to screen coordinates, remember
 * the anchor window and a handle to the control, and start a timer whose ticks hide the tip once
 * the pointer is outside both the tip and the control. Losing the program's activation hides
 * either tip at once. The account tip reads its user and classroom through a weakly held session,
 * using a server clock and URL opener that every instance shares through function-local statics.
 * The balloon is a modeless dialog that owns itself: its timer destroys the window, and
 * WM_NCDESTROY then deletes the object.
 */
#include "dialogs/CTips.h"

#include <algorithm>
#include <cstdio>

#include "app/CSoftConfig.h"
#include "app/Logging.h"
#include "app/ShellHelpers.h"
#include "app/TextHelpers.h"
#include "classroom/CRoomSession.h"
#include "dialogs/DialogsLog.h"
#include "dialogs/PopupPlacement.h"
#include "dialogs/SkinHelpers.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/appdata.h"
#include "platform/gui/Shell.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duPluginHandle.h"
#include "uiengine/duResManager.h"
#include "uiengine/duStyleGroup.h"
#include "uiengine/duTextStyle.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"

namespace {

// One clock shared by all account tips, empty until SetServerClock is called; FillFields then
// falls back to the platform's real-time seconds.
std::function<int64_t()>& ServerClock() {
  static std::function<int64_t()> clock;
  return clock;
}

// Empty until SetUrlOpener is called; OpenTicketPage then falls back to OpenUrl.
std::function<int(std::u16string_view)>& UrlOpener() {
  static std::function<int(std::u16string_view)> opener;
  return opener;
}

// Binds the named skin window to an already created window without showing it; false when there is
// no skin manager or the attach fails.
bool Attach(HWND hwnd, const char16_t* name) {
  duWindowManager* manager = dialogs::SkinManager();
  return manager && manager->duAttachUnshown(hwnd, name);
}

// Counterpart of Attach, run from WM_DESTROY; does nothing when there is no skin manager.
void Detach(HWND hwnd) {
  if (duWindowManager* manager = dialogs::SkinManager()) manager->duDeleteWindow(hwnd);
}

// The anchor control's rectangle in screen coordinates.
RECT AnchorScreenRect(HWND anchorWindow, duPlugin* anchor) {
  RECT r{};
  anchor->GetRect(&r);
  // GetRect is taken as client coordinates of anchorWindow, and each corner is mapped to the
  // screen separately.
  POINT tl{r.left, r.top}, br{r.right, r.bottom};
  ClientToScreen(anchorWindow, &tl);
  ClientToScreen(anchorWindow, &br);
  return RECT{tl.x, tl.y, br.x, br.y};
}

// Hides a tip whose pointer has left both the tip and its control.
void CheckPointer(HWND tip, UINT_PTR timerId, HWND anchorWindow, duPlugin* anchor) {
  // A hidden tip returns early and its timer is left as it is.
  if (!IsWindowVisible(tip)) return;
  POINT pt{};
  GetCursorPos(&pt);
  RECT mine{};
  GetClientRect(tip, &mine);
  // The tip's client area in screen coordinates, which is where the pointer is tested against the
  // tip.
  POINT tl{mine.left, mine.top}, br{mine.right, mine.bottom};
  ClientToScreen(tip, &tl);
  ClientToScreen(tip, &br);
  const RECT tipScreen{tl.x, tl.y, br.x, br.y};
  bool inAnchor = false;
  // The control counts only while its window exists and its handle still resolves; otherwise the
  // tip alone decides.
  if (anchorWindow && IsWindow(anchorWindow) && anchor) {
    const RECT a = AnchorScreenRect(anchorWindow, anchor);
    inAnchor = PtInRect(&a, pt) != FALSE;
  }
  // Over either the tip or the control, the tip stays up; outside both, the timer stops and the
  // tip hides until the next show starts a new timer.
  if (PtInRect(&tipScreen, pt) || inAnchor) return;
  KillTimer(tip, timerId);
  ShowWindow(tip, SW_HIDE);
}

// A tip is drawn over everything (no window manager stacks it): once the
// user has turned to another program it would stay over that program's
// windows, so it goes with the program's activation.
void HideWhenTheProgramIsLeft(HWND tip, UINT_PTR timerId, WPARAM active) {
  // WM_ACTIVATEAPP's wParam is nonzero on activation, so only deactivation of a visible tip does
  // anything here.
  if (active || !IsWindowVisible(tip)) return;
  KillTimer(tip, timerId);
  ShowWindow(tip, SW_HIDE);
}

bool IsWebAddress(std::u16string_view url) {
  auto starts = [&](std::u16string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      char16_t c = url[i];
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return starts(u"http://") || starts(u"https://");
}

}  // namespace

std::u16string CutClassroomName(std::u16string_view name) {
  constexpr int kMaxWidth = 19;
  int width = 0;
  size_t i = 0;
  while (i < name.size()) {
    const char16_t c = name[i];
    size_t units = 1;
    // A high surrogate followed by a low one counts as one character of two units, so the cut
    // never splits the pair; a lone surrogate is one unit.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) units = 2;
    // Capitals and anything above 'z', which takes in all non-ASCII text, count 2; the rest count
    // 1. For example, "Room" measures 2+1+1+1 = 5.
    const int w = ((c >= u'A' && c <= u'Z') || c > u'z') ? 2 : 1;
    // Stops before the first character that would pass 19: nine capitals reach 18, and a tenth
    // would make 20, so it is dropped.
    if (width + w > kMaxWidth) break;
    width += w;
    i += units;
  }
  return std::u16string(name.substr(0, i));
}

std::u16string PriceText(int32_t payType, int32_t price, int32_t timePrice, const std::string& unitNameUtf8) {
  char buffer[64];
  switch (payType) {
    case 0:
      return u"免费";
    case 1:
      // Prices are in ten-thousandths: 125000 gives "12.50", followed by the unit name.
      std::snprintf(buffer, sizeof buffer, "%.2f", price / 10000.0);
      return platform::utf8_to_utf16(buffer) + platform::utf8_to_utf16(unitNameUtf8);
    case 2:
      std::snprintf(buffer, sizeof buffer, "%.2f", timePrice / 10000.0);
      return platform::utf8_to_utf16(buffer) + u"元/小时";
    // Any pay type other than 0, 1 or 2 gives an empty line.
    default:
      return {};
  }
}

std::u16string MinutesSinceStart(int64_t startTime, int64_t serverNow) {
  // A start time of 0 means the class has not started, and the field stays empty.
  if (startTime == 0) return {};
  // a server clock behind the class start (a fresh greeting, a clock set
  // back) shows 0 rather than a negative count
  const int64_t minutes = std::max<int64_t>(0, (serverNow - startTime) / 60);
  // Seconds are divided by 60 with truncation: 150 seconds gives "2分钟".
  return platform::utf8_to_utf16(std::to_string(minutes)) + u"分钟";
}

// ---------------------------------------------------------------------------

void CUserInfoWindow::SetServerClock(std::function<int64_t()> clock) { ServerClock() = std::move(clock); }
void CUserInfoWindow::SetUrlOpener(std::function<int(std::u16string_view)> opener) { UrlOpener() = std::move(opener); }

const BODMessageMap* CUserInfoWindow::GetMessageMap() {
  static const BODMessageMapEntry entries[] = {
      {WM_CREATE, static_cast<BODMessageHandler>(&CUserInfoWindow::OnCreate)},
      {WM_DESTROY, static_cast<BODMessageHandler>(&CUserInfoWindow::OnDestroy)},
      {WM_TIMER, static_cast<BODMessageHandler>(&CUserInfoWindow::OnTimer)},
      {WM_ACTIVATEAPP, static_cast<BODMessageHandler>(&CUserInfoWindow::OnActivateApp)},
      {WM_SKIN_NOTIFY, static_cast<BODMessageHandler>(&CUserInfoWindow::OnSkinNotify)},
      {0, nullptr},
  };
  static const BODMessageMap map{nullptr, entries};
  return &map;
}

bool CUserInfoWindow::CreateTip(HWND classroomWindow, HINSTANCE instance) {
  // A zero-size popup that is topmost, never takes activation and is owned by the classroom
  // window; ShowForControl later keeps whatever size the window has (SWP_NOSIZE).
  if (!CreateEx(nullptr, u"", WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, WS_POPUP, 0, 0, 0, 0,
                classroomWindow, nullptr, instance))
    return false;
  // Reasserts the topmost place without moving, sizing or activating the window.
  SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ShowWindow(m_hWnd, SW_HIDE);
  return true;
}

LRESULT CUserInfoWindow::OnCreate(WPARAM, LPARAM) {
  // Runs inside CreateEx, so the skin is attached before CreateTip returns; a failed attach is not
  // reported here, but ShowForControl checks for the skin window before every show.
  Attach(m_hWnd, u"DlgClassRoomTip");
  return 0;
}

LRESULT CUserInfoWindow::OnDestroy(WPARAM, LPARAM) {
  Detach(m_hWnd);
  return 0;
}

LRESULT CUserInfoWindow::OnTimer(WPARAM wParam, LPARAM) {
  // Other timer ids are ignored; once the control is gone its handle yields null and CheckPointer
  // judges by the tip alone.
  if (wParam == kTimerId) CheckPointer(m_hWnd, kTimerId, m_anchorWindow, m_anchor.Get());
  return 0;
}

LRESULT CUserInfoWindow::OnActivateApp(WPARAM wParam, LPARAM) {
  HideWhenTheProgramIsLeft(m_hWnd, kTimerId, wParam);
  return 0;
}

int CUserInfoWindow::OpenTicketPage(const CUserInfo& user, const std::u16string& target, const char* what) {
  const std::u16string url = g_SoftConfig.BuildTicketUrl(user, target);
  // the address carries the user's web ticket: it is opened, never logged
  if (!IsWebAddress(url)) {
    // Nothing is opened and 0 is returned; the log names only the page kind, never the address.
    LOG4CPLUS_WARN(DialogsLog(), "the " << what << " page is not opened: the login page is no http or https address");
    return 0;
  }
  auto& opener = UrlOpener();
  // A test-set opener wins; otherwise the address goes to OpenUrl in a normal window.
  return opener ? opener(url) : OpenUrl(url, SW_SHOWNORMAL, false);
}

LRESULT CUserInfoWindow::OnSkinNotify(WPARAM wParam, LPARAM lParam) {
  // Only clicks are handled, and the sender is identified by its skin control name.
  if (dialogs::EventCode(lParam) != dialogs::kEventClick) return 0;
  const std::u16string name = dialogs::SenderName(wParam);
  // as the classroom's own user, whoever logged in since
  const auto visit = session_.lock();
  // Once the session has ended, both buttons do nothing.
  if (!visit) return 0;
  if (name == u"dlgclassroomtip_button_recharge") {
    OpenTicketPage(visit->User(), g_SoftConfig.recharge, "recharge");
  } else if (name == u"dlgclassroomtip_button_withdrawals") {
    OpenTicketPage(visit->User(), g_SoftConfig.withdraw, "withdraw");
  }
  return 0;
}

void CUserInfoWindow::FillFields() {
  const auto visit = session_.lock();
  // With no live session the fields keep whatever they showed last.
  if (!visit) return;
  const CClassroomState& room = visit->Room();
  auto put = [&](const char16_t* control, const std::u16string& text) {
    dialogs::SetPluginText(m_hWnd, dialogs::SkinPlugin(m_hWnd, control), text);
  };
  put(u"dlgclassroomtip_userinfo1", platform::utf8_to_utf16(visit->User().user_name));
  put(u"dlgclassroomtip_userinfo41", CutClassroomName(platform::utf8_to_utf16(room.classroom_name)));
  // Empty when there is no start time, matching MinutesSinceStart.
  put(u"dlgclassroomtip_userinfo5",
      room.real_start_time ? platform::utf8_to_utf16(FormatDateTime(room.real_start_time, false)) : u"");
  const auto& clock = ServerClock();
  // The server's clock when one is set, else the local real-time seconds, so the elapsed minutes
  // follow the server.
  const int64_t now = clock ? clock() : platform::realtime_s();
  put(u"dlgclassroomtip_userinfo6", MinutesSinceStart(room.real_start_time, now));
  put(u"dlgclassroomtip_userinfo7", platform::utf8_to_utf16(room.teacher_fullname));
  // The participant count as a decimal number.
  put(u"dlgclassroomtip_userinfo8", platform::utf8_to_utf16(std::to_string(room.participants.size())));
  put(u"dlgclassroomtip_userinfo9", PriceText(room.pay_type, room.price, room.time_price, room.price_unitname));
}

void CUserInfoWindow::ShowForControl(HWND anchorWindow, duPlugin* anchor) {
  // Any null argument, a destroyed tip or a tip without its skin window makes the call do nothing.
  if (!anchorWindow || !anchor || !m_hWnd || !IsWindow(m_hWnd) || !dialogs::SkinWindow(m_hWnd)) return;
  m_anchorWindow = anchorWindow;
  m_anchor = anchor->GetHandle();
  // Every show re-arms the check; SetTimer with the same id replaces a running timer.
  SetTimer(m_hWnd, kTimerId, kCheckMs, nullptr);
  RECT r{};
  anchor->GetRect(&r);
  POINT tl{r.left, r.top};
  ClientToScreen(anchorWindow, &tl);
  const int width = r.right - r.left;
  FillFields();
  RECT desktop{};
  GetWindowRect(GetDesktopWindow(), &desktop);
  int x = tl.x + width;
  // The tip goes right of the control unless its 220 width would pass the desktop's right edge.
  // For example, a control at x 1800 with width 100 on a 1920-wide desktop gives 2120 > 1920, so x
  // = 1580.
  if (tl.x + width + kTipWidth > desktop.right) x = tl.x - kTipWidth;
  // the user-name area sits at the window's foot: a tip at its top would
  // hang below the screen's edge
  RECT own{};
  GetWindowRect(m_hWnd, &own);
  // Uses the window's real size, so the final position fits the screen whatever the skin's height.
  const POINT at = dialogs::PlacePopupOnScreen(POINT{x, tl.y}, SIZE{own.right - own.left, own.bottom - own.top});
  // Moves and shows the tip without activating it, changing its z-order or resizing it.
  SetWindowPos(m_hWnd, nullptr, at.x, at.y, 0, 0, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
}

// ---------------------------------------------------------------------------

const BODMessageMap* DlgSpecialMessage::GetMessageMap() {
  static const BODMessageMapEntry entries[] = {
      {WM_CREATE, static_cast<BODMessageHandler>(&DlgSpecialMessage::OnCreate)},
      {WM_DESTROY, static_cast<BODMessageHandler>(&DlgSpecialMessage::OnDestroy)},
      {WM_TIMER, static_cast<BODMessageHandler>(&DlgSpecialMessage::OnTimer)},
      {WM_ACTIVATEAPP, static_cast<BODMessageHandler>(&DlgSpecialMessage::OnActivateApp)},
      {WM_SKIN_NOTIFY, static_cast<BODMessageHandler>(&DlgSpecialMessage::OnSkinNotify)},
      {0, nullptr},
  };
  static const BODMessageMap map{nullptr, entries};
  return &map;
}

bool DlgSpecialMessage::CreateTip(HWND classroomWindow, HINSTANCE instance) {
  // Unlike the account tip, this one is not made topmost.
  if (!CreateEx(nullptr, u"", WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WS_POPUP, 0, 0, 0, 0, classroomWindow, nullptr,
                instance))
    return false;
  ShowWindow(m_hWnd, SW_HIDE);
  return true;
}

LRESULT DlgSpecialMessage::OnCreate(WPARAM, LPARAM) {
  Attach(m_hWnd, u"DlgSpecialMessage");
  RECT skin{};
  GetWindowRect(m_hWnd, &skin);
  // Keeps the default 260×28 when the attached window reports an empty rectangle.
  if (skin.right > skin.left && skin.bottom > skin.top) m_skinSize = {skin.right - skin.left, skin.bottom - skin.top};
  return 0;
}

LRESULT DlgSpecialMessage::OnDestroy(WPARAM, LPARAM) {
  Detach(m_hWnd);
  return 0;
}

LRESULT DlgSpecialMessage::OnTimer(WPARAM wParam, LPARAM) {
  // Same pointer check as the account tip, but ticking only every 30 seconds.
  if (wParam == kTimerId) CheckPointer(m_hWnd, kTimerId, m_anchorWindow, m_anchor.Get());
  return 0;
}

LRESULT DlgSpecialMessage::OnActivateApp(WPARAM wParam, LPARAM) {
  HideWhenTheProgramIsLeft(m_hWnd, kTimerId, wParam);
  // a tip that waited while the user was in another program is shown now
  // that they are back
  if (wParam && waiting_ && IsWindow(m_anchorWindow))
    if (duPlugin* anchor = m_anchor.Get()) ShowAt(m_anchorWindow, anchor);
  return 0;
}

// Clicks on the notice tip are ignored.
LRESULT DlgSpecialMessage::OnSkinNotify(WPARAM, LPARAM) { return 0; }

void DlgSpecialMessage::ShowAt(HWND anchorWindow, duPlugin* anchor) {
  if (!anchorWindow || !anchor || !m_hWnd || !IsWindow(m_hWnd) || !dialogs::SkinWindow(m_hWnd)) return;
  SetTimer(m_hWnd, kTimerId, kCheckMs, nullptr);
  m_anchorWindow = anchorWindow;
  m_anchor = anchor->GetHandle();
  RECT r{};
  anchor->GetRect(&r);
  POINT tl{r.left, r.top};
  ClientToScreen(anchorWindow, &tl);
  const int height = r.bottom - r.top;
  duPlugin* label = dialogs::SkinPlugin(m_hWnd, u"dlgclassroom_tip_static1");
  dialogs::SetPluginText(m_hWnd, label, m_text);
  // A notice longer than a line is shown whole: the tip grows down to hold
  // its lines, at the skin's width, and its text style centres them.
  const SIZE text = label ? TextSize(label) : SIZE{};
  // Wrapped when all lines together are taller than one line. For example, a line height of 17 and
  // lines totalling 51 give a height of max(51 + 12, 28) = 63, at the skin's width.
  const bool wrapped = text.cy > text.cx;
  const SIZE size{m_skinSize.cx, wrapped ? std::max<int>(text.cy + 2 * kPadding, m_skinSize.cy) : m_skinSize.cy};
  // The tip is drawn over everything: while the user works in another
  // program it shows only where the classroom itself is seen, and else
  // waits for the user to come back.
  const RECT place{tl.x + 1, tl.y + height, tl.x + 1 + size.cx, tl.y + height + size.cy};
  // GetActiveWindow returns null when this thread has no active window, that is, when the user is
  // in another program.
  waiting_ = !GetActiveWindow() && !platform::AreaShowsWindow(anchorWindow, place);
  if (waiting_) {
    ShowWindow(m_hWnd, SW_HIDE);
    LOG4CPLUS_INFO(DialogsLog(), "the status tip waits: another program is over the classroom");
    return;
  }
  // Unlike the account tip, this sets the size as well as the position.
  SetWindowPos(m_hWnd, nullptr, place.left, place.top, size.cx, size.cy,
               SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOOWNERZORDER);
}

SIZE DlgSpecialMessage::TextSize(duPlugin* label) const {
  // Empty text measures 0 by 0, so it is never treated as wrapped.
  if (m_text.empty()) return {};
  duWindowManager* manager = duWindowManager::Instance();
  duResManager* res = manager ? manager->duGetResManager() : nullptr;
  const char16_t* styleName = label->style();
  // Takes the first text style in the label's style group; when there is no resource manager,
  // style name, group or text style, the size is 0 and the tip keeps its skin height.
  auto* group = res && styleName ? static_cast<duStyleGroup*>(res->duGetResObj(styleName, DU_RES_STYLEGROUP)) : nullptr;
  duTextStyle* style = nullptr;
  for (int i = 0; group && !style && i < group->GetStyleCount(); ++i)
    if (duStyleBase* s = group->GetStyleByIndex(i); s && s->GetType() == DU_STYLE_TEXT)
      style = static_cast<duTextStyle*>(s);
  if (!style) return {};
  // The label spans the tip's width whatever its height.
  const RECT box{0, 0, m_skinSize.cx, m_skinSize.cy};
  SIZE line{};
  style->CalcTextSize(m_text.c_str(), &line);
  // cx carries one line's height and cy the height of all lines wrapped in the skin's box.
  return {line.cy, style->MeasureText(&box, m_text.c_str()).cy};
}

// ---------------------------------------------------------------------------

CToolTipEx::CToolTipEx(std::u16string text, duPlugin* anchor) : m_text(std::move(text)) {
  // Keeps a handle rather than the pointer, so a control that is gone reads as null.
  if (anchor) m_anchor = anchor->GetHandle();
}

CToolTipEx::~CToolTipEx() {
  // The bitmap belongs to the balloon and goes with it.
  if (m_background) DeleteObject(m_background);
}

std::pair<const char16_t*, int> CToolTipEx::Placement(int x) {
  // For example, x 300 gives "qp_bg.bmp" at left 190, and x 100 gives "qp_bg_right.bmp" at left
  // 80.
  if (x > 110) return {u"qp_bg.bmp", x - 110};
  return {u"qp_bg_right.bmp", x - 20};
}

HWND CToolTipEx::Create(HWND parent) {
  m_parent = parent;
  // This object is passed as the init parameter and reaches DialogProc with WM_INITDIALOG.
  return CreateDialogParamW(nullptr, nullptr, parent, &CToolTipEx::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CToolTipEx::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CToolTipEx*>(lParam);
    // The object is stored in the window's user data first so later messages can find it; messages
    // arriving before this one find null and return FALSE.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
    self->m_hWnd = hwnd;
    return self->OnInitDialog();
  }
  auto* self = reinterpret_cast<CToolTipEx*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return FALSE;
  switch (message) {
    case WM_PAINT:
      self->OnPaint();
      return TRUE;
    case WM_ERASEBKGND:
      // Reports the background as erased, so only OnPaint draws it.
      SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 1);
      return TRUE;
    case WM_TIMER:
      if (wParam == kTimerId) {
        KillTimer(hwnd, kTimerId);
        // After m_displayMs (3000 ms) the window is destroyed, which leads to WM_NCDESTROY.
        DestroyWindow(hwnd);
      }
      return TRUE;
    case WM_NCDESTROY:
      // The user data is cleared before the object deletes itself, so nothing afterwards finds the
      // freed object; callers must neither keep nor delete it.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      delete self;
      return FALSE;
    default:
      return FALSE;
  }
}

BOOL CToolTipEx::OnInitDialog() {
  // what it says is also its name, for whoever reads windows by name
  SetWindowTextW(m_hWnd, m_text.c_str());
  LONG_PTR ex = GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE);
  SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, ex | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE);
  // Pixels of the key colour are transparent, and the rest is drawn at alpha 230 of 255.
  SetLayeredWindowAttributes(m_hWnd, kColorKey, kAlpha, LWA_COLORKEY | LWA_ALPHA);
  POINT at{0, 0};
  // The anchor's top-left in the parent's client coordinates, or the origin when the control is
  // gone.
  if (duPlugin* anchor = m_anchor.Get()) {
    RECT r{};
    anchor->GetRect(&r);
    at = POINT{r.left, r.top};
  }
  if (m_parent) ClientToScreen(m_parent, &at);
  const auto [file, left] = Placement(at.x);
  std::u16string folder;
  if (duWindowManager* manager = dialogs::SkinManager()) folder = manager->duGetSkinPath();
  // Without a skin manager or skin path, the default skin folder under the resource directory is
  // used.
  if (folder.empty()) folder = platform::utf8_to_utf16(platform::resource_dir()) + u"skin/default/";
  const std::u16string path = folder + file;
  m_background = static_cast<HBITMAP>(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  // Defaults to 180×136 when the picture cannot be loaded; OnPaint then fills white.
  int w = 180, h = 136;
  if (m_background) {
    BITMAP bm{};
    GetObjectW(m_background, sizeof bm, &bm);
    w = bm.bmWidth;
    h = bm.bmHeight;
  } else {
    LOG4CPLUS_WARN(DialogsLog(), "balloon: the picture " << platform::utf16_to_utf8(path) << " cannot be read");
  }
  // The left edge comes from Placement, and the top sits 136 pixels above the anchor's top.
  SetWindowPos(m_hWnd, HWND_TOPMOST, left, at.y - 136, w, h, SWP_NOACTIVATE);
  // Starts the countdown to self-destruction.
  SetTimer(m_hWnd, kTimerId, m_displayMs, nullptr);
  return TRUE;
}

void CToolTipEx::OnPaint() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(m_hWnd, &ps);
  RECT client{};
  GetClientRect(m_hWnd, &client);
  if (m_background) {
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, m_background);
    BitBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
  } else {
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &client, white);
    DeleteObject(white);
  }
  HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"微软雅黑");
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0x7B, 0x64, 0xFF));
  const RECT box{23, 30, 155, 90};
  RECT need = box;
  DrawTextW(dc, m_text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
  RECT r = box;
  // The wrapped text is measured in the 132×60 box first, then moved down by half the spare
  // height. For example, text 20 high leaves 40 spare, so its top goes from 30 to 50; text taller
  // than the box starts at the box's top.
  const int spare = (box.bottom - box.top) - (need.bottom - need.top);
  if (spare > 0) r.top += spare / 2;
  DrawTextW(dc, m_text.c_str(), -1, &r, DT_WORDBREAK | DT_CENTER);
  SelectObject(dc, oldFont);
  DeleteObject(font);
  EndPaint(m_hWnd, &ps);
}

HWND ShowToolTip(HWND parent, const std::u16string& text, duPlugin* anchor) {
  // Allocated here and owned by its window afterwards; it is deleted here only when the window
  // cannot be made.
  auto* tip = new CToolTipEx(text, anchor);
  HWND hwnd = tip->Create(parent);
  if (!hwnd) {
    delete tip;
    return nullptr;
  }
  // Shows the balloon without taking the activation from the classroom.
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  return hwnd;
}
