#include "classroom/CDlgClassRoom.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "app/CCrashReportParam.h"
#include "app/CrashHandler.h"
#include "app/CSoftConfig.h"
#include "classroom/ClassDialogs.h"
#include "app/MessageBox.h"
#include "app/ProgramInfo.h"
#include "classroom/CRoomSession.h"
#include "classroom/CLocalMediaSession.h"
#include "classroom/CBoardToolsPanel.h"
#include "classroom/CChatPanel.h"
#include "classroom/CDocumentsPanel.h"
#include "classroom/CStatusPanel.h"
#include "classroom/CUsersPanel.h"
#include "classroom/CVideoPanel.h"
#include "classroom/CWebPanel.h"
#include "classroom/ClassroomLog.h"
#include "media/CClientMediaManager.h"
#include "module/DocumentManager/CDocumentManager.h"
#include "module/DocumentManager/PageBoardView.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/SendRequest.h"
#include "platform/Text.h"
#include "platform/widgets/Edit.h"
#include "platform/gui/Shell.h"
#include "platform/widgets/Tooltip.h"
#include "platform/gui/Window.h"
#include "app/skin/SkinGlobals.h"
#include "app/Logging.h"
#include "uiengine/controls/duHwndObj.h"
#include "uiengine/controls/duSplitter.h"
#include "uiengine/duDefs.h"
#include "uiengine/duPlugin.h"

using DocumentManager::CDocumentManager;
using PageBoardView::CDocumentPageBoardView;

namespace {

std::u16string Decimal(int64_t n) { return platform::utf8_to_utf16(std::to_string(n)); }

}  // namespace

CDlgClassRoom::CDlgClassRoom()
    : CSkinDialog(u"DlgClassRoom"),
      tools_(std::make_unique<CBoardToolsPanel>(*this)),
      chat_(std::make_unique<CChatPanel>(*this)),
      docs_(std::make_unique<CDocumentsPanel>(*this)),
      status_(std::make_unique<CStatusPanel>(*this)),
      users_(std::make_unique<CUsersPanel>(*this)),
      video_(std::make_unique<CVideoPanel>(*this)),
      web_(std::make_unique<CWebPanel>(*this)),
      panels_{this, status_.get(), video_.get(), tools_.get(), users_.get(), chat_.get(), web_.get()} {}

