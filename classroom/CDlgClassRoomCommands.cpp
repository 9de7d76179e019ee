// The classroom window's skin events: one table whose rows call the window's
// or a panel's named methods, and the window's own buttons and views.
#include <cstdio>
#include <string>
#include <vector>

#include "app/MessageBox.h"
#include "app/ProgramInfo.h"
#include "classroom/CRoomSession.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/ClassDialogs.h"
#include "classroom/ClassroomLog.h"
#include "classroom/SkinChoices.h"
#include "classroom/CBoardToolsPanel.h"
#include "classroom/CChatPanel.h"
#include "classroom/CStatusPanel.h"
#include "classroom/CDocumentsPanel.h"
#include "classroom/CUsersPanel.h"
#include "classroom/CVideoPanel.h"
#include "classroom/CWebPanel.h"
#include "module/DocumentManager/PageBoardView.h"
#include "platform/Text.h"
#include "platform/gui/Shell.h"
#include "app/skin/SkinGlobals.h"
#include "app/skin/ToolTips.h"
#include "app/Logging.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"

using PageBoardView::CDocumentPageBoardView;

using Command = void (*)(CDlgClassRoom& w, duPlugin* control);

// One row of the dispatch table: the skin control's name, the event code that must match, and a
// captureless lambda converted to a plain function pointer.
struct ClassroomSkinEvent {
  const char16_t* name;
  int code;
  Command handler;
};

