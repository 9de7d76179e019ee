#pragma once
// Windows that show information beside a control of the classroom window
// without taking the activation: the account and classroom tip, the one-line
// notice tip, and a self-closing balloon that points at a control.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "classroom/ClassDialogs.h"
#include "dialogs/CBODWindowBase.h"
#include "platform/gfx/Gdi.h"
#include "uiengine/duPluginHandle.h"

class CUserInfo;

class duPlugin;

// The classroom name as the account tip shows it: the longest beginning of
// display width at most 19, where "A" to "Z" and every character above "z"
// count 2 and the rest 1. A character outside the basic plane is never cut
// in half.
std::u16string CutClassroomName(std::u16string_view name);
// The price line of the account tip for a pay type ("免费", "12.50<unit>",
// "8.00元/小时", or empty).
std::u16string PriceText(int32_t payType, int32_t price, int32_t timePrice, const std::string& unitNameUtf8);
// "<n>分钟" since the class started, never below 0; empty while the class
// has no start time.
std::u16string MinutesSinceStart(int64_t startTime, int64_t serverNow);

// Made once by the classroom window (hidden), shown again for each hover of
// the user-name area; hides itself 400 ms after the pointer has left both
// the area and the tip.
class CUserInfoWindow : public CBODWindowBase, public IClassTip {
 public:
  static constexpr UINT_PTR kTimerId = 1;
  static constexpr UINT kCheckMs = 400;
  static constexpr int kTipWidth = 220;

  // Creates the hidden tip over `classroomWindow`; false when it cannot.
  bool CreateTip(HWND classroomWindow, HINSTANCE instance = nullptr);
  // The visit whose user and classroom the tip shows; nothing once it has
  // ended (the tip outlives its classroom window until the next shows).
  void SetSession(std::weak_ptr<const CRoomSession> session) { session_ = std::move(session); }
  // Fills the tip and shows it beside `anchor`, a control of `anchorWindow`'s
  // skin. Does nothing when an argument is null or the tip is not made.
  void ShowForControl(HWND anchorWindow, duPlugin* anchor);
  HWND GetHWND() const override { return CBODWindowBase::GetHWND(); }
  void ShowAt(HWND anchorWindow, duPlugin* anchor) override { ShowForControl(anchorWindow, anchor); }

  // The server's time in seconds now (the program's clock by default, which
  // the program sets at start); tests set their own.
  static void SetServerClock(std::function<int64_t()> clock);
  // Opens a web page as the logged-in user; OpenUrl by default.
  static void SetUrlOpener(std::function<int(std::u16string_view)> opener);

  LRESULT OnCreate(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  LRESULT OnTimer(WPARAM wParam, LPARAM lParam);
  LRESULT OnActivateApp(WPARAM wParam, LPARAM lParam);
  LRESULT OnSkinNotify(WPARAM wParam, LPARAM lParam);
  const BODMessageMap* GetMessageMap() override;

  // Opens the configured page `target` as `user` through the ticket login
  // page; only http and https addresses are opened. The result of the
  // opener, or 0.
  static int OpenTicketPage(const CUserInfo& user, const std::u16string& target, const char* what);

 private:
  void FillFields();
  std::weak_ptr<const CRoomSession> session_;
  HWND m_anchorWindow = nullptr;
  duPluginHandle m_anchor;  // null once the control is gone
};

// The notice tip: text just under a control, one line high, taller when the
// text needs more lines at its width; it hides at a 30-second tick at which
// the pointer is outside the tip and the control.
// While the user works in another program it shows only where the control's
// window is seen, else it waits until the program is active again.
class DlgSpecialMessage : public CBODWindowBase, public IClassNotice {
 public:
  static constexpr UINT_PTR kTimerId = 2024;
  static constexpr UINT kCheckMs = 30000;

  bool CreateTip(HWND classroomWindow, HINSTANCE instance = nullptr);
  HWND GetHWND() const override { return CBODWindowBase::GetHWND(); }
  void SetText(const std::u16string& text) override { m_text = text; }
  const std::u16string& GetText() const { return m_text; }
  void ShowAt(HWND anchorWindow, duPlugin* anchor) override;

  LRESULT OnCreate(WPARAM wParam, LPARAM lParam);
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  LRESULT OnTimer(WPARAM wParam, LPARAM lParam);
  LRESULT OnActivateApp(WPARAM wParam, LPARAM lParam);
  LRESULT OnSkinNotify(WPARAM wParam, LPARAM lParam);
  const BODMessageMap* GetMessageMap() override;

 private:
  // The room above and below lines.
  static constexpr int kPadding = 6;
  // The text as the label's style draws it: the height of one line (cx) and
  // of all its lines at the tip's width (cy).
  SIZE TextSize(duPlugin* label) const;
  SIZE m_skinSize{260, 28};  // the tip's size in the skin
  HWND m_anchorWindow = nullptr;
  duPluginHandle m_anchor;
  std::u16string m_text;
  bool waiting_ = false;  // shown while another program was over the classroom
};

// The balloon: a layered window with a picture background that points at a
// control and closes itself after three seconds. It frees itself when its
// window is gone.
class CToolTipEx {
 public:
  static constexpr UINT_PTR kTimerId = 1;
  static constexpr COLORREF kColorKey = RGB(0x22, 0x41, 0x78);
  static constexpr BYTE kAlpha = 230;

  CToolTipEx(std::u16string text, duPlugin* anchor);
  ~CToolTipEx();
  CToolTipEx(const CToolTipEx&) = delete;
  CToolTipEx& operator=(const CToolTipEx&) = delete;

  // Creates the modeless window over `parent`; null when it cannot.
  HWND Create(HWND parent);
  HWND GetHWND() const { return m_hWnd; }
  UINT DisplayTime() const { return m_displayMs; }
  // Which background a balloon pointing at screen x uses, and the window's
  // left edge: ("qp_bg.bmp", x - 110) right of 110, else
  // ("qp_bg_right.bmp", x - 20).
  static std::pair<const char16_t*, int> Placement(int anchorScreenX);

 private:
  static INT_PTR DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  BOOL OnInitDialog();
  void OnPaint();

  HWND m_hWnd = nullptr;
  HWND m_parent = nullptr;
  std::u16string m_text;
  HBITMAP m_background = nullptr;
  duPluginHandle m_anchor;
  UINT m_displayMs = 3000;
};

// Shows a balloon with `text` pointing at `anchor` of `parent`'s skin; the
// balloon's window, or null.
HWND ShowToolTip(HWND parent, const std::u16string& text, duPlugin* anchor);
