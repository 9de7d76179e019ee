// The classroom window's two web views on the headless display with the
// product skin and the null web engine: where they sit and when they show,
// what they load, the shared page that follows the service's notice, and
// the links of the shared page that only the board's holder may share.
#include <gtest/gtest.h>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RecordedRequests.h"
#include "RoomTestSupport.h"
#include "TestVisit.h"
#include "app/CSoftConfig.h"
#include "app/CUserInfo.h"
#include "app/MessageBox.h"
#include "app/TextHelpers.h"
#include "classroom/CClassroomState.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/CWebPanel.h"
#include "classroom/CDocumentsPanel.h"
#include "module/DocumentManager/PageBoardView.h"
#include "classroom/RoomEvents.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "platform/Text.h"
#include "platform/gui/GuiSystem.h"
#include "platform/gfx/Image.h"
#include "platform/gui/Window.h"
#include "platform/web/WebView.h"
#include "tests/support/Windows.h"
#include "program/Program.h"
#include "app/skin/SkinGlobals.h"
#include "protocol/message_catalogue.h"
#include "uiengine/controls/duTabButton.h"
#include "uiengine/duExports.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindowManager.h"
#include "web/CDownloadCoursewareBrowser.h"

using namespace lum::room_server;

namespace {

// Skin plugins and the message box hand over UTF-16 text; converting it to UTF-8 lets the tests
// compare it with narrow literals and lets gtest print it readably on failure.
std::string U8(const std::u16string& s) { return platform::utf16_to_utf8(s); }

// Gives a child window's rectangle in the parent's client coordinates, so a web view's window can
// be compared directly with the skin rectangles that ExpectPlaced reads through PluginRect.
RECT WindowRectIn(HWND child, HWND parent) {
  RECT r{};
  GetWindowRect(child, &r);
  // GetWindowRect reports screen coordinates, so each corner is converted on its own. For example,
  // a child at screen (300,200)-(700,500) under a parent whose client origin is at screen (100,50)
  // comes out as (200,150)-(600,450).
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  ScreenToClient(parent, &corners[0]);
  ScreenToClient(parent, &corners[1]);
  return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

::testing::AssertionResult SameRect(const RECT& a, const RECT& b) {
  // Returns an AssertionResult instead of a bool, so a failed EXPECT_TRUE prints both rectangles
  // as (left,top)-(right,bottom) rather than only "false".
  if (a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.left << "," << a.top << ")-(" << a.right << "," << a.bottom
                                       << ") is not (" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom
                                       << ")";
}

// The ticket given to the visit's user. The courseware address must carry it, and no logged line
// may contain it, as the courseware test checks.
constexpr char kTicket[] = "TICKET-77";

// Each test builds its own classroom window over one visit to room 501, in which the teacher holds
// the board with full control. Message boxes, sent log lines and server requests are all captured
// for checks.
class ClassroomWeb : public test_support::ProgramSkinTest {
 protected:
  // The skinned program starts once for the whole suite on a 1280x900 headless display; each
  // test's window is created and closed inside that one program.
  static void SetUpTestSuite() { StartWithProgramSkin(1280, 900, 1); }

  void SetUp() override {
    // Each message box is answered OK without being shown, and its text is kept in boxes.
    SetMessageBoxHandler([this](const void*, const std::u16string& text, const std::u16string&, unsigned) {
      boxes.push_back(U8(text));
      return kIdOk;
    });
    // Captures every logged line, so a test can search the log for the ticket.
    sent = AttachSentLog();
    // The global configuration is saved so that TearDown can restore the login and download
    // addresses that SetUp writes into g_SoftConfig.
    savedConfig_ = g_SoftConfig;
    // The login page and the download path are joined into the courseware address; the courseware
    // test traces the full result.
    g_SoftConfig.login_page = u"http://127.0.0.1:8/lobby/login?from=client";
    g_SoftConfig.download_courseware = u"lobby/download?kind=all";

    // Server calls made through this visit are recorded in requests.
    visit_ = MakeVisit(501, 0, 0, requests);
    auto& s = visit_->Room();
    s.classroom_id = 501;
    s.teacher_id = 1001;
    // The teacher, user 1001, holds the board with full control; the link-sharing test changes the
    // holder and the control per case.
    s.white_board_ower_id = 1001;
    s.white_board_optype = kBoardFullControl;
    s.classroom_status = 1;
    s.course_id = 7;
    s.period_id = 9;
    // View type 20 is the documents view and 30 the web view, as the switch notices in the first
    // test show.
    s.view_type = 20;
    s.participants.push_back(std::make_unique<CUserListItem>(1001, u"王老师", kRoleTeacher, kMediaCamera, false));
    s.participants.push_back(std::make_unique<CUserListItem>(2001, u"小明", kRoleStudent, kMediaCamera, false));
    // Clears any login left by an earlier test; Open then logs in a different user on purpose.
    CLoggedInUser::LogOut();
  }
  void TearDown() override {
    // The window is closed first, while the log is still attached and the test's configuration is
    // still in place. Closing it here also means CloseRoom is called twice in tests that close the
    // room themselves.
    room.CloseRoom();
    SetMessageBoxHandler({});
    DetachSentLog();
    g_SoftConfig = savedConfig_;
  }

  // Into the classroom, on the documents; then, unless `stayOnDocuments`,
  // the user opens the web tab, which makes both views.
  void Open(int32_t user, int32_t role, bool stayOnDocuments = false) {
    // Rebuilds the visit as seen by the given user and role, so holder and control must already be
    // set on the room before Open is called.
    visit_ = SeenBy(*visit_, user, role);
    // the visit's login opens the site's pages, not one made since
    visit_->User().web_ticket = kTicket;
    // The later login has a different user id and ticket. The courseware test expects userid 2001
    // and kTicket, which shows the address is built from the visit's user and not from the current
    // login.
    CUserInfo later;
    later.user_id = user + 1;
    later.web_ticket = "LATER-LOGIN";
    CLoggedInUser::LogIn(later);
    room.Bind(visit_);
    events.Bind(visit_);
    // A fatal assertion here returns from Open only, so the calling test carries on and reports
    // its own failures.
    ASSERT_NE(room.Create(nullptr), nullptr);
    ShowWindow(room.m_hWnd, SW_SHOW);
    // Handles the messages queued by creation and showing, so layout is finished before any
    // rectangle is read.
    Pump();
    if (stayOnDocuments) return;
    // Selecting the web tab is what creates both web views; the first test shows that neither
    // exists while the window stays on the documents.
    Click(u"dlgclassroom_tabbutton_web");
    Pump();
    ASSERT_NE(room.Web().ShareBrowser(), nullptr);
    ASSERT_NE(room.Web().CoursewareBrowser(), nullptr);
  }
  // Drains the queue without blocking and only dispatches messages, with no translation. That is
  // enough for posted notices, layout and show changes.
  static void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  platform::NullWebView& Shared() { return Engine(room.Web().ShareBrowser()); }
  platform::NullWebView& Courseware() { return Engine(room.Web().CoursewareBrowser()); }
  // The null engine records loads, refreshes and stops. If a view runs another engine, the
  // expectation fails and a static empty engine is returned, so the test goes on without
  // dereferencing null.
  static platform::NullWebView& Engine(CWebBrowser2* view) {
    auto* engine = dynamic_cast<platform::NullWebView*>(view->Browser());
    EXPECT_NE(engine, nullptr) << "the headless display runs the null engine";
    static platform::NullWebView none({}, nullptr);
    return engine ? *engine : none;
  }
  // Returns "(missing)" when the plugin or its text is absent, so a comparison fails with a
  // readable value instead of crashing.
  std::string Text(const char16_t* name) {
    duPlugin* p = room.Plugin(name);
    return p && p->text() ? U8(p->text()) : std::string("(missing)");
  }
  bool Disabled(const char16_t* name) {
    // A plugin that cannot be found counts as enabled.
    duPlugin* p = room.Plugin(name);
    return p && p->disable();
  }
  // Feeds the server's share-browse notice from the given user (by default the teacher) through
  // the window's event layer, then pumps so the window reacts before the caller checks.
  void Notice(const std::string& url, int32_t from = 1001) {
    ShareBrowseReq share;
    share.classroom_id = 501;
    share.from_user_id = from;
    share.url = url;
    events.Apply(WM_ROOM_SHARE_BROWSE_NOTIFY, Post<lum::MsgShareBrowseNotify>(share));
    Pump();
  }
  // Delivers the window's skin notification for the named plugin as its click, with no mouse input
  // involved.
  void Click(const char16_t* name) { room.OnSkinNotify(room.Plugin(name), 1, 0, 0); }
  // Both views sit on their places of the web tab: the courseware page on
  // its own, the shared page under the address bar and above the
  // courseware page's caption.
  void ExpectPlaced() {
    // The shared view spans the place's width and runs from 4 pixels below the address bar to 4
    // above the caption. For example, a bar bottom of 60 and a caption top of 700 give a shared
    // view from 64 to 696.
    RECT course{}, caption{}, place{}, bar{};
    ASSERT_TRUE(room.PluginRect(u"dlgclassroom_layout_download_courseware", &course));
    ASSERT_TRUE(room.PluginRect(u"dlgclassroom_static_courseware_title", &caption));
    ASSERT_TRUE(room.PluginRect(u"dlgclassroom_layout_connivebrowserect", &place));
    ASSERT_TRUE(room.PluginRect(u"dlgclassroom_button_connivebrowse_url", &bar));
    // Requires a real height, so an empty layout cannot pass by matching one empty rectangle
    // against another.
    EXPECT_GT(course.bottom - course.top, 100);
    EXPECT_TRUE(SameRect(WindowRectIn(room.Web().CoursewareBrowser()->m_hWnd, room.m_hWnd), course));
    const RECT shared = WindowRectIn(room.Web().ShareBrowser()->m_hWnd, room.m_hWnd);
    EXPECT_TRUE(SameRect(shared, RECT{place.left, bar.bottom + 4, place.right, caption.top - 4}));
    EXPECT_EQ(caption.bottom, course.top) << "the caption heads the courseware page";
    EXPECT_GT(shared.bottom - shared.top, 200) << "the shared page keeps most of the tab";
  }

  // What the window asks of the classroom server.
  RecordedRequests requests;
  // Shared by the fixture, the window and the event layer through Bind, so changes to the room
  // made here are seen by both.
  std::shared_ptr<CRoomSession> visit_;
  CDlgClassRoom room;
  // The window's panels hear them as the window attaches them to the visit.
  CRoomEvents events;
  std::vector<std::string> boxes;
  // Every line logged.
  SentLog* sent = nullptr;

 private:
  CSoftConfig savedConfig_;
};

// While the window stays on the documents, a notice still updates the address bar even though no
// view exists. When the holder switches the class to view 30, both views are created as children
// of the window. The shared view loads blank and then the last shared address, not the classroom's
// initial one.
TEST_F(ClassroomWeb, BothViewsSitOnTheWebTabAndFollowTheWindowAndTheView) {
  visit_->Room().sharebrowse_url = "https://example.com/lesson/7";
  Open(2001, kRoleStudent, true);
  // the document view is the classroom's: no web page is made, nor its
  // engine started, until the web tab shows
  EXPECT_EQ(room.Web().ShareBrowser(), nullptr);
  EXPECT_EQ(room.Web().CoursewareBrowser(), nullptr);
  Notice("http://example.com/while-hidden");
  EXPECT_EQ(Text(u"dlgclassroom_button_connivebrowse_url"), "http://example.com/while-hidden");

  // the holder turns the class to the web tab
  SwitchViewReq to;
  to.classroom_id = 501;
  to.from_user_id = 1001;
  to.view_type = 30;
  events.Apply(WM_ROOM_SWITCH_VIEW_NOTIFY, Post<lum::MsgSwitchViewNotify>(to));
  Pump();
  ASSERT_NE(room.Web().ShareBrowser(), nullptr);
  ASSERT_NE(room.Web().CoursewareBrowser(), nullptr);
  HWND shared = room.Web().ShareBrowser()->m_hWnd;
  HWND course = room.Web().CoursewareBrowser()->m_hWnd;
  EXPECT_EQ(GetParent(shared), room.m_hWnd);
  EXPECT_EQ(GetParent(course), room.m_hWnd);
  EXPECT_EQ(Shared().loaded, (std::vector<std::string>{"about:blank", "http://example.com/while-hidden"}))
      << "made late, the shared view opens the address shared last";
  // The courseware view also loads two pages: blank, then its own address.
  EXPECT_EQ(Courseware().loaded.size(), 2u);
  EXPECT_TRUE(IsWindowVisible(shared));
  EXPECT_TRUE(IsWindowVisible(course));
  ExpectPlaced();
  // A snapshot of the window is saved only when the environment variable names a directory.
  if (const char* dir = std::getenv("LUMORA_SHOT_DIR")) {
    UpdateWindow(room.m_hWnd);
    platform::SaveSnapshotPng(room.m_hWnd, std::string(dir) + "/classroom_web.png");
  }

  // a larger window: both follow their places
  RECT before = WindowRectIn(shared, room.m_hWnd);
  RECT w{};
  GetWindowRect(room.m_hWnd, &w);
  MoveWindow(room.m_hWnd, w.left, w.top, w.right - w.left + 120, w.bottom - w.top + 80, TRUE);
  Pump();
  const RECT after = WindowRectIn(shared, room.m_hWnd);
  EXPECT_EQ(after.right - after.left, before.right - before.left + 120);
  ExpectPlaced();

  // and back to the documents
  to.view_type = 20;
  events.Apply(WM_ROOM_SWITCH_VIEW_NOTIFY, Post<lum::MsgSwitchViewNotify>(to));
  Pump();
  EXPECT_FALSE(IsWindowVisible(shared));
  EXPECT_FALSE(IsWindowVisible(course));

  // the views are gone with the window, before its connection closes
  room.CloseRoom();
  EXPECT_EQ(room.Web().ShareBrowser(), nullptr);
  EXPECT_EQ(room.Web().CoursewareBrowser(), nullptr);
  EXPECT_FALSE(IsWindow(shared));
  EXPECT_FALSE(IsWindow(course));
}

// The holder on the shared page picks a document's tab: its board comes
// back in the page's place (the toolbar works on the board the user sees),
// and the class follows to the documents.
TEST_F(ClassroomWeb, ADocumentTabChosenOnTheSharedPageShowsItsBoard) {
  // The teacher holds the board, so choosing a document tab also moves the class to the documents.
  visit_->Room().sharebrowse_url = "https://example.com/lesson/7";
  Open(1001, kRoleTeacher);
  ASSERT_NE(room.Documents().Board(), nullptr);
  HWND board = room.Documents().Board()->Window();
  HWND shared = room.Web().ShareBrowser()->m_hWnd;
  ASSERT_TRUE(IsWindowVisible(shared));
  ASSERT_FALSE(IsWindowVisible(board));
  // the web tab chosen as the user's click chooses it
  auto* webTab = dynamic_cast<duTabButton*>(room.Plugin(u"dlgclassroom_tabbutton_web"));
  auto* docTab = dynamic_cast<duTabButton*>(room.Plugin(u"dlgclassroom_tabbutton_interactivedoc"));
  ASSERT_TRUE(webTab && docTab);
  // Selects the web tab through the tab control itself, the way a user's click does, so the later
  // checks see a genuine selection change from web to documents.
  webTab->selected(TRUE);
  Pump();
  // Cleared so that only the request caused by the tab click is counted.
  requests.Clear();

  Click(kWhiteboardTabName);
  Pump();
  EXPECT_TRUE(IsWindowVisible(board)) << "the chosen document's board shows";
  EXPECT_FALSE(IsWindowVisible(shared));
  EXPECT_FALSE(IsWindowVisible(room.Web().CoursewareBrowser()->m_hWnd));
  EXPECT_TRUE(docTab->selected());
  EXPECT_EQ(docTab->state(), DU_STATE_CHECKED);
  EXPECT_FALSE(webTab->selected());
  EXPECT_EQ(webTab->state(), DU_STATE_NORMAL) << "the web tab is drawn as one not chosen";
  EXPECT_TRUE(room.IsPluginChecked(kWhiteboardTabName));
  const auto views = requests.Of<lum::MsgSwitchViewReq>();
  ASSERT_EQ(views.size(), 1u) << "the class follows the holder to the documents";
  EXPECT_EQ(views[0].view_type, 20);

  // on the documents already, a tab changes the document only
  requests.Clear();
  // On the documents already, a second click changes the document only, with no switch-view
  // request.
  Click(kWhiteboardTabName);
  Pump();
  EXPECT_TRUE(IsWindowVisible(board));
  EXPECT_EQ(requests.Count("SendSwitchViewReq"), 0);
}

// A student is not the holder, so a document tab neither hides the shared page nor shows the
// board, and nothing is sent to the server.
TEST_F(ClassroomWeb, ADocumentTabLeavesAStudentOnTheSharedPage) {
  visit_->Room().sharebrowse_url = "https://example.com/lesson/7";
  Open(2001, kRoleStudent);
  HWND studentsPage = room.Web().ShareBrowser()->m_hWnd;
  requests.Clear();
  Click(kWhiteboardTabName);
  Pump();
  EXPECT_TRUE(IsWindowVisible(studentsPage));
  EXPECT_FALSE(IsWindowVisible(room.Documents().Board()->Window()));
  EXPECT_TRUE(room.Plugin(u"dlgclassroom_layout_connivebrowserect")->visible());
  EXPECT_EQ(requests.Count("SendSwitchViewReq"), 0);
}

// The courseware address is the login page, then ticket_code set to the visit's ticket, userid set
// to the visit's user, and url_go set to the encoded download path with the course and period ids.
// With course 7 and period 9, the path gains courseId=7 and periodId=9.
TEST_F(ClassroomWeb, TheCoursewarePageIsTheCoursesWithTheTicketAndTheSharedPageTheClassroomsAddress) {
  visit_->Room().sharebrowse_url = "https://example.com/lesson/7";
  Open(2001, kRoleStudent);
  const std::string target = "lobby/download?kind=all&courseId=7&periodId=9";
  EXPECT_EQ(
      Courseware().loaded,
      (std::vector<std::string>{"about:blank", "http://127.0.0.1:8/lobby/login?from=client&ticket_code=" +
                                                   std::string(kTicket) + "&userid=2001&url_go=" + UrlEncode(target)}));
  EXPECT_EQ(Shared().loaded, (std::vector<std::string>{"about:blank", "https://example.com/lesson/7"}));
  EXPECT_EQ(Text(u"dlgclassroom_button_connivebrowse_url"), "https://example.com/lesson/7");
  // Every captured log line is searched, so the ticket may not appear in any logging the window
  // does.
  for (const std::string& line : sent->lines)
    EXPECT_EQ(line.find(kTicket), std::string::npos) << "the ticket reached the log: " << line;
}

// A classroom address that is not a web address is never loaded; the shared view stays on the
// blank page.
TEST_F(ClassroomWeb, AClassroomSharingNoWebPageOpensOnABlankPage) {
  visit_->Room().sharebrowse_url = "file:///etc/passwd";
  Open(2001, kRoleStudent);
  EXPECT_EQ(Shared().loaded, std::vector<std::string>{"about:blank"});
}

// The cases run in order on one view. A new http address is followed. The same address again is
// not reloaded. An uppercase HTTPS scheme is still accepted. Script, file, unknown-scheme and
// empty addresses are refused and leave the bar on the last address followed.
TEST_F(ClassroomWeb, TheSharedNoticeNavigatesEveryViewToWebPagesOnly) {
  Open(2001, kRoleStudent);
  struct Case {
    const char* url;
    bool followed;
  };
  const Case cases[] = {
      {"http://example.com/a", true},
      {"http://example.com/a", false},  // already there
      {"HTTPS://example.com/b", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"mireltry://QUJD/", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const size_t before = Shared().loaded.size();
    Notice(c.url);
    EXPECT_EQ(Shared().loaded.size(), before + (c.followed ? 1 : 0)) << c.url;
    if (c.followed) {
      EXPECT_EQ(Shared().loaded.back(), c.url);
      EXPECT_EQ(Text(u"dlgclassroom_button_connivebrowse_url"), c.url);
    }
  }
  EXPECT_EQ(Text(u"dlgclassroom_button_connivebrowse_url"), "HTTPS://example.com/b");
  // Following a notice must not send a share request back to the server.
  EXPECT_EQ(requests.Count("SendShareBrowseReq"), 0) << "a notice is followed, not shared again";
}

TEST_F(ClassroomWeb, OnlyTheHolderWithControlSharesTheLinksOfTheSharedPage) {
  // A shareable link needs all three flags: a click, in the main frame, from a user gesture.
  constexpr std::uint32_t kLink = platform::kWebLinkClick | platform::kWebMainFrame | platform::kWebUserGesture;
  struct Case {
    const char* who;
    int32_t user, role, holder, optype;
    const char* address;
    std::uint32_t flags;
    bool shared;  // a share request went out with the address in the bar
    bool loaded;  // the view went there by itself
  };
  // Only the holder with full control shares such a link, and the view then waits for the notice
  // instead of going there itself. A script navigation or a mail link loads without being shared.
  // A link in a frame, a link from someone who does not hold the board, and a link from a holder
  // with pen-only control are neither shared nor loaded.
  const Case cases[] = {
      {"teacher's link", 1001, kRoleTeacher, 1001, kBoardFullControl, "http://example.com/next", kLink, true, false},
      {"teacher's script", 1001, kRoleTeacher, 1001, kBoardFullControl, "http://example.com/next",
       platform::kWebMainFrame, false, true},
      {"teacher's frame link", 1001, kRoleTeacher, 1001, kBoardFullControl, "http://example.com/next",
       platform::kWebLinkClick, false, false},
      {"teacher's mail link", 1001, kRoleTeacher, 1001, kBoardFullControl, "mailto:a@example.com", kLink, false, true},
      {"student's link", 2001, kRoleStudent, 1001, kBoardFullControl, "http://example.com/next", kLink, false, false},
      {"guest's link", 9001, kRoleGuest, 1001, kBoardFullControl, "http://example.com/next", kLink, false, false},
      {"student with control", 2001, kRoleStudent, 2001, kBoardFullControl, "https://example.com/x", kLink, true,
       false},
      {"teacher with the pen only", 1001, kRoleTeacher, 1001, kBoardPenOnly, "http://example.com/next", kLink, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    visit_->Room().white_board_ower_id = c.holder;
    visit_->Room().white_board_optype = c.optype;
    // Each case opens and closes a fresh window, so no view state carries over between cases.
    Open(c.user, c.role);
    // Requests are never cleared between cases, so each case counts the difference from this
    // value.
    const int before = requests.Count("SendShareBrowseReq");
    Shared().PageNavigates(c.address, c.flags);
    Pump();
    EXPECT_EQ(requests.Count("SendShareBrowseReq") - before, c.shared ? 1 : 0);
    EXPECT_EQ(Text(u"dlgclassroom_button_connivebrowse_url") == c.address, c.shared);
    EXPECT_EQ(Shared().LocationUrl() == c.address, c.loaded);
    room.CloseRoom();
    Pump();
  }
}

// A new window from the shared page is never opened in the view. Only one that is both the first
// and comes from a user gesture is sent as a share request, and the bar shows its address while
// the view stays blank.
TEST_F(ClassroomWeb, NewWindowsOfTheSharedPageAreNeverOpenedAndOnlyTheUsersAreShared) {
  Open(1001, kRoleTeacher);
  Shared().PageOpensWindow("http://example.com/popup", platform::kWebUserGesture);  // not the first
  Shared().PageOpensWindow("http://example.com/popup", platform::kWebFirst);        // no user action
  EXPECT_EQ(requests.Count("SendShareBrowseReq"), 0);
  Shared().PageOpensWindow("http://example.com/popup", platform::kWebUserGesture | platform::kWebFirst);
  EXPECT_EQ(requests.Count("SendShareBrowseReq"), 1);
  EXPECT_EQ(requests.calls.back(), "SendShareBrowseReq 501 1001 0 http://example.com/popup");
  EXPECT_EQ(Text(u"dlgclassroom_button_connivebrowse_url"), "http://example.com/popup");
  EXPECT_EQ(Shared().loaded, std::vector<std::string>{"about:blank"});
}

// The previous and next buttons follow the shared view's history: both are disabled at first,
// previous is enabled after two notices, and stepping back enables next. Refresh and cancel act on
// the shared view only, never on the courseware view.
TEST_F(ClassroomWeb, TheAddressBarButtonsWorkTheSharedViewsHistory) {
  Open(1001, kRoleTeacher);
  // nothing to go back to yet
  EXPECT_TRUE(Disabled(u"dlgclassroom_button_connivebrowse_previous"));
  EXPECT_TRUE(Disabled(u"dlgclassroom_button_connivebrowse_next"));
  Notice("http://example.com/1");
  Notice("http://example.com/2");
  EXPECT_FALSE(Disabled(u"dlgclassroom_button_connivebrowse_previous"));
  EXPECT_TRUE(Disabled(u"dlgclassroom_button_connivebrowse_next"));
  Click(u"dlgclassroom_button_connivebrowse_previous");
  EXPECT_EQ(Shared().LocationUrl(), "http://example.com/1");
  EXPECT_FALSE(Disabled(u"dlgclassroom_button_connivebrowse_next"));
  Click(u"dlgclassroom_button_connivebrowse_next");
  EXPECT_EQ(Shared().LocationUrl(), "http://example.com/2");
  EXPECT_TRUE(Disabled(u"dlgclassroom_button_connivebrowse_next"));
  Click(u"dlgclassroom_button_connivebrowse_refresh");
  Click(u"dlgclassroom_button_connivebrowse_cancel");
  EXPECT_EQ(Shared().refreshes, 1);
  EXPECT_EQ(Shared().stops, 1);
  EXPECT_EQ(Courseware().refreshes + Courseware().stops, 0);

  // "共享" sends the typed web address; the view goes there only with the
  // service's notice
  room.SetPluginText(u"dlgclassroom_button_connivebrowse_url", u"https://example.com/typed");
  // The go button sends the typed address as a share request but leaves the view where it is; the
  // view moves only when the matching notice arrives.
  Click(u"dlgclassroom_button_connivebrowse_go");
  EXPECT_EQ(requests.Count("SendShareBrowseReq"), 1);
  EXPECT_EQ(requests.calls.back(), "SendShareBrowseReq 501 1001 0 https://example.com/typed");
  EXPECT_EQ(Shared().LocationUrl(), "http://example.com/2");
  Notice("https://example.com/typed");
  EXPECT_EQ(Shared().LocationUrl(), "https://example.com/typed");
}

}  // namespace