LRESULT CDlgClassRoom::OnSkinNotify(duPlugin* control, int code, int, int) {
  // The table is built once. Only the first row whose name and code both match runs, so a repeated
  // pair would never be reached. One control can have two rows with different codes: the local
  // sound and microphone controls show their volume slider on hover and run their main-video
  // command on code 1. The row with the null name ends the scan.
  static const ClassroomSkinEvent kTable[] = {
      {u"sys_button_mainmin", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnMinimizeButton(); }},
      {u"vert_splitter", DU_EVENT_MOUSELDOWN, [](CDlgClassRoom& w, duPlugin*) { w.OnSplitterPressed(); }},
      {u"vert_splitter2", DU_EVENT_MOUSELDOWN, [](CDlgClassRoom& w, duPlugin*) { w.OnSplitterPressed(); }},
      {u"sys_button_max", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnMaximizeButton(); }},
      {u"sys_button_close", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnExitButton(); }},
      {u"sys_button_favorite", 1, [](CDlgClassRoom& w, duPlugin*) { w.Status().OnFavoriteButton(); }},
      {u"sys_button_mainisp", 1, [](CDlgClassRoom& w, duPlugin*) { w.Status().OnIspButton(); }},
      {u"sys_button_mainmenu", 1, [](CDlgClassRoom& w, duPlugin* c) { w.OnMainMenu(c); }},
      {u"dlgclassroom_button_share_classroom", 1, [](CDlgClassRoom& w, duPlugin*) { w.Status().OnShareButton(); }},
      {u"dlgclassroom_layout_userlisttab1", 1, [](CDlgClassRoom& w, duPlugin* c) { w.Users().OnUserListTab(c); }},
      {u"dlgclassroom_layout_userlisttab2", 1, [](CDlgClassRoom& w, duPlugin* c) { w.Users().OnUserListTab(c); }},
      {u"dlgclassroom_layout_userlisttab3", 1, [](CDlgClassRoom& w, duPlugin* c) { w.Users().OnUserListTab(c); }},
      {u"dlgclassroom_layout_userlisttab4", 1, [](CDlgClassRoom& w, duPlugin* c) { w.Users().OnUserListTab(c); }},
      {u"dlgclassroom_layout_userlisttab5", 1, [](CDlgClassRoom& w, duPlugin* c) { w.Users().OnUserListTab(c); }},
      {u"dlgclassroom_button_classoption", 1, [](CDlgClassRoom& w, duPlugin*) { w.Status().OnClassOptionsButton(); }},
      {u"dlgclassroom_button_send", 1, [](CDlgClassRoom& w, duPlugin*) { w.Chat().OnSendButton(); }},
      {u"dlgclassroom_button_send_hotkey", 1, [](CDlgClassRoom& w, duPlugin*) { w.Chat().OnSendHotkeyMenu(); }},
      {u"dlgclassroom_button_talktools_face", 1, [](CDlgClassRoom& w, duPlugin*) { w.Chat().OnFaceButton(); }},
      {u"dlgclassroom_button_usingmicrophone", 1, [](CDlgClassRoom& w, duPlugin*) { w.Video().OnSpeakButton(); }},
      {u"talk_combobox_font", 1, [](CDlgClassRoom& w, duPlugin* c) { w.Chat().OnFontFaceList(c); }},
      {u"talk_combobox_fontsize", 1, [](CDlgClassRoom& w, duPlugin* c) { w.Chat().OnFontSizeList(c); }},
      {u"dlgclassroom_static_username_charge", DU_EVENT_MOUSEHOVER,
       [](CDlgClassRoom& w, duPlugin* c) { w.Status().ShowUserInfoTip(c); }},
      {u"dlgclassroom_button_userimage", 1, [](CDlgClassRoom& w, duPlugin*) { w.Status().OnUserImageButton(); }},
      {u"dlgclassroom_videocontrol_localsound", DU_EVENT_MOUSEHOVER,
       [](CDlgClassRoom& w, duPlugin* c) { w.Video().ShowVolumeSlider(1, c); }},
      {u"dlgclassroom_videocontrol_localmicrophone", DU_EVENT_MOUSEHOVER,
       [](CDlgClassRoom& w, duPlugin* c) { w.Video().ShowVolumeSlider(0, c); }},
      {u"dlgclassroom_button_talktools_userlist", 1,
       [](CDlgClassRoom& w, duPlugin* c) { w.Chat().OnChatTargetList(c); }},
      {u"dlgclassroom_button_talktools_clear", 1, [](CDlgClassRoom& w, duPlugin*) { w.Chat().OnClearButton(); }},
      {u"talk_font_textcolor", 1, [](CDlgClassRoom& w, duPlugin*) { w.Chat().OnTextColourButton(); }},
      {u"talk_font_bold", 1, [](CDlgClassRoom& w, duPlugin*) { w.Chat().RefreshTalkFont(); }},
      {u"talk_font_italic", 1, [](CDlgClassRoom& w, duPlugin*) { w.Chat().RefreshTalkFont(); }},
      {u"talk_font_underline", 1, [](CDlgClassRoom& w, duPlugin*) { w.Chat().RefreshTalkFont(); }},
      {u"dlgclassroom_button_tools1", 1, [](CDlgClassRoom& w, duPlugin*) { w.Documents().OnClearPageDraw(); }},
      {u"dlgclassroom_button_tools2", 1, [](CDlgClassRoom& w, duPlugin*) { w.Documents().OnOpenDocument(); }},
      {u"dlgclassroom_button_tools3", 1, [](CDlgClassRoom& w, duPlugin*) { w.BoardTools().OnSaveButton(); }},
      {u"dlgclassroom_button_tools4", 1, [](CDlgClassRoom& w, duPlugin*) { w.BoardTools().OnPrintButton(); }},
      {u"dlgclassroom_button_tools5", 1, [](CDlgClassRoom& w, duPlugin*) { w.BoardTools().OnColourButton(); }},
      {u"dlgclassroom_button_tools6", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.BoardTools().SelectBoardTool(u"dlgclassroom_button_tools6"); }},
      {u"dlgclassroom_button_tools7", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.BoardTools().SelectBoardTool(u"dlgclassroom_button_tools7"); }},
      {u"dlgclassroom_button_tools8", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.BoardTools().SelectBoardTool(u"dlgclassroom_button_tools8"); }},
      {u"dlgclassroom_button_tools9", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.BoardTools().SelectBoardTool(u"dlgclassroom_button_tools9"); }},
      {u"dlgclassroom_button_tools10", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.BoardTools().SelectBoardTool(u"dlgclassroom_button_tools10"); }},
      {u"dlgclassroom_button_tools11", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.BoardTools().SelectBoardTool(u"dlgclassroom_button_tools11"); }},
      {u"dlgclassroom_button_tools12", 1, [](CDlgClassRoom& w, duPlugin*) { w.Documents().OnPrevPage(); }},
      {u"dlgclassroom_button_tools13", 1, [](CDlgClassRoom& w, duPlugin*) { w.Documents().OnNextPage(); }},
      {u"dlgclassroom_combobox_tools14", 1, [](CDlgClassRoom& w, duPlugin* c) { w.Documents().OnPageList(c); }},
      {u"dlgclassroom_button_tools15", 1, [](CDlgClassRoom& w, duPlugin*) { w.Documents().GoToTypedPage(); }},
      {u"dlgclassroom_combobox_drawlinetype", 1,
       [](CDlgClassRoom& w, duPlugin* c) { w.BoardTools().OnLineTypeList(c); }},
      {u"dlgclassroom_combobox_drawlinesize", 1,
       [](CDlgClassRoom& w, duPlugin* c) { w.BoardTools().OnLineSizeList(c); }},
      {u"dlgclassroom_combobox_transparent", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.BoardTools().OnTransparentButton(); }},
      {u"dlgclassroom_button_talktools_font", 1, [](CDlgClassRoom& w, duPlugin*) { w.Chat().OnFontBarButton(); }},
      {u"dlgclassroom_button_talktools_hands", 1, [](CDlgClassRoom& w, duPlugin*) { w.Status().OnHandsButton(); }},
      {u"dlgclassroom_combobox_interactivefont_font", 1,
       [](CDlgClassRoom& w, duPlugin* c) { w.BoardTools().OnTextFaceList(c); }},
      {u"dlgclassroom_combobox_interactivefont_fontsize", 1,
       [](CDlgClassRoom& w, duPlugin* c) { w.BoardTools().OnTextSizeList(c); }},
      {u"dlgclassroom_tabbutton_interactivedoc", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnViewTab(20); }},
      {u"dlgclassroom_tabbutton_web", 1, [](CDlgClassRoom& w, duPlugin*) { w.OnViewTab(30); }},
      {u"dlgclassroom_button_classstate", 1, [](CDlgClassRoom& w, duPlugin*) { w.Status().OnClassStateButton(); }},
      {u"dlgclassroom_button_talktools_feedback", 1, [](CDlgClassRoom& w, duPlugin*) { w.Status().OnFeedbackMenu(); }},
      {u"dlgclassroom_button_connivebrowse_previous", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.Web().OnShareBrowserCommand(0); }},
      {u"dlgclassroom_button_connivebrowse_next", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.Web().OnShareBrowserCommand(1); }},
      {u"dlgclassroom_button_connivebrowse_cancel", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.Web().OnShareBrowserCommand(2); }},
      {u"dlgclassroom_button_connivebrowse_refresh", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.Web().OnShareBrowserCommand(3); }},
      {u"dlgclassroom_button_connivebrowse_go", 1, [](CDlgClassRoom& w, duPlugin*) { w.Web().ShareTypedAddress(); }},
      {u"dlgclassroom_button_doctabtools_first", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.Documents().ScrollDocumentTabs(0); }},
      {u"dlgclassroom_button_doctabtools_previous", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.Documents().ScrollDocumentTabs(1); }},
      {u"dlgclassroom_button_doctabtools_next", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.Documents().ScrollDocumentTabs(2); }},
      {u"dlgclassroom_button_doctabtools_last", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.Documents().ScrollDocumentTabs(3); }},
      {u"dlgclassroom_videocontrol_auto_fix", 1, [](CDlgClassRoom& w, duPlugin*) { w.Video().OnAutoFixButton(); }},
      {u"dlgclassroom_videocontrol_full", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.Video().OnMainVideoCommand(u"dlgclassroom_videocontrol_full"); }},
      {u"dlgclassroom_videocontrol_size2", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.Video().OnMainVideoCommand(u"dlgclassroom_videocontrol_size2"); }},
      {u"dlgclassroom_videocontrol_fixed", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.Video().OnMainVideoCommand(u"dlgclassroom_videocontrol_fixed"); }},
      {u"dlgclassroom_videocontrol_camera", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.Video().OnMainVideoCommand(u"dlgclassroom_videocontrol_camera"); }},
      {u"dlgclassroom_videocontrol_sound", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.Video().OnMainVideoCommand(u"dlgclassroom_videocontrol_sound"); }},
      {u"dlgclassroom_videocontrol_photo", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.Video().OnMainVideoCommand(u"dlgclassroom_videocontrol_photo"); }},
      {u"dlgclassroom_videocontrol_vcr", 1, [](CDlgClassRoom& w, duPlugin*) { w.Video().OnMainRecordSwitch(); }},
      {u"dlgclassroom_videocontrol_seting", 1, [](CDlgClassRoom& w, duPlugin*) { w.Video().OnSettingsButton(); }},
      {u"dlgclassroom_videocontrol_localsound", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.Video().OnMainVideoCommand(u"dlgclassroom_videocontrol_localsound"); }},
      {u"dlgclassroom_videocontrol_localmicrophone", 1,
       [](CDlgClassRoom& w, duPlugin*) { w.Video().OnMainVideoCommand(u"dlgclassroom_videocontrol_localmicrophone"); }},
      {nullptr, 0, nullptr},
  };
  // A null control or a null name gives an empty name, which matches no document tab and no row,
  // because every row's name is non-empty.
  const std::u16string name = control && control->name() ? std::u16string(control->name()) : std::u16string();
  // A tab's menu opens on the right button's release: the main window's
  // message filter swallows every right-button press of the thread.
  if (code == 1 || code == DU_EVENT_MOUSERUP) {
    // The tab list is read from the documents panel at each event, since tabs come and go. Code 1
    // chooses the tab and a right-button release opens its menu; only the first tab with that name
    // is handled.
    for (const std::u16string& tab : docs_->DocumentTabs()) {
      if (tab != name) continue;
      if (code == 1)
        docs_->OnDocTabClick(tab);
      else
        docs_->OnDocTabMenu(tab);
      break;
    }
  } else if (control && tooltip_) {
    if (code == DU_EVENT_MOUSELEAVE) ShowToolTip(tooltip_, m_hWnd, u"");
    if (code == DU_EVENT_MOUSEHOVER) ShowToolTip(tooltip_, m_hWnd, control->tooltip() ? control->tooltip() : u"");
  }
  // The table is searched even after a tab or tip was handled, so a hover row such as the volume
  // slider runs after the tip has been shown.
  for (const ClassroomSkinEvent* e = kTable; e->name; ++e) {
    if (name == e->name && code == e->code) {
      e->handler(*this, control);
      break;
    }
  }
  // Returns 0 whether or not anything handled the event.
  return 0;
}

