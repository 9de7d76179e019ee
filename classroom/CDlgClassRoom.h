#pragma once
// The classroom window: the whiteboard with its document tabs, the teacher's
// video, the participant panels, the talk view and input, the class state
// and the tool buttons. One per process, a member of the main window;
// created when a classroom is entered and destroyed when it is left.
//
// The window lays its panels out and routes its messages, timers and skin
// events to them; each panel owns its state and answers its own controls.
//
// Threads: the user-interface thread, except the document store's reports
// to the documents panel (see CDocumentsPanel.h), which reach the window
// only as posted messages. Ownership: the panels are made with the window
// and live as long as it; their windows exist while the window does.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/skin/SkinDialog.h"
#include "classroom/CRoomSession.h"
#include "classroom/ClassroomBoxes.h"
#include "classroom/ClassroomMessages.h"
#include "classroom/RoomEventViews.h"
#include "module/SocketLayerNetWork/RoomRequests.h"

class duPlugin;
class CBoardToolsPanel;
class CChatPanel;
class CDocumentsPanel;
class CStatusPanel;
class CUsersPanel;
class CVideoPanel;
class CWebPanel;

// Timers of the classroom window.
inline constexpr UINT_PTR kClassTimeTimer = 0;   // 60 s while a class runs
inline constexpr UINT_PTR kSnapshotTimer = 1;    // 180 s
inline constexpr UINT_PTR kAudioLevelTimer = 2;  // 100 ms
inline constexpr UINT_PTR kFeedbackTimer = 4;    // one shot, 60 s
// One shot: a timer comes only when no paint is due, so the local devices
// start opening once the window has been painted; they then wait for the
// board's first page, at most this long (the timer comes again once the
// page is painted, and ends the wait).
inline constexpr UINT_PTR kOpenDevicesTimer = 5;
inline constexpr UINT kOpenDevicesWithoutPageMs = 1000;

// Child ids of the hosted windows.
inline constexpr int kTalkEditId = 1101;
// The chat lines the talk view keeps: far more than a class scrolls back
// through, and at most about 200 x 1000 characters however long each line is
// (the input takes 1000), so no sender can grow every classmate's memory.
inline constexpr size_t kTalkViewLines = 200;
// The characters the talk input takes (an emoticon is one), and what the
// user is told when it takes no more.
inline constexpr int kTalkInputLimit = 1000;
inline constexpr const char16_t* kTalkLineLimitText = u"每条消息最多1000个字。";
inline constexpr int kWebAddressEditId = 1001;
inline constexpr int kPageEditId = 3101;

// The temporary whiteboard's tab, always the last of the tab list.
inline constexpr char16_t kWhiteboardTabName[] = u"dlgclassroom_checkbox_doctabtoolswhiteboard";

class CDlgClassRoom : public CSkinDialog, public IClassroomWindowView {
 public:
  CDlgClassRoom();
  ~CDlgClassRoom() override;

  // The visit the window shows: bound by its owner before the window is
  // made, and held with it until the owner binds the next one (its state
  // stays readable after the leave). While the window exists its panels are
  // attached to the visit it shows, and hear the visit's room events from
  // there.
  void Bind(std::shared_ptr<CRoomSession> session);
  // The panels as the window attaches them.
  const ClassroomPanels& Panels() const { return panels_; }
  CRoomSession& Visit() const { return *session_; }
  // What the window's dialogs, pop-ups and lists keep: a handle that is
  // empty once the visit has ended.
  std::weak_ptr<CRoomSession> SessionRef() const { return session_; }
  // The visit the user is in now: this window's while it exists, else none.
  // A dialog that may outlive the visit it was opened in reads it at each
  // use.
  VisitNow CurrentVisit() const {
    return [this]() -> std::shared_ptr<CRoomSession> { return Exists() ? session_ : nullptr; };
  }
  // Where the window and its panels send their requests: the session's.
  IRoomRequests& Requests() const { return session_->Requests(); }
  CClassroomState& Room() const { return session_->Room(); }
  bool IsOwnUser(int32_t id) const { return session_->IsOwnUser(id); }

