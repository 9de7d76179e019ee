#pragma once
// The main window: the lobby, the tray icon, the title, the room events of
// the classroom connection and the way into a classroom.
#include <memory>
#include <string>

#include "platform/gui/Shell.h"
#include "program/SkinDialog.h"
#include "web/CBrowserView.h"

class SL_Rpc_MessageBase;

inline constexpr UINT_PTR kOpenClassroomTimer = 100;
inline constexpr UINT_PTR kEnterTimeoutTimer = 101;
inline constexpr UINT kEnterTimeoutMs = 30000;
// Posted to itself: the lobby view follows the skin's layout once it is done.
inline constexpr UINT kPlaceLobbyMessage = 0x7F10;

class CMainDlg : public CSkinDialog {
 public:
  CMainDlg();
  ~CMainDlg() override;

  bool ShowLogin();
  bool OpenClassroom();
  // The message filter of the thread's loop: right-button presses go nowhere,
  // everything else through the window's dialog keys.
  bool PreTranslateMessage(MSG* msg);
  // Whether the room event `message` is routed here (2027-2039, 2042-2082).
  static bool IsRoomEvent(UINT message);
  static const char* RoomEventName(UINT message);
  int RoomEventsHandled() const { return roomEvents_; }
  // The lobby page's view (its window is null before the main window exists).
  CBrowserView& Lobby() { return lobby_; }

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  // The classroom window's handlers take over here; each owns the message
  // object, which is released whatever the handler does.
  virtual void OnRoomEvent(UINT message, std::unique_ptr<SL_Rpc_MessageBase> object);

 private:
  BOOL OnInitDialog();
  void OnDestroy();
  void OnSkinNotify(WPARAM wParam, LPARAM lParam);
  void OnSize();
  void PlaceLobby();
  void OnTrayNotify(LPARAM lParam);
  void OnEnterRoomRequest();
  void OnTimer(UINT_PTR id);
  void OnSetTitleText(const char16_t* text);
  void RefreshUserDisplay();
  void Quit(int code);

  NOTIFYICONDATAW tray_{};
  bool trayAdded_ = false;
  HICON icon_ = nullptr;
  bool opening_ = false;
  int roomEvents_ = 0;
  HWND classroom_ = nullptr;  // the classroom window, once it exists
  CBrowserView lobby_;
};