void CDlgClassRoom::OnMinimizeButton() { ShowWindow(m_hWnd, SW_SHOWMINIMIZED); }

void CDlgClassRoom::OnMaximizeButton() {
  // Toggles between normal and maximised by the current zoom state.
  const bool zoomed = IsZoomed(m_hWnd) != FALSE;
  ShowWindow(m_hWnd, zoomed ? SW_SHOWNORMAL : SW_SHOWMAXIMIZED);
  // the state the window is in, also where the change did not take
  ShowMaximizeState(IsZoomed(m_hWnd) != FALSE);
}

// The main menu: 切换用户 (the shell's, which asks and closes the classroom),
// the options, the about box, or 进入教室 (the shell's box for an address,
// whose link goes to the entry as from the main window's menu).
void CDlgClassRoom::OnMainMenu(duPlugin* control) {
  // Brings the window forward before the pop-up menu opens over it.
  SetForegroundWindow(m_hWnd);
  const RECT r = ControlScreenRect(m_hWnd, control);
  RECT desk{};
  GetWindowRect(GetDesktopWindow(), &desk);
  // The menu opens below the control, with x kept at least 130 pixels left of the desktop's right
  // edge: a control whose left is 1900 on a 1920-wide desktop gives x = 1790.
  const int x = std::min<int>(r.left, desk.right - 130);
  const std::u16string item = ChooseMenuItem(m_hWnd, x, r.bottom, u"wnd_popupmenu_mainmenu");
  // The first item uses the registered switch-user dialog when there is one, and otherwise closes
  // the room directly. The other items run only when their dialog is registered. An item without
  // one is logged, and an empty choice (a dismissed menu) does nothing.
  if (item == u"menu_item1") {
    if (GetClassDialogs().switchUser)
      GetClassDialogs().switchUser();
    else
      CloseRoom();
  } else if (item == u"menu_item2" && GetClassDialogs().options) {
    // The options dialog gets CurrentVisit(), so it finds no session once this window is gone.
    GetClassDialogs().options(m_hWnd, CurrentVisit());
  } else if (item == u"menu_item3" && GetClassDialogs().about) {
    GetClassDialogs().about(m_hWnd);
  } else if (item == u"menu_item4" && GetClassDialogs().enterByAddress) {
    GetClassDialogs().enterByAddress(m_hWnd);
  } else if (!item.empty()) {
    LOG4CPLUS_INFO(ClassroomLog(),
                   "the classroom menu's " << platform::utf16_to_utf8(item) << " has no window in this build");
  }
}