CDlgClassRoom::~CDlgClassRoom() {
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

void CDlgClassRoom::Bind(std::shared_ptr<CRoomSession> session) {
  if (attached_ && session_ != nullptr) session_->AttachPanels(nullptr);
  session_ = std::move(session);
  attached_ = attached_ && session_ != nullptr;
  if (attached_) session_->AttachPanels(&panels_);
}

void CDlgClassRoom::PageInfoArrived() { PostMessageW(m_hWnd, WM_CLASSROOM_SHOW_PAGE, 0, 0); }

void CDlgClassRoom::OnBeforeAttach() {
  // from the window's making on, the session's events reach its panels
  if (session_ != nullptr) {
    session_->AttachPanels(&panels_);
    attached_ = true;
  }
  docs_->RunTasksOnThisThread();
  if (HICON icon = LoadProgramIcon()) {
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
}

BOOL CDlgClassRoom::OnInitDialog() {
  // without its skin window the classroom window stays empty
  if (!SkinAttached()) return TRUE;
  status_->ComposeShareAddress();
  auto& crash = CCrashReportParam::GetInstance();
  crash.SetProcessId();
  const std::u16string version = platform::utf8_to_utf16(g_ProductVersionUtf8);
  const size_t first = version.find(u'.');
  const size_t second = first == std::u16string::npos ? first : version.find(u'.', first + 1);
  crash.SetVersionHead(version.substr(0, second));
  crash.SetVersionTail(second == std::u16string::npos ? std::u16string() : version.substr(second + 1));
  crash.SetUserId(Decimal(Visit().UserId()));
  crash.SetParam7(u"0");
  crash.SetRoomId(Decimal(Visit().ClassroomId()));
  crash.SetParam11(u"0");
  crash.SetUploadUrl(u"http://127.0.0.1/httppost/file2.php");
  crash.SetReportUrl(u"http://127.0.0.1/httppost/test.php");
  status_->UpdateIspButton();
  chat_->CollectFontFaces();
  // its keys (Return sends, the font's Ctrl+V) whichever loop runs: the options' over the main window too
  keysId_ = platform::KeepWindowKeys(m_hWnd, [this](MSG* m) { return PreTranslateMessage(m); });
  video_->StartMediaSession();
  // The right column's places as the skin draws them, at the skin's own
  // size, before the window is fitted to the screen: the talk area
  // stretches to a margin from the foot, the others are fixed. Taken at a
  // smaller screen's size they would leave the talk view nothing to share.
  RECT client{};
  GetClientRect(m_hWnd, &client);
  lastClientHeight_ = client.bottom - client.top;
  column_ = ColumnLayout{};
  videoCut_ = 0;
  RECT input{};
  if (PluginRect(u"dlgclassroom_hwndobj_talkinput", &input)) column_.inputHeight = input.bottom - input.top;
  TakeVideoAsDrawn();
  TakeColumnAsPlaced();
  CenterWindow();
  GetWindowRect(m_hWnd, &lastWindowRect_);
  GetClientRect(m_hWnd, &client);
  lastClientHeight_ = client.bottom - client.top;
  ShareColumnHeight(lastClientHeight_);
  FitToolbar();

  const bool teacher = IsOwnUser(Room().teacher_id);
  if (!teacher) {
    SetPluginDisabled(u"dlgclassroom_button_usingmicrophone", true);
    SetPluginText(u"dlgclassroom_button_usingmicrophone", u"取消发言");
    tools_->EnableBoardTools(true, true);
    SetPluginDisabled(u"dlgclassroom_button_classoption", true);
    SetPluginDisabled(u"dlgclassroom_button_classstate", true);
  }
  const int32_t role = Visit().Role();
  if (role == kRoleTeacher || role == kRolePlatformAdmin || role == kRoleClassroomAdmin) {
    SetPluginDisabled(u"dlgclassroom_button_talktools_hands", true);
    SetPluginDisabled(u"dlgclassroom_button_talktools_feedback", true);
  }
  tools_->ApplyBoardPermission();

  status_->UpdateBalanceText();
  status_->UpdateRoomTitle();
  users_->CreateUserLists();
  status_->UpdateHandsCaption();

  // The whiteboard; without it nothing further is set up.
  if (!docs_->CreateBoard()) return TRUE;
  tools_->ApplyBoardPermission();

  // Text tool defaults: the window's own face, size 20, the pen.
  tools_->SetUpTools();

  chat_->CreateTalkViews();
  if (!chat_->TalkView() || !chat_->TalkInput()) {
    LOG4CPLUS_WARN(ClassroomLog(), "the talk view could not be made");
    return TRUE;
  }
  status_->ShowNetworkStateAnew();

  // Document tabs for what the store holds, then the current page.
  docs_->ShowStoredDocuments();

  ShowWebPlace(Room().view_type == 30 && !IsOwnUser(Room().white_board_ower_id));
  SwitchView(Room().view_type);
  if (Room().classroom_status == kStatusInClass) SetTimer(m_hWnd, kClassTimeTimer, 60000, nullptr);
  status_->UpdateClassTimeText();
  video_->SetVideoControls(true);
  video_->InitVideoAreas();
  docs_->AddWhiteboardTab();
  // From here the keep-alive runs for this user in this classroom.
  CNetworkManager::GetInstance()->SetUserAndClassroom(Visit().UserId(), Visit().ClassroomId());
  SetTimer(m_hWnd, kSnapshotTimer, 180000, nullptr);
  SetTimer(m_hWnd, kAudioLevelTimer, 100, nullptr);

  tooltip_ = platform::CreateWindowTooltip(m_hWnd);
  // the list's least height is known now that it is made
  LimitSplitters();
  if (Room().is_locked) {
    tools_->EnableBoardTools(true, true);
    tools_->SetBoardReadOnly(true);
  }
  if (Room().server_time >= Room().plan_start_time) status_->OnClassTimeReached();
  // the devices' libraries would hold up the building and painting of the window
  SetTimer(m_hWnd, kOpenDevicesTimer, USER_TIMER_MINIMUM, nullptr);
  setUp_ = true;
  // a student opens the classroom to talk: what is typed from the first
  // moment goes into the talk input
  SetFocus(chat_->TalkInput());
  return FALSE;
}

std::u16string CDlgClassRoom::TakeClosingNotice() { return video_ ? video_->TakeClosingNotice() : std::u16string(); }

void CDlgClassRoom::OnDestroy() {
  // what was asked over the window goes with it, unanswered
  boxes_.CloseAll();
  if (attached_) session_->AttachPanels(nullptr);
  attached_ = false;
  status_->ForgetClassTimeNotice();
  platform::ForgetWindowKeys(std::exchange(keysId_, 0));
  for (UINT_PTR id : {kClassTimeTimer, kSnapshotTimer, kAudioLevelTimer, kFeedbackTimer}) KillTimer(m_hWnd, id);
  docs_->StopPendingConversion();
  if (tooltip_ && IsWindow(tooltip_)) DestroyWindow(tooltip_);
  tooltip_ = nullptr;
  // out of the classroom, a restart after a crash has nowhere to go back to
  SetCrashShareLink({});
  video_->ReleaseVideoAreas();
  video_->CloseMediaSession();
  // The leave request carries every page image held here, so the service
  // knows whose copies it may count; it goes out before the connection
  // closes.
  auto& store = CDocumentManager::GetInstance();
  if (setUp_ || Room().classroom_id != 0) {
    lum::room_server::LeaveClassroomReq leave;
    for (const std::string& page : store.GetPageList())
      leave.page_image_download_list.push_back(ParsePageImageDownload(page));
    Requests().SendLeaveRoomReq(leave);
  }
  docs_->StopObserving();
  Room().Reset();
  store.Reset();
  CNetworkManager::GetInstance()->SetUserAndClassroom(0, 0);
  ReleaseHostedWindows();
  LOG4CPLUS_INFO(ClassroomLog(), "DlgClassRoom: close begin");
  CNetworkManager::GetInstance()->CloseRoomConnection();
  LOG4CPLUS_INFO(ClassroomLog(), "DlgClassRoom: close end");
  setUp_ = false;
}

void CDlgClassRoom::ReleaseHostedWindows() {
  docs_->ReleaseBoard();
  chat_->ReleaseTalkViews();
  web_->ReleaseWebViews();
  users_->ReleaseUserLists();
}

bool CDlgClassRoom::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd || msg->message != WM_KEYDOWN) return false;
  // the Ctrl of this very key press: a quick Ctrl+Enter is over before its
  // message comes here, and the key's state of now would tell Enter alone
  const bool ctrl = (platform::KeyMessageModifiers(msg->lParam) & MOD_CONTROL) != 0;
  if (msg->wParam == 'V' && ctrl) {
    PostMessageW(m_hWnd, WM_CLASSROOM_TALK_FONT, 0, 0);
    return false;
  }
  if (msg->wParam == VK_RETURN) {
    if (chat_->TalkInput() && msg->hwnd == chat_->TalkInput()) {
      chat_->OnInputEnter(ctrl);
      return true;
    }
    if (msg->hwnd == EditWindow(kWebAddressEditId)) {
      web_->ShareAddressOnEnter();
      return true;
    }
    if (msg->hwnd == EditWindow(kPageEditId)) {
      docs_->GoToTypedPage();
      return true;
    }
  }
  return IsDialogMessageW(m_hWnd, msg) != FALSE;
}