  // The panels, each the owner of its state and its controls' events.
  CBoardToolsPanel& BoardTools() const { return *tools_; }
  CChatPanel& Chat() const { return *chat_; }
  CDocumentsPanel& Documents() const { return *docs_; }
  CStatusPanel& Status() const { return *status_; }
  CUsersPanel& Users() const { return *users_; }
  CVideoPanel& Video() const { return *video_; }
  CWebPanel& Web() const { return *web_; }

  // --- The window as a whole: set-up, tear-down and routing ---
  // Sets the panels up in their order; the window stays partly empty when
  // the skin, the board or the talk views cannot be made.
  void OnBeforeAttach() override;
  BOOL OnInitDialog() override;
  void OnDestroy() override;
  // Message filter of the thread's loop; true when the message was taken.
  // Enter goes to the talk input, the address bar or the page box.
  bool PreTranslateMessage(MSG* msg);
  // The idle handler's operation: nothing to do (never registered).
  BOOL OnIdle() { return FALSE; }
  void OnTimer(UINT_PTR id);
  // Each skin event goes to the method its table row names, a document tab's
  // to the documents panel; hover events show the controls' tips.
  LRESULT OnSkinNotify(duPlugin* control, int code, int first, int second);

  // --- Layout ---
  void OnSize(UINT type, int clientHeight);
  // One toolbar row when the tools and the class buttons fit side by side;
  // otherwise the document and page tools wrap to a second row and the tabs
  // and the board move down by that row.
  void FitToolbar();
  // The participant list and the talk view share the height of the window
  // that the other panes of the right column leave, in the proportion the
  // skin or the user's last drag of a splitter gives them; below that
  // height the video gives up to a quarter of its own and the list gives
  // up to a few rows before the talk view gives any. The open font bar
  // comes out of the talk view's share, and at any height the list keeps a
  // row and the view three lines (a talk input a drag made taller gives
  // back what they lack).
  void ShareColumnHeight(int clientHeight);
  // The column's shares as the skin has them now (at the start, after a
  // splitter's drag), and the splitters' limits from them.
  void TakeColumnAsPlaced();
  void LimitSplitters();
  // A splitter's drag ends at the release of the mouse button: the column
  // keeps the shares it left, when it moved one.
  void OnSplitterPressed();
  void TakeDraggedColumn();
  // The talk input made lower by up to `wanted` pixels, never below the
  // skin's height, the talk area taking them; how many it gave.
  int ShrinkTalkInput(int wanted);
  // The right column laid out again at the window's height, and its hosted
  // lists and talk windows moved to their places (the font bar opened or
  // closed).
  void LayOutColumn();
  void OnMove();
  // The view the board's holder switched to (20 the board, 30 the web page).
  void SwitchView(int viewType) override;
  // The documents' tab chosen and the whiteboard shown in the web page's
  // place: a tab never stays lit over a view that is hidden.
  void SelectDocumentTab() override;
  // The user chose a document while the web page showed: the board comes
  // back, and the class with it when this user leads the view.
  void ShowDocumentView();
  // The current page shown again, once the loop is back (WM_CLASSROOM_SHOW_PAGE).
  void PageInfoArrived() override;

  // --- The window's own buttons ---
  void OnExitButton();
  void OnMinimizeButton();
  void OnMaximizeButton();
  // The main menu: a new login (the classroom closes first), the options or
  // the about box.
  void OnMainMenu(duPlugin* control);
  void CloseRoom();