void CDlgClassRoom::OnViewTab(int viewType) {
  // The local view changes at once. A switch request goes out only when this user holds the
  // whiteboard with full control, and other users follow it through SwitchView.
  ShowWebPlace(viewType == 30);
  if (IsOwnUser(Room().white_board_ower_id) && Room().white_board_optype == kBoardFullControl) {
    lum::room_server::SwitchViewReq request;
    request.view_type = static_cast<int16_t>(viewType);
    Requests().SendSwitchViewReq(request);
  }
}

void CDlgClassRoom::SwitchView(int viewType) {
  // The holder already switched locally, so its own echo is ignored. A view type other than 20 or
  // 30 changes nothing.
  if (IsOwnUser(Room().white_board_ower_id)) return;  // the holder chose the view
  const char16_t* tab = viewType == 20   ? u"dlgclassroom_tabbutton_interactivedoc"
                        : viewType == 30 ? u"dlgclassroom_tabbutton_web"
                                         : nullptr;
  if (!tab) return;
  // Both tab marks are set, so exactly one of them is lit.
  SetPluginChecked(u"dlgclassroom_tabbutton_interactivedoc", viewType == 20);
  SetPluginChecked(u"dlgclassroom_tabbutton_web", viewType == 30);
  ShowWebPlace(viewType == 30);
}