void CDlgClassRoom::OnTimer(UINT_PTR id) {
  switch (id) {
    case kClassTimeTimer:
      status_->UpdateClassTimeText();
      break;
    case kSnapshotTimer:
      CLocalMediaSession::GetInstance().RequestSnapshot();
      break;
    case kAudioLevelTimer:
      video_->CheckDevices();
      PaintLevelBar(u"dlgclassroom_progress_audio", std::clamp(video_->AudioLevel(), 0, 100),
                    static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)),
                    static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)), &levelBar_);
      break;
    case kFeedbackTimer:
      status_->OnFeedbackTimer();
      break;
    case kOpenDevicesTimer:
      KillTimer(m_hWnd, kOpenDevicesTimer);
      // They wait for the first page, whose download and decoding their
      // libraries' loading held up, or until it is clear that none comes:
      // on their own thread, as this timer does not come while paints are
      // due (a window painting a video as it comes).
      if (CClientMediaManager* media = CLocalMediaSession::GetInstance().manager) {
        media->OpenDevicesInBackground(std::chrono::milliseconds(kOpenDevicesWithoutPageMs));
        if (docs_->Board() && docs_->Board()->HasPagePicture()) media->ProceedWithDevices();
      }
      break;
    default:
      break;
  }
}

void CDlgClassRoom::OnSize(UINT type, int clientHeight) {
  lastClientHeight_ = clientHeight;
  if (type != SIZE_MINIMIZED) {
    ShareColumnHeight(clientHeight);
    FitToolbar();
    docs_->OnStripResized();
  }
  // the hosted windows follow their places
  if (CDocumentPageBoardView* board = docs_->Board(); board && board->Window()) {
    RECT r{};
    if (PluginRect(u"dlgclassroom_layout_whiteboard", &r))
      MoveWindow(board->Window(), r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
  users_->PlaceUserLists();
  chat_->PlaceTalkWindows();
  web_->PlaceWebViews();
  video_->PlaceMainVideo();
}

void CDlgClassRoom::TakeColumnAsPlaced() {
  duPlugin* page = Plugin(u"dlgclassroom_layout_userlisttabpage");
  duPlugin* splitter = Plugin(u"vert_splitter");
  duPlugin* area = Plugin(u"dlgclassroom_talkarea");
  RECT talkRect{};
  if (!page || !splitter || !area || lastClientHeight_ <= 0 ||
      !PluginRect(u"dlgclassroom_hwndobj_talkview", &talkRect) || talkRect.bottom <= talkRect.top)
    return;
  // the open font bar's room counts as the talk view's, as it is shared;
  // the places are kept as they are with the video at its full height
  const int inputHeight = column_.inputHeight;
  column_ = ColumnLayout{lastClientHeight_ + videoCut_,
                         page->pos_height(),
                         splitter->pos_top() + videoCut_,
                         area->pos_top() + videoCut_,
                         static_cast<int>(talkRect.bottom - talkRect.top) + chat_->FontBarHeight(),
                         inputHeight};
  LimitSplitters();
}

void CDlgClassRoom::LimitSplitters() {
  // A drag leaves the list its header and a row, and the talk view the few
  // lines it keeps at any size, below the talk tools and the open font bar.
  RECT tools{};
  const int toolsHeight =
      PluginRect(u"dlgclassroom_talktools", &tools) ? static_cast<int>(tools.bottom - tools.top) : 0;
  const int talkArea = toolsHeight + chat_->MinTalkViewHeight() + chat_->FontBarHeight();
  if (auto* above = dynamic_cast<duSplitter*>(Plugin(u"vert_splitter"))) {
    above->firstminpixel(std::max(users_->MinListHeight(), 1));
    above->secondminpixel(talkArea);
  }
  if (auto* below = dynamic_cast<duSplitter*>(Plugin(u"vert_splitter2"))) below->firstminpixel(talkArea);
}

CDlgClassRoom::ColumnPlaces CDlgClassRoom::ColumnNow() const {
  ColumnPlaces now;
  RECT r{};
  if (PluginRect(u"dlgclassroom_layout_userlisttabpage", &r)) now.list = r.bottom - r.top;
  if (PluginRect(u"dlgclassroom_talkarea", &r)) now.areaTop = r.top;
  if (PluginRect(u"dlgclassroom_hwndobj_talkinput", &r)) now.inputTop = r.top;
  return now;
}

void CDlgClassRoom::OnSplitterPressed() {
  splitterPressed_ = true;
  pressedColumn_ = ColumnNow();
}

void CDlgClassRoom::TakeDraggedColumn() {
  // A splitter tells of no drag: its panes' new places are the sign. The
  // column keeps them as its shares from now on, and the windows in it
  // follow.
  splitterPressed_ = false;
  if (ColumnNow() == pressedColumn_) return;
  TakeColumnAsPlaced();
  LOG4CPLUS_INFO(ClassroomLog(), "splitter moved: participant list " << column_.listHeight << " px, talk view "
                                                                     << column_.talkHeight << " px");
  users_->PlaceUserLists();
  chat_->PlaceTalkWindows();
  InvalidateRect(m_hWnd, nullptr, TRUE);
}

int CDlgClassRoom::ShrinkTalkInput(int wanted) {
  duPlugin* below = Plugin(u"vert_splitter2");
  duPlugin* input = Plugin(u"dlgclassroom_hwndobj_talkinput");
  RECT r{};
  if (!below || !input || wanted <= 0 || column_.inputHeight <= 0 || !PluginRect(u"dlgclassroom_hwndobj_talkinput", &r))
    return 0;
  const int given = std::min(wanted, static_cast<int>(r.bottom - r.top) - column_.inputHeight);
  if (given <= 0) return 0;
  // its foot stays; the splitter, which follows it, moves the talk area's
  // foot down with its top
  input->pos_top(input->pos_top() + given);
  input->pos_height(r.bottom - r.top - given);
  below->Resize(nullptr);
  return given;
}

void CDlgClassRoom::ShareColumnHeight(int clientHeight) {
  duPlugin* page = Plugin(u"dlgclassroom_layout_userlisttabpage");
  duPlugin* splitter = Plugin(u"vert_splitter");
  duPlugin* area = Plugin(u"dlgclassroom_talkarea");
  if (!page || !splitter || !area || column_.talkHeight <= 0) return;
  const int cut = VideoCut(clientHeight);
  int both = column_.listHeight + column_.talkHeight;
  int shared = std::max(both + clientHeight + cut - column_.clientHeight, 0);
  // A talk input that a drag made taller gives its height back, down to
  // the skin's, where the list and the talk view would keep less than their
  // least: the talk view's share grows by what it gives, at any height.
  const int least = users_->MinListHeight() + chat_->MinTalkViewHeight() + chat_->FontBarHeight();
  if (const int given = shared < least ? ShrinkTalkInput(least - shared) : 0; given > 0) {
    column_.talkHeight += given;
    both += given;
    shared += given;
  }
  // The open font bar comes out of the talk view's share, and out of the
  // list's only where the view would keep less than its few lines; the list
  // keeps its header and a row.
  const int room = std::max(shared - chat_->FontBarHeight(), 0);
  int list = 0;
  if (shared >= both) {
    list = static_cast<int>(static_cast<long long>(shared) * column_.listHeight / both);
  } else {
    // Short of the height the column was drawn or dragged for, the list
    // gives first, down to a few rows: the talk view keeps its height, and
    // grows to the last few chat lines (each a header and a text) where it
    // had less, so that a student on a low screen reads them untouched.
    const int lack = both - shared;
    const int lines = chat_->TalkViewHeight(kLowScreenTalkRows) + chat_->FontBarHeight();
    const int talk = column_.talkHeight + std::clamp(lines - column_.talkHeight, 0, lack);
    const int fewRows = std::min(users_->ListHeight(kListRowsKept), column_.listHeight);
    list = std::max(shared - talk, fewRows);
  }
  list = std::min(list, room - chat_->MinTalkViewHeight());
  list = std::max(list, std::min(users_->MinListHeight(), room));
  const int shift = list - column_.listHeight;
  PlaceVideo(cut);
  page->pos_height(list);
  splitter->pos_top(column_.splitterTop + shift - cut);
  area->pos_top(column_.areaTop + shift - cut);
  for (duPlugin* p : {page, splitter, area}) p->Resize(nullptr);
  LimitSplitters();
  InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CDlgClassRoom::LayOutColumn() {
  ShareColumnHeight(lastClientHeight_);
  users_->PlaceUserLists();
  chat_->PlaceTalkWindows();
  video_->PlaceMainVideo();
}

namespace {
constexpr const char16_t* kVideoArea = u"dlgclassroom_static_default_popupvideobk";
constexpr const char16_t* kVideoPhoto = u"dlgclassroom_popupvideobk_backgroud_photo";
constexpr const char16_t* kVideoBar = u"dlgclassroom_videobar";
constexpr const char16_t* kListTabs = u"dlgclassroom_layout_userlisttabs";
constexpr const char16_t* kListPage = u"dlgclassroom_layout_userlisttabpage";
}  // namespace

void CDlgClassRoom::TakeVideoAsDrawn() {
  duPlugin* video = Plugin(kVideoArea);
  duPlugin* bar = Plugin(kVideoBar);
  duPlugin* tabs = Plugin(kListTabs);
  duPlugin* page = Plugin(kListPage);
  drawnVideo_ = DrawnVideo{};
  if (!video || !bar || !tabs || !page || lastClientHeight_ <= 0) return;
  drawnVideo_ = DrawnVideo{lastClientHeight_, video->pos_height(), bar->pos_top(), tabs->pos_top(), page->pos_top()};
}

int CDlgClassRoom::VideoCut(int clientHeight) const {
  // A screen lower than the skin was drawn for takes from the video too,
  // a little more than half of what it lacks, so that the list and the talk
  // keep theirs; the picture keeps three quarters of its height.
  if (drawnVideo_.height <= 0 || clientHeight >= drawnVideo_.clientHeight) return 0;
  const int most = drawnVideo_.height / 4;
  return std::min(most, (drawnVideo_.clientHeight - clientHeight) * 3 / 5);
}

void CDlgClassRoom::PlaceVideo(int cut) {
  if (drawnVideo_.height <= 0 || cut == videoCut_) return;
  videoCut_ = cut;
  const int height = drawnVideo_.height - cut;
  for (const char16_t* name : {kVideoArea, kVideoPhoto})
    if (duPlugin* p = Plugin(name)) p->pos_height(height);
  const std::pair<const char16_t*, int> tops[] = {
      {kVideoBar, drawnVideo_.barTop}, {kListTabs, drawnVideo_.tabsTop}, {kListPage, drawnVideo_.pageTop}};
  for (const auto& [name, top] : tops)
    if (duPlugin* p = Plugin(name)) p->pos_top(top - cut);
  for (const char16_t* name : {kVideoArea, kVideoPhoto, kVideoBar, kListTabs, kListPage})
    if (duPlugin* p = Plugin(name)) p->Resize(nullptr);
}

namespace {
// The toolbar control after which the tools wrap to the second row, and the
// controls of the left column below the toolbar that move with that row.
constexpr const char16_t* kToolbarWrapAfter = u"dlgclassroom_toolbar_sep2";
constexpr const char16_t* kBelowToolbar[] = {u"dlgclassroom_tabbutton_interactivedoc",
                                             u"dlgclassroom_tabbutton_web",
                                             u"dlgclassroom_layout_doctabtoolswhiteboard",
                                             u"dlgclassroom_button_doctabtools_first",
                                             u"dlgclassroom_button_doctabtools_previous",
                                             u"dlgclassroom_button_doctabtools_next",
                                             u"dlgclassroom_button_doctabtools_last",
                                             u"dlgclassroom_docdownloadstate",
                                             u"dlgclassroom_layout_boardframe"};
constexpr int kToolbarRowHeight = 32;
}  // namespace

void CDlgClassRoom::FitToolbar() {
  duPlugin* bar = Plugin(u"dlgclassroom_toolbar");
  duPlugin* wrapAfter = Plugin(kToolbarWrapAfter);
  if (!bar || !wrapAfter) return;
  RECT barRect{};
  bar->GetRect(&barRect);
  const int barWidth = barRect.right - barRect.left;
  // The rows the toolbar is in now, read from the tree itself: the wrap
  // point's separator shows only in one row. Each window's tree starts as
  // the template's one row, whatever the last window's ended in, and a size
  // can come before the window's set-up.
  const bool inTwoRows = wrapAfter->visible() == FALSE;
  // Where the tools would sit in one row, measured from the template's
  // places (the wrapped tools are moved back first): the class buttons are
  // anchored to the right edge, every other control to the left.
  const int wrapLeft = wrapAfter->pos_left();
  const int shift = inTwoRows ? wrapLeft : 0;
  int toolsRight = 0;
  int wrappedRight = 0;
  int classButtons = 0;
  for (duPlugin* p = bar->GetFirstChild(); p; p = p->GetNextSibling()) {
    const int left = p->pos_left();
    if (left < 0) {
      classButtons = std::max(classButtons, -left);
      continue;
    }
    const bool wrapped = inTwoRows && p->pos_top() >= kToolbarRowHeight;
    const int right = left + (wrapped ? shift : 0) + p->pos_width();
    toolsRight = std::max(toolsRight, right);
    if (left + (wrapped ? shift : 0) > wrapLeft) wrappedRight = std::max(wrappedRight, right - wrapLeft);
  }
  const bool twoRows =
      barWidth < toolsRight + classButtons && wrapLeft + classButtons <= barWidth && wrappedRight <= barWidth;
  if (twoRows == inTwoRows) return;
  // into two rows: the tools after the wrap point move left by its place and
  // down by a row; back to one row: the reverse
  const int dx = twoRows ? -wrapLeft : wrapLeft;
  const int dy = twoRows ? kToolbarRowHeight : -kToolbarRowHeight;
  for (duPlugin* p = bar->GetFirstChild(); p; p = p->GetNextSibling()) {
    const int left = p->pos_left();
    const bool wrapped = twoRows ? left > wrapLeft : p->pos_top() >= kToolbarRowHeight && left >= 0;
    if (!wrapped) continue;
    p->pos_left(left + dx);
    p->pos_top(p->pos_top() + dy);
  }
  wrapAfter->visible(twoRows ? FALSE : TRUE);
  bar->pos_height(bar->pos_height() + dy);
  bar->Resize(nullptr);
  for (const char16_t* name : kBelowToolbar) {
    if (duPlugin* p = Plugin(name)) {
      p->pos_top(p->pos_top() + dy);
      p->Resize(nullptr);
    }
  }
  InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CDlgClassRoom::OnMove() {
  if (!m_hWnd) return;
  // The tip points at a place of the window that is elsewhere now; the
  // video pop-ups keep their place beside the window.
  status_->HideTip();
  RECT now{};
  GetWindowRect(m_hWnd, &now);
  const int dx = now.left - lastWindowRect_.left, dy = now.top - lastWindowRect_.top;
  const bool known = lastWindowRect_.right > lastWindowRect_.left;
  if (known && (dx != 0 || dy != 0)) video_->OwnerMoved(dx, dy);
  lastWindowRect_ = now;
}

void CDlgClassRoom::ShowMessage(const std::u16string& text, std::function<void()> ok) {
  boxes_.Tell(text, std::move(ok));
}

void CDlgClassRoom::GuestNoticeOverActiveWindow() {
  const HWND active = GetActiveWindow();
  GetClassDialogs().guestNotice(active ? active : m_hWnd);
}

void CDlgClassRoom::CloseRoom() {
  if (Exists()) DestroyWindow(m_hWnd);
}

void CDlgClassRoom::SetPluginDisabled(const char16_t* name, bool disabled) {
  if (duPlugin* p = Plugin(name)) {
    p->disable(disabled ? TRUE : FALSE);
    Redraw(p, false);
  }
}

void CDlgClassRoom::SetPluginVisible(const char16_t* name, bool visible) {
  if (duPlugin* p = Plugin(name)) {
    p->visible(visible ? TRUE : FALSE);
    Redraw(p, true);
  }
}

// While the window is set up its controls change by the dozen: the window
// is painted whole once by the loop afterwards, not once per change.
void CDlgClassRoom::Redraw(duPlugin* p, bool wholeWindow) {
  if (!setUp_) {
    RECT r{};
    if (!wholeWindow) p->GetRect(&r);
    InvalidateRect(m_hWnd, wholeWindow ? nullptr : &r, FALSE);
    return;
  }
  p->Redraw(wholeWindow ? TRUE : FALSE);
}

void CDlgClassRoom::SetPluginTooltip(const char16_t* name, const std::u16string& tip) {
  if (duPlugin* p = Plugin(name)) p->tooltip(tip.c_str());
}

void CDlgClassRoom::RedrawPlugin(const char16_t* name) {
  if (duPlugin* p = Plugin(name)) Redraw(p, false);
}

bool CDlgClassRoom::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // (the skin has handled the release by now: a splitter's drag has moved
  // its panes)
  if (message == WM_LBUTTONUP && splitterPressed_) TakeDraggedColumn();
  if (tooltip_ && platform::IsTooltipMessage(message)) {
    platform::RelayToTooltip(tooltip_, m_hWnd, message, wParam, lParam);
    return false;
  }
  switch (message) {
    case WM_SKIN_NOTIFY: {
      const auto* e = reinterpret_cast<const duEventInfo*>(lParam);
      result = e ? OnSkinNotify(reinterpret_cast<duPlugin*>(wParam), e->code, static_cast<int>(e->first),
                                static_cast<int>(e->second))
                 : 0;
      return true;
    }
    case WM_CLASSROOM_DOC_CHANGED:
      docs_->RequestDocumentPage();
      docs_->OnDocRestoreFailed();
      return true;
    case WM_CLASSROOM_PAGE_CHANGED:
      docs_->RequestDocumentPage();
      return true;
    case WM_CLASSROOM_SHOW_PAGE:
      docs_->OnPageChanged();
      // The first page is read and decoded: the devices wait for it no
      // longer than its paint (loading their libraries holds the library
      // lock, which painting can need).
      if (CClientMediaManager* media = CLocalMediaSession::GetInstance().manager;
          media && media->DevicesHeld() && docs_->Board() && docs_->Board()->HasPagePicture())
        SetTimer(m_hWnd, kOpenDevicesTimer, USER_TIMER_MINIMUM, nullptr);
      return true;
    case WM_CLASSROOM_TOOL_CHANGED:
      tools_->OnBoardToolChanged(static_cast<int>(lParam));
      return true;
    case WM_CLASSROOM_ROOM_STATE:
      status_->OnRoomStateText();
      return true;
    case WM_CLASSROOM_CLASS_TIME:
      status_->OnClassTimeReached();
      return true;
    case WM_CLASSROOM_COUNT_TIP:
      status_->OnCountTip();
      return true;
    case WM_CLASSROOM_PHOTO: {
      const std::unique_ptr<std::u16string> text(reinterpret_cast<std::u16string*>(lParam));
      LOG4CPLUS_INFO(ClassroomLog(), "photo told: " << platform::utf16_to_utf8(*text));
      status_->ShowTip(*text);
      return true;
    }
    case WM_CLASSROOM_REFRESH_USERS:
      users_->OnRefreshPosted();
      return true;
    case WM_CLASSROOM_TALK_FONT:
      chat_->RefreshTalkFont();
      return true;
    case WM_TIMER:
      OnTimer(wParam);
      return true;
    case WM_COMMAND:
      if (LOWORD(wParam) == kCloseDocumentCommand) {
        docs_->OnCloseDocument();
        return true;
      }
      if (HIWORD(wParam) == EN_MAXTEXT && chat_->TalkInput() && reinterpret_cast<HWND>(lParam) == chat_->TalkInput()) {
        // the input takes no more: the user is told how long a line may be
        LOG4CPLUS_INFO(ClassroomLog(), "the chat line is at its longest");
        status_->ShowTip(kTalkLineLimitText);
        result = 0;
        return true;
      }
      if (HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == kWebAddressEditId) {
        InvalidateRect(reinterpret_cast<HWND>(lParam), nullptr, TRUE);
        result = 0;
        return true;
      }
      return false;
    case WM_CLASSROOM_USER_ACTION:
      video_->OnUserListAction(static_cast<int32_t>(wParam));
      return true;
    case WM_CLASSROOM_PAGE_DOWNLOADS:
      result = 0;
      return true;
    case WM_SIZE:
      OnSize(static_cast<UINT>(wParam), HIWORD(lParam));
      return false;
    case WM_CLOSE:
      result = 0;
      return true;  // only the close button's question closes the window
    case WM_MOVE:
      OnMove();
      return false;
    case WM_CLASSROOM_TRANSFER_STATE:
      docs_->OnDocDownloadState(wParam, lParam);
      return true;
    case WM_CLASSROOM_RUN_TASK:
      docs_->RunQueuedTask();
      return true;
    default:
      return false;
  }
}