  // --- For the panels ---
  // A box over the window with the product's title; `ok` runs once it was
  // answered with OK in this classroom (a box whose window closed under it
  // goes with it, and nothing it asked of this classroom is for the next).
  void ShowMessage(const std::u16string& text, std::function<void()> ok = {});
  // The boxes and dialogs open over the window, each bound to it and its
  // visit.
  CClassroomBoxes& Boxes() { return boxes_; }
  const CClassroomBoxes& Boxes() const { return boxes_; }
  // The guest box (it offers the registration page), over the active
  // window.
  void GuestNoticeOverActiveWindow();
  // Whether the window is set up (its controls painted by the loop).
  bool IsSetUp() const { return setUp_; }
  // Whether the window exists now.
  bool Exists() const { return m_hWnd && IsWindow(m_hWnd); }
  // What the window had to say as it went (recordings it stopped, with
  // their files); empty when nothing. Taken once.
  std::u16string TakeClosingNotice();
  // The skinned controls by name.
  using CSkinDialog::IsPluginChecked;
  using CSkinDialog::Plugin;
  using CSkinDialog::PluginRect;
  using CSkinDialog::PluginText;
  using CSkinDialog::SetPluginChecked;
  using CSkinDialog::SetPluginText;
  using CSkinDialog::SkinWindow;
  void SetPluginDisabled(const char16_t* name, bool disabled);
  void SetPluginVisible(const char16_t* name, bool visible);
  void SetPluginTooltip(const char16_t* name, const std::u16string& tip);
  void RedrawPlugin(const char16_t* name);
  void Redraw(duPlugin* p, bool wholeWindow);

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  void ReleaseHostedWindows();
  void OnViewTab(int viewType);
  // Shows the shared web page's place (true) or the whiteboard.
  void ShowWebPlace(bool web);

  std::shared_ptr<CRoomSession> session_;
  std::unique_ptr<CBoardToolsPanel> tools_;
  std::unique_ptr<CChatPanel> chat_;
  std::unique_ptr<CDocumentsPanel> docs_;
  std::unique_ptr<CStatusPanel> status_;
  std::unique_ptr<CUsersPanel> users_;
  std::unique_ptr<CVideoPanel> video_;
  std::unique_ptr<CWebPanel> web_;
  CClassroomBoxes boxes_{*this};
  // The panels as the session holds them, and whether it does (from the
  // window's making to its end).
  ClassroomPanels panels_;
  bool attached_ = false;
  HWND tooltip_ = nullptr;
  RECT lastWindowRect_{};
  int lastClientHeight_ = 0;
  // The right column as the skin lays it out at the window's first size.
  struct ColumnLayout {
    int clientHeight = 0;
    int listHeight = 0;                // of the participant list's page
    int splitterTop = 0, areaTop = 0;  // of "vert_splitter" and the talk area below it
    int talkHeight = 0;                // of the talk view with the font bar's room
    int inputHeight = 0;               // of the talk input as the skin gives it
  };
  ColumnLayout column_;
  // The video area's height and the tops of the panes below it as the skin
  // draws them, at the client height it draws them for; and how much of
  // the video's height a lower window takes now.
  struct DrawnVideo {
    int clientHeight = 0;
    int height = 0;
    int barTop = 0, tabsTop = 0, pageTop = 0;
  };
  DrawnVideo drawnVideo_;
  int videoCut_ = 0;
  void TakeVideoAsDrawn();
  int VideoCut(int clientHeight) const;
  void PlaceVideo(int cut);
  // The participant list's rows a low window keeps before the talk view
  // gives up any of its lines.
  static constexpr int kListRowsKept = 2;
  // The talk view's rows a low window gives it: the last three chat lines.
  static constexpr int kLowScreenTalkRows = 6;
  // Where the column's panes are (the list's height, the talk area's and
  // the talk input's tops), as a splitter's press found them.
  struct ColumnPlaces {
    LONG list = 0, areaTop = 0, inputTop = 0;
    bool operator==(const ColumnPlaces&) const = default;
  };
  ColumnPlaces ColumnNow() const;
  ColumnPlaces pressedColumn_;
  bool splitterPressed_ = false;
  LevelBar levelBar_;  // the audio level as last painted
  int keysId_ = 0;     // platform::KeepWindowKeys
  bool setUp_ = false;
};