void CDlgClassRoom::ShowWebPlace(bool web) {
  // The web page's rectangle is shown or hidden. The address edit and the board window are hosted
  // windows and are switched here one by one. The board is skipped when it is absent or has no
  // window.
  SetPluginVisible(u"dlgclassroom_layout_connivebrowserect", web);
  // the hosted windows do not follow a hidden parent by themselves
  if (HWND address = EditWindow(kWebAddressEditId)) ShowWindow(address, web ? SW_SHOW : SW_HIDE);
  if (CDocumentPageBoardView* board = docs_->Board(); board && board->Window())
    ShowWindow(board->Window(), web ? SW_HIDE : SW_SHOW);
  // The web panel shows or hides its own views in the same step.
  web_->ShowWebViews(web);
}

void CDlgClassRoom::SelectDocumentTab() {
  // The marks are set before the place is switched back to the whiteboard.
  SetPluginChecked(u"dlgclassroom_tabbutton_interactivedoc", true);
  SetPluginChecked(u"dlgclassroom_tabbutton_web", false);
  ShowWebPlace(false);
  // the marks change without a click on either: both are drawn again
  RedrawPlugin(u"dlgclassroom_tabbutton_interactivedoc");
  RedrawPlugin(u"dlgclassroom_tabbutton_web");
}

void CDlgClassRoom::ShowDocumentView() {
  // what the user sees decides, not the tab buttons' marks
  duPlugin* web = Plugin(u"dlgclassroom_layout_connivebrowserect");
  if (!web || !web->visible()) return;
  // Lights the document tab and then goes through OnViewTab(20), which sends a switch request only
  // when this user holds the board with full control.
  SelectDocumentTab();
  OnViewTab(20);
}

void CDlgClassRoom::OnExitButton() {
  // The room closes only when the user confirms the box.
  boxes_.Ask(u"您确定要退出教室吗？", [this] { CloseRoom(); });
}
