// The program's pieces on the headless display: the login reply's user
// record, the user picture's name, and the wait dialog's cancel, stale
// results and joined workers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/CSoftConfig.h"
#include "app/CUserInfo.h"
#include "app/MessageBox.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "module/SocketLayerNetWork/RoomRequests.h"
#include "platform/Sleep.h"
#include "platform/Text.h"
#include "platform/gfx/Image.h"
#include "platform/gui/Window.h"
#include "program/CDlgInput.h"
#include "program/CDlgLogin.h"
#include "app/skin/SkinDialog.h"
#include "program/CDlgWait.h"
#include "app/CIspManage.h"
#include "program/CMainDlg.h"
#include "classroom/ClassDialogs.h"
#include "classroom/CRoomSession.h"
#include "uiengine/duWindow.h"
#include "program/GdiSelectors.h"
#include "uiengine/controls/duCheckBox.h"
#include "uiengine/duDefs.h"
#include "uiengine/duExports.h"
#include "uiengine/duFont.h"
#include "uiengine/duResManager.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindowManager.h"
#include <filesystem>
#include "app/skin/SkinGlobals.h"
#include "app/ServerTime.h"
#include "program/Program.h"
#include "platform/Clock.h"
#include "platform/gfx/Gdi.h"
#include "protocol/message_catalogue.h"
#include "socketlayer/SL_ByteBuffer.h"
#include "socketlayer/SL_Crypto_AES.h"
#include "socketlayer/SL_Crypto_Base64.h"
#include "tests/support/ShowDialog.h"
#include "tests/support/Loopback.h"
#include "tests/support/ProgramSkin.h"
#include "tests/support/TempDir.h"

namespace {

// The record as the login server seals it: Thrift binary, AES under the
// first 16 bytes of the key, Base64.
std::string Seal(const lum::login_server::ClientLoginResUserInfo& info, const std::string& key) {
  SL_ByteBuffer body(4096);
  EXPECT_TRUE(thrift_serialize(info, body));
  unsigned char k[32] = {};
  std::memcpy(k, key.data(), std::min<size_t>(key.size(), 32));
  SL_Crypto_AES aes;
  aes.set_key(k, nullptr, 0, 16, 16);
  std::vector<unsigned char> sealed(static_cast<size_t>(body.data_size()) + 64);
  const int n = aes.encrypt(reinterpret_cast<const unsigned char*>(body.data()), body.data_size(), sealed.data(),
                            static_cast<int>(sealed.size()));
  EXPECT_GT(n, 0);
  SL_Crypto_Base64 b64;
  std::vector<unsigned char> text(static_cast<size_t>(b64.get_size(n, SL_Crypto_BaseN::kEncode)) + 4);
  int len = static_cast<int>(text.size());
  b64.encode(sealed.data(), n, text.data(), &len);
  return std::string(reinterpret_cast<char*>(text.data()), static_cast<size_t>(len));
}

TEST(LoginUserRecord, DecodesWithTheRightKeyAndRefusesWhatDoesNotDecode) {
  lum::login_server::ClientLoginResUserInfo info;
  info.user_id = 1001;
  info.user_name = "王老师";
  info.session_key = "session-1001";
  info.money_balance = 100000;
  const std::string digest = Md5HexLower("secret1");
  EXPECT_EQ(digest, "e52d98c459819a11775936d8dfbb7929");
  const std::string sealed = Seal(info, digest);

  lum::login_server::ClientLoginResUserInfo out;
  ASSERT_TRUE(DecodeLoginUserInfo(out, sealed, digest));
  EXPECT_EQ(out.user_id, 1001);
  EXPECT_EQ(out.user_name, "王老师");
  EXPECT_EQ(out.session_key, "session-1001");
  EXPECT_EQ(out.money_balance, 100000);

  struct Bad {
    const char* what;
    std::string text;
  };
  for (const Bad& b : {Bad{"empty", ""}, Bad{"not base64", "!!!!****"}, Bad{"cut short", sealed.substr(0, 8)},
                       Bad{"not a multiple of the block", sealed.substr(0, sealed.size() - 4)}}) {
    lum::login_server::ClientLoginResUserInfo bad;
    const bool ok = DecodeLoginUserInfo(bad, b.text, digest);
    // a record that cannot be read never yields a session
    EXPECT_TRUE(!ok || bad.session_key.empty()) << b.what;
  }
  lum::login_server::ClientLoginResUserInfo wrongKey;
  const bool ok = DecodeLoginUserInfo(wrongKey, sealed, Md5HexLower("other"));
  EXPECT_TRUE(!ok || wrongKey.session_key != "session-1001");
}

TEST(LoginHelpers, AccountTextAndPictureName) {
  EXPECT_EQ(TrimSpace(u"  teacher1\t"), u"teacher1");
  EXPECT_EQ(TrimSpace(u"   "), u"");
  EXPECT_EQ(LowerAscii(u"TeacherÄ1"), u"teacherÄ1");
  // named by the id whatever the server calls the user
  EXPECT_EQ(FacePath(u"/data/face/", 1001), u"/data/face/1001_jpg");
  EXPECT_EQ(FacePath(u"/data/face/", -5), u"/data/face/-5_jpg");
}

using test_support::ClosedPort;
using test_support::ListenOnLoopback;
using test_support::StalledServer;

// The wait the cases run (their timers' callbacks reach it here).
CDlgWait g_wait;

class WaitDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(test_support::StartHeadlessWindows()); }
  // a wait that ended is hidden until it shows again: it goes with the suite
  static void TearDownTestSuite() { DestroyWindow(g_wait.m_hWnd); }
};

using Clock = std::chrono::steady_clock;

TEST_F(WaitDialog, CancelDuringAStalledTransferEndsAtOnceAndTheNextRunIsItsOwn) {
  StalledServer stalled;
  g_SoftConfig.update_url = platform::utf8_to_utf16("http://127.0.0.1:" + std::to_string(stalled.Port()) + "/u");
  g_SoftConfig.update_file_name = u"JudgeUpdate.xml";

  static Clock::time_point cancelledAt;
  static int ticks;
  ticks = 0;
  // cancel once the worker has been in its transfer for a while
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
    if (++ticks == 4 && g_wait.Window()) {
      cancelledAt = Clock::now();
      g_wait.Cancel();
    }
  });
  g_wait.mode = WAIT_MODE_UPDATE;
  const uint64_t first = g_wait.Generation();
  EXPECT_EQ(test_support::ShowAndServe(g_wait, nullptr), 0);
  const auto took = Clock::now() - cancelledAt;
  KillTimer(nullptr, timer);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 100);
  EXPECT_EQ(g_wait.GetErrorText(), u"") << "a cancel has nothing to say";
  EXPECT_EQ(g_wait.Generation(), first + 1);

  // The next run: a result of the cancelled run arriving now is stale and
  // leaves this run waiting; its own result ends it.
  g_SoftConfig.isp_url = u"";
  static uint64_t stale;
  stale = first + 1;
  ticks = 0;
  const UINT_PTR poster = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
    if (!g_wait.Window()) return;
    ++ticks;
    if (ticks == 1) CDlgWait::PostResult(g_wait.m_hWnd, 0, stale);
    if (ticks == 3) g_wait.Cancel();
  });
  g_wait.mode = 99;  // no worker: only posted results end it
  EXPECT_EQ(test_support::ShowAndServe(g_wait, nullptr), 0) << "the stale success was taken";
  KillTimer(nullptr, poster);
  EXPECT_GE(ticks, 3);
  CDlgWait::ReapWorkers();
}

TEST_F(WaitDialog, LineDetectionWithoutAddressFailsAtOnceWithoutText) {
  g_SoftConfig.isp_url = u"";
  g_wait.mode = WAIT_MODE_DETECT_LINE;
  EXPECT_EQ(test_support::ShowAndServe(g_wait, nullptr), 0);
  EXPECT_EQ(g_wait.GetErrorText(), u"");
}

// Serves the loop until `done`.
void ServeUntil(const std::function<bool()>& done) {
  MSG msg;
  while (!done()) {
    WaitMessage();
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// The line detection, asked for while a document's wait is up (the lobby's
// line button beside a classroom opening a document), waits in a window of
// its own over it: it is neither refused nor does it take the document's
// wait over, which goes on waiting and ends with the document.
TEST_F(WaitDialog, ALineDetectionUnderADocumentsWaitWaitsInAWindowOfItsOwn) {
  // the line list never comes: the detection waits until cancelled
  auto stalled = std::make_unique<StalledServer>();
  g_SoftConfig.isp_url = platform::utf8_to_utf16("http://127.0.0.1:" + std::to_string(stalled->Port()) + "/isp");
  std::optional<bool> opened, detected;
  const std::unique_ptr<IDocumentWait> document = MakeDocumentWait();
  ASSERT_TRUE(document->Show(nullptr, [&](bool converted) { opened = converted; }));
  static HWND s_documentWait, s_lineWait;
  s_documentWait = GetActiveWindow();
  s_lineWait = nullptr;
  // the detection's wait is cancelled once it is up
  SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    s_lineWait = GetActiveWindow();
    if (s_lineWait != s_documentWait) CDlgWait::PostResult(s_lineWait, 1, 0);  // failed
  });
  RunLineDetection(nullptr, [&](bool worked) { detected = worked; });
  ServeUntil([&] { return detected.has_value(); });
  EXPECT_FALSE(*detected) << "the cancelled detection";
  EXPECT_NE(s_lineWait, s_documentWait) << "the detection showed no wait of its own";
  EXPECT_NE(s_lineWait, nullptr);
  EXPECT_TRUE(IsWindow(s_documentWait) && IsWindowVisible(s_documentWait)) << "the document's wait went";
  EXPECT_FALSE(opened) << "the document's wait ended with the detection";
  document->Done();
  ServeUntil([&] { return opened.has_value(); });
  EXPECT_TRUE(*opened) << "the document's wait was taken over";
  g_SoftConfig.isp_url = u"";
  stalled.reset();  // the detection's transfer ends with it
  CDlgWait::ReapWorkers();
}

// Each document's conversion has a wait of its own: a second one shown while
// the first is up is not refused (which read as a failed conversion, and the
// second document's pages were dropped), and each ends with its own
// conversion only.
TEST_F(WaitDialog, EachDocumentsConversionWaitsInAWaitOfItsOwn) {
  std::optional<bool> first, second;
  const std::unique_ptr<IDocumentWait> a = MakeDocumentWait(), b = MakeDocumentWait();
  ASSERT_TRUE(a->Show(nullptr, [&](bool converted) { first = converted; }));
  ASSERT_TRUE(b->Show(nullptr, [&](bool converted) { second = converted; })) << "the second wait was refused";
  b->Fail(u"您打开的可能是一个空文档");
  ServeUntil([&] { return second.has_value(); });
  EXPECT_FALSE(*second);
  EXPECT_FALSE(first) << "the first wait ended with the second's failure";
  a->ShowProgress(u"正在处理文档内容：1/2");
  a->Done();
  ServeUntil([&] { return first.has_value(); });
  EXPECT_TRUE(*first);
}

TEST_F(WaitDialog, UnreachableLoginServerGivesItsText) {
  g_SoftConfig.login_server_ip = u"127.0.0.1";
  g_SoftConfig.login_server_port = ClosedPort();
  g_wait.mode = WAIT_MODE_LOGIN;
  EXPECT_EQ(test_support::ShowAndServe(g_wait, nullptr), 0);
  EXPECT_EQ(g_wait.GetErrorText(), u"连接登陆服务器失败");
}

}  // namespace

namespace {

TEST_F(WaitDialog, SelectorsPutThePreviousObjectsBack) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 8, 8);
  SelectObject(dc, bitmap);
  HFONT plain = CreateFontW(-12, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0, u"DejaVu Sans");
  SelectObject(dc, plain);
  const HGDIOBJ brush = GetCurrentObject(dc, OBJ_BRUSH);
  const HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
  {
    CBoldFontSelector bold(dc, true);
    LOGFONTW lf{};
    GetObjectW(GetCurrentObject(dc, OBJ_FONT), sizeof lf, &lf);
    EXPECT_EQ(lf.lfWeight, 700);
    {
      CBoldFontSelector again(dc, true);  // already bold: the same font stays
      EXPECT_NE(GetCurrentObject(dc, OBJ_FONT), static_cast<HGDIOBJ>(plain));
    }
    CBrushSelector none(dc, static_cast<COLORREF>(-1));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(NULL_BRUSH));
    CPenSelector red(dc, RGB(255, 0, 0));
    EXPECT_NE(GetCurrentObject(dc, OBJ_PEN), pen);
  }
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), static_cast<HGDIOBJ>(plain));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brush);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen);
  DeleteDC(dc);
  DeleteObject(bitmap);
  DeleteObject(plain);
}

// The network side posts a decoded object with each message of its object
// range and leaves it to the window: one the main window does not take to
// the room events is never freed.
TEST(MainWindowRoomEvents, EveryMessageCarryingAnObjectIsTaken) {
  // below the greeting: the result code and the shell's requests, bare
  for (UINT m = WM_ROOM_HELLO; m <= WM_NET_OBJECT_LAST; ++m) {
    EXPECT_TRUE(CRoomEvents::Handles(m)) << m;
    EXPECT_NE(CRoomEvents::Name(m), nullptr) << m;
  }
  // the connection's own reports, without an object, go the same way
  EXPECT_STREQ(CRoomEvents::Name(WM_NET_RESULT), "OnRequestFailed");
  EXPECT_STREQ(CRoomEvents::Name(WM_ROOM_KEEPALIVE_MISSED), "OnKeepAliveMissed");
  EXPECT_FALSE(CRoomEvents::Handles(WM_NET_OBJECT_LAST + 1));
}

TEST(ServerClock, RunsOnFromTheGreeting) {
  g_LoginServerTime = 1'000'000;
  g_LoginServerTick = platform::tick_ms32() - 5'500;
  EXPECT_EQ(CurrentServerTime(), 1'000'005);
}

}  // namespace

namespace {

TEST_F(WaitDialog, AResultFromElsewhereEndsTheWaitWithoutWaitingForTheTransfer) {
  StalledServer stalled;
  g_SoftConfig.update_url = platform::utf8_to_utf16("http://127.0.0.1:" + std::to_string(stalled.Port()) + "/u");
  g_SoftConfig.update_file_name = u"JudgeUpdate.xml";
  static Clock::time_point postedAt;
  static int ticks;
  ticks = 0;
  // what the main window's enter time-out does: a failure posted from outside
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
    if (++ticks == 4 && g_wait.Window()) {
      postedAt = Clock::now();
      PostMessageW(g_wait.m_hWnd, WM_NET_RESULT, 1, 0);
    }
  });
  g_wait.mode = WAIT_MODE_UPDATE;
  EXPECT_EQ(test_support::ShowAndServe(g_wait, nullptr), 0);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - postedAt).count();
  KillTimer(nullptr, timer);
  EXPECT_LT(took, 100);
  CDlgWait::ReapWorkers();
}

// A classroom server that takes connections one after another and notes
// when each came (platform::monotonic_ms, once accepted); Drop ends the
// current one from its side.
class RoomListener {
 public:
  RoomListener() {
    fd_ = ListenOnLoopback(&port_);
    thread_ = std::thread([this] {
      for (;;) {
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        {
          std::lock_guard<std::mutex> g(lock_);
          came_.push_back(platform::monotonic_ms());
          current_ = c;
        }
        char b[256];
        while (read(c, b, sizeof b) > 0) {
        }
        std::lock_guard<std::mutex> g(lock_);
        current_ = -1;
        close(c);
      }
    });
  }
  ~RoomListener() {
    Drop();
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int Port() const { return port_; }
  size_t Came() {
    std::lock_guard<std::mutex> g(lock_);
    return came_.size();
  }
  // When connection `i` came; 0 before it has.
  uint64_t CameAt(size_t i) {
    std::lock_guard<std::mutex> g(lock_);
    return i < came_.size() ? came_[i] : 0;
  }
  void Drop() {
    std::lock_guard<std::mutex> g(lock_);
    if (current_ >= 0) shutdown(current_, SHUT_RDWR);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  int current_ = -1;
  std::vector<uint64_t> came_;
};

bool WaitUntil(const std::function<bool()>& done, int ms) {
  for (int i = 0; i < ms / 5 && !done(); ++i) platform::sleep_ms(5);
  return done();
}

// The pause before a classroom connection keeps the server from seeing the
// new one while it still holds the old: whoever ended the old one (the
// entry itself, the classroom window, the server), the next opens a second
// after it at the earliest. The second is counted from where the program
// closed it, which is what it can know: the server sees the end a moment
// later, and on a busy machine its reading thread later still.
TEST_F(WaitDialog, AClassroomConnectionOpensNoSoonerThanASecondAfterTheLastOneEnded) {
  CNetworkManager* network = CNetworkManager::GetInstance();
  ASSERT_EQ(network->Init(), 0);
  RoomListener server;
  const auto visit = std::make_shared<CRoomSession>(RoomEntry{501, {RoomServerAddress{"127.0.0.1", server.Port()}}},
                                                    CUserInfo(), NetworkRoomRequests());
  static RoomListener* listening;
  static size_t connections;
  listening = &server;
  // each entry ends, as the main window ends it, once the server has its connection
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
    if (g_wait.Window() && listening->Came() > connections) {
      ++connections;
      PostMessageW(g_wait.m_hWnd, WM_NET_RESULT, 0, 0);
    }
  });
  const struct {
    const char* before;
    std::function<void()> end;
  } cases[] = {
      {"the entry closes the open connection", [] {}},
      {"the classroom window closed it", [network] { network->CloseRoomConnection(); }},
      {"the server dropped it",
       [&server, network] {
         server.Drop();
         // the runner notes it, as it does whatever ended it
         EXPECT_TRUE(WaitUntil([network] { return network->RoomReopenPauseMs(platform::monotonic_ms()) > 0; }, 2000));
       }},
  };
  connections = 0;
  ASSERT_EQ((g_wait.ForVisit(visit), test_support::ShowAndServe(g_wait, nullptr)), 1) << "the first entry";
  for (size_t i = 0; i < std::size(cases); ++i) {
    cases[i].end();
    ASSERT_EQ((g_wait.ForVisit(visit), test_support::ShowAndServe(g_wait, nullptr)), 1) << cases[i].before;
    ASSERT_TRUE(WaitUntil([&] { return server.CameAt(i + 1) != 0; }, 2000)) << cases[i].before;
    // nothing has closed since the one before the new connection
    const uint64_t closed = network->RoomClosedAtMs();
    ASSERT_NE(closed, 0u) << cases[i].before;
    EXPECT_GE(static_cast<int64_t>(server.CameAt(i + 1)) - static_cast<int64_t>(closed),
              static_cast<int64_t>(CNetworkManager::kRoomReopenPauseMs))
        << cases[i].before;
  }
  KillTimer(nullptr, timer);
  CDlgWait::ReapWorkers();
  network->CloseRoomConnection();
  network->Shutdown();
}

}  // namespace

namespace {

// The main window's settings in `folder`, with a line chosen so that no
// line detection starts, and the product skin loaded.
bool PrepareMainWindow(const TempDir& folder) {
  CIspManage::GetInstance()->SetFilePath(folder.str() + "/UserConfig.xml");
  CIspManage::GetInstance()->SetCurIsp(1);
  return test_support::LoadProgramSkin();
}

// The main window's two ways out, with the exit code each gives the loop.
TEST_F(WaitDialog, MainWindowQuitsWith18WhenClosedAnd129OnTheQuitRequest) {
  TempDir folder("lumora-main");
  ASSERT_TRUE(PrepareMainWindow(folder));
  struct Way {
    UINT message;
    int code;
  };
  for (const Way& way : {Way{WM_CLOSE, kExitClosed}, Way{WM_QUIT_REQUEST, kExitQuitRequest}}) {
    CIspManage::GetInstance()->SetFilePath(folder.str() + "/UserConfig.xml");
    CMainDlg main;
    ASSERT_NE(main.Create(nullptr), nullptr);
    EXPECT_EQ(g_hMainWnd, main.m_hWnd);
    PostMessageW(main.m_hWnd, way.message, 0, 0);
    platform::MessageLoop loop;
    EXPECT_EQ(loop.Run(), way.code) << way.message;
    EXPECT_EQ(g_hMainWnd, nullptr) << "the window is gone";
  }
  test_support::UnloadProgramSkin();
}

void DispatchQueued() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// Runs the messages until the window has been painted whole, for half a
// second at most.
void PumpUntilPainted(duWindow& window) {
  for (int i = 0; i < 50 && window.FramePaints() == 0; ++i) {
    DispatchQueued();
    platform::sleep_ms(10);
  }
}

// The main window sets its texts up before it is first painted (it is made
// before the login window, on the way to it): drawing them then, each on
// its own, only to paint the whole window again when it shows, was time the
// start spent before the login window.
TEST_F(WaitDialog, TheMainWindowIsSetUpWithoutDrawingAndPaintedOnceWhenShown) {
  TempDir folder("lumora-main");
  ASSERT_TRUE(PrepareMainWindow(folder));
  {
    CMainDlg main;
    ASSERT_NE(main.Create(nullptr), nullptr);
    duWindow* window = g_pSkinManager->duGetWindow(main.m_hWnd);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Paints(), 0) << "drawn while it was set up";
    EXPECT_FALSE(window->RedrawsDeferred()) << "changes after the set-up are drawn at once";
    duPlugin* name = window->GetPluginByName(u"user_name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name->text()), u"未登录");
    PumpUntilPainted(*window);
    EXPECT_EQ(window->FramePaints(), 1) << "painted whole when it shows";
    EXPECT_EQ(window->Paints(), 1) << "and only then";
    DestroyWindow(main.m_hWnd);
    DispatchQueued();
  }
  test_support::UnloadProgramSkin();
}

// A text changed once the window shows (the name after the login, the line
// chosen) is drawn there as a whole paint draws it: the caption and the
// bar behind it, not a line of another part of the background.
TEST_F(WaitDialog, ATextChangedAfterTheMainWindowShowsIsDrawnAsTheWholeWindowIs) {
  TempDir folder("lumora-main");
  ASSERT_TRUE(PrepareMainWindow(folder));
  {
    CMainDlg main;
    ASSERT_NE(main.Create(nullptr), nullptr);
    duWindow* window = g_pSkinManager->duGetWindow(main.m_hWnd);
    ASSERT_NE(window, nullptr);
    PumpUntilPainted(*window);
    ASSERT_EQ(window->FramePaints(), 1);
    struct Change {
      const char16_t* plugin;
      const char16_t* text;
    };
    for (const Change& c : {Change{u"user_name", u"王老师"}, Change{u"sys_button_mainisp", u"电信"}}) {
      duPlugin* plugin = window->GetPluginByName(c.plugin);
      ASSERT_NE(plugin, nullptr);
      plugin->text(c.text);
      plugin->Redraw(FALSE);
      platform::Image part;
      ASSERT_TRUE(platform::SnapshotWindow(main.m_hWnd, &part));
      HDC dc = GetDC(main.m_hWnd);
      window->PaintFrame(dc);
      ReleaseDC(main.m_hWnd, dc);
      platform::Image whole;
      ASSERT_TRUE(platform::SnapshotWindow(main.m_hWnd, &whole));
      RECT r;
      plugin->GetRect(&r);
      int differing = 0;
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) differing += (part.Row(y)[x] & 0xFFFFFF) != (whole.Row(y)[x] & 0xFFFFFF);
      EXPECT_EQ(differing, 0) << "pixels of " << platform::utf16_to_utf8(c.plugin) << " unlike a whole paint";
    }
    DestroyWindow(main.m_hWnd);
    DispatchQueued();
  }
  test_support::UnloadProgramSkin();
}

// The main window's maximise button is a check button that follows the
// window: the restore picture and "还原" while maximised, the maximise
// picture and "最大化" otherwise, after its own click or a change from
// elsewhere. A plain button, it kept one picture, and the caption's
// double-click drew the checked picture over it.
TEST_F(WaitDialog, TheMainWindowsMaximiseButtonFollowsTheWindow) {
  TempDir folder("lumora-main");
  ASSERT_TRUE(PrepareMainWindow(folder));
  {
    CMainDlg main;
    ASSERT_NE(main.Create(nullptr), nullptr);
    ShowWindow(main.m_hWnd, SW_SHOWNORMAL);
    duWindow* window = g_pSkinManager->duGetWindow(main.m_hWnd);
    ASSERT_NE(window, nullptr);
    auto* button = dynamic_cast<duCheckBox*>(window->GetPluginByName(u"sys_button_max"));
    ASSERT_NE(button, nullptr) << "not a check button";
    MSG m;
    auto pump = [&] {
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    };
    auto click = [&] {
      RECT r{};
      button->GetRect(&r);
      POINT c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      ClientToScreen(main.m_hWnd, &c);
      platform::InjectMouseMove(c.x, c.y);
      platform::InjectMouseButton(0, true);
      platform::InjectMouseButton(0, false);
      pump();
    };
    auto state = [&] {
      return std::string(IsZoomed(main.m_hWnd) ? "maximised" : "restored") +
             (button->checked() ? " checked " : " unchecked ") +
             platform::utf16_to_utf8(button->tooltip() ? button->tooltip() : u"");
    };
    pump();
    EXPECT_EQ(state(), "restored checked 最大化");
    click();
    EXPECT_EQ(state(), "maximised unchecked 还原") << "after the click that maximises";
    click();
    EXPECT_EQ(state(), "restored checked 最大化") << "after the click that restores";
    ShowWindow(main.m_hWnd, SW_MAXIMIZE);
    pump();
    EXPECT_EQ(state(), "maximised unchecked 还原") << "maximised from elsewhere";
    ShowWindow(main.m_hWnd, SW_RESTORE);
    pump();
    EXPECT_EQ(state(), "restored checked 最大化") << "restored from elsewhere";
    DestroyWindow(main.m_hWnd);
    pump();
  }
  test_support::UnloadProgramSkin();
}

// The main window on the product skin, made as the program makes it.
class MainWindow : public WaitDialog {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PrepareMainWindow(folder_));
    ASSERT_NE(main_.Create(nullptr), nullptr);
    window_ = g_pSkinManager->duGetWindow(main_.m_hWnd);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (main_.m_hWnd) DestroyWindow(main_.m_hWnd);
    Pump();
    test_support::UnloadProgramSkin();
  }
  static void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }

  TempDir folder_{"lumora-main"};
  CMainDlg main_;
  duWindow* window_ = nullptr;
};

// Whatever changes the line (the choice over the classroom, the login's
// line box, the line detection's worker), the main window's line button
// shows the line in force once its loop has run, not the one it showed.
TEST_F(MainWindow, TheLineButtonFollowsEveryChangeOfTheLine) {
  duPlugin* button = window_->GetPluginByName(u"sys_button_mainisp");
  ASSERT_NE(button, nullptr);
  auto shown = [&] { return platform::utf16_to_utf8(button->text() ? button->text() : u""); };
  Pump();
  EXPECT_EQ(shown(), "电信");
  // as the line detection's worker sets it
  std::thread([] { CIspManage::GetInstance()->SetCurIsp(2); }).join();
  Pump();
  EXPECT_EQ(shown(), "联通") << "changed on another thread";
  CIspManage::GetInstance()->SetCurIsp(1);
  Pump();
  EXPECT_EQ(shown(), "电信") << "changed on the window's thread";
}

// Before anybody has logged in (the login window opens over it) the main
// window shows its skin's lobby text, not a blank white page.
TEST_F(MainWindow, ShowsTheLobbyTextUntilThePageComes) {
  ShowWindow(main_.m_hWnd, SW_SHOWNORMAL);
  Pump();
  UpdateWindow(main_.m_hWnd);
  platform::Image shot;
  ASSERT_TRUE(platform::SnapshotWindow(main_.m_hWnd, &shot));
  duPlugin* title = window_->GetPluginByName(u"dlgmain_mainweb_text");
  ASSERT_NE(title, nullptr);
  RECT r{};
  title->GetRect(&r);
  // the title's blue (the skin's RGB(47,128,209)) in its letters
  int blue = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const uint32_t p = shot.Row(y)[x];
      const int red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, b = p & 0xFF;
      if (std::abs(red - 47) < 40 && std::abs(green - 128) < 40 && std::abs(b - 209) < 40) ++blue;
    }
  EXPECT_GT(blue, 50) << "the lobby's title does not show";
}

// At every width from its smallest up, the main window's links lie left of
// the user's area (picture, name, links and the enter button), apart from
// one another, and each holds its text with room to spare.
TEST_F(MainWindow, LinksKeepClearOfTheUserAreaAtEveryWidth) {
  ASSERT_GT(window_->minwidth(), 0);
  std::vector<duPlugin*> links, user;
  for (const char16_t* name :
       {u"dlgmain_navigation_hall", u"dlgmain_navigation_onlineclass", u"dlgmain_navigation_user_info",
        u"dlgmain_navigation_account", u"dlgmain_navigation_settings", u"dlgmain_navigation_bbs",
        u"dlgmain_navigation_help", u"dlgmain_navigation_site"})
    links.push_back(window_->GetPluginByName(name));
  for (const char16_t* name :
       {u"dlgmain_face", u"user_name", u"user_rmb_static_extend", u"user_name_static_extend", u"dlgmain_button_enter"})
    user.push_back(window_->GetPluginByName(name));
  for (duPlugin* p : links) ASSERT_NE(p, nullptr);
  for (duPlugin* p : user) ASSERT_NE(p, nullptr);
  // the links' text as the skin draws it (their style's bold font)
  HDC dc = GetDC(main_.m_hWnd);
  auto* bold = dynamic_cast<duFont*>(g_pSkinManager->duGetResManager()->duGetResObj(u"bold", DU_RES_FONT));
  ASSERT_NE(bold, nullptr);
  HGDIOBJ old = SelectObject(dc, bold->hFont());
  auto textWidth = [&](duPlugin* p) {
    SIZE size{};
    const std::u16string text = p->text();
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return static_cast<int>(size.cx);
  };
  for (int width = window_->minwidth(); width <= 1000; width += 8) {
    SetWindowPos(main_.m_hWnd, nullptr, 0, 0, width, 640, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    RECT previous{0, 0, 0, 0};
    for (duPlugin* link : links) {
      RECT r{};
      link->GetRect(&r);
      const std::string name = platform::utf16_to_utf8(link->name());
      EXPECT_GE(r.left, previous.right) << name << " over the link before it at " << width;
      EXPECT_GE(r.right - r.left, textWidth(link) + 8) << name << "'s text touches its edges at " << width;
      for (duPlugin* u : user) {
        RECT area{}, both{};
        u->GetRect(&area);
        EXPECT_FALSE(IntersectRect(&both, &r, &area))
            << name << " over " << platform::utf16_to_utf8(u->name()) << " at width " << width;
      }
      previous = r;
    }
  }
  SelectObject(dc, old);
  ReleaseDC(main_.m_hWnd, dc);
}

// The caption's buttons lose their hover look when the window changes under
// a pointer that stays where it was: minimised by its button and restored,
// or maximised by its button, which moves away from the pointer.
TEST_F(MainWindow, TheCaptionButtonsDoNotKeepTheirHoverLook) {
  auto hovered = [](duPlugin* button) { return (button->state() & (DU_STATE_OVER | DU_STATE_CHECKEDOVER)) != 0; };
  struct Case {
    const char16_t* button;
    int restore;  // how the window comes back; 0: it is left as the click made it
  };
  for (const Case& c : {Case{u"sys_button_min", SW_RESTORE}, Case{u"sys_button_max", 0}}) {
    const std::string name = platform::utf16_to_utf8(c.button);
    ShowWindow(main_.m_hWnd, SW_SHOWNORMAL);
    Pump();
    duPlugin* button = window_->GetPluginByName(c.button);
    ASSERT_NE(button, nullptr) << name;
    // the pointer comes to the button, then presses and lets go on it
    RECT r{};
    button->GetRect(&r);
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(main_.m_hWnd, &at);
    platform::InjectMouseMove(at.x - 1, at.y);
    platform::InjectMouseMove(at.x, at.y);
    Pump();
    EXPECT_TRUE(hovered(button)) << name << " was not under the pointer";
    platform::InjectMouseButton(0, true);
    platform::InjectMouseButton(0, false);
    Pump();
    EXPECT_TRUE(IsIconic(main_.m_hWnd) || IsZoomed(main_.m_hWnd)) << name;
    if (c.restore) ShowWindow(main_.m_hWnd, c.restore);
    Pump();
    EXPECT_FALSE(hovered(button)) << name << ": state " << button->state();
  }
}

// A dialog that notes every message its own part receives, and whether one
// came after that part was destroyed.
struct MessageProbe {
  int seen = 0;
  bool derivedGone = false;
  bool reachedAfterGone = false;
};

class ProbeDialog : public CSkinDialog {
 public:
  explicit ProbeDialog(MessageProbe* probe) : probe_(probe) {}
  ~ProbeDialog() override { probe_->derivedGone = true; }

 protected:
  bool ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT&) override {
    ++probe_->seen;
    if (probe_->derivedGone) probe_->reachedAfterGone = true;
    if (message == WM_INITDIALOG) AttachSkin(u"DlgInputClassroomURL");
    return false;
  }

 private:
  MessageProbe* probe_;
};

// Deleting a dialog whose window is still open ends the window without its
// last messages reaching a destroyed derived part, and lets go of the skin.
TEST_F(WaitDialog, DeletingAnOpenSkinnedDialogEndsItsWindowSafely) {
  ASSERT_TRUE(test_support::LoadProgramSkin());
  MessageProbe probe;
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CSkinDialog>()> make;
  };
  const Case cases[] = {
      {"probe", [&] { return std::make_unique<ProbeDialog>(&probe); }},
      {"classroom link", [] { return std::make_unique<CDlgInputClassroomURL>(); }},
      {"classroom password", [] { return std::make_unique<CDlgInputPassword>(); }},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CSkinDialog> dialog = c.make();
    const HWND hwnd = dialog->Create(nullptr);
    ASSERT_NE(hwnd, nullptr) << c.name;
    ASSERT_NE(g_pSkinManager->duGetWindow(hwnd), nullptr) << c.name << ": the skin is attached";
    dialog.reset();
    EXPECT_FALSE(IsWindow(hwnd)) << c.name;
    EXPECT_EQ(g_pSkinManager->duGetWindow(hwnd), nullptr) << c.name << ": the skin let go of the window";
  }
  EXPECT_GT(probe.seen, 0);
  EXPECT_TRUE(probe.derivedGone);
  EXPECT_FALSE(probe.reachedAfterGone);
  test_support::UnloadProgramSkin();
}

// Notes what the skin dialog base calls and whether the skin window was
// attached at each call.
class LifecycleDialog : public CSkinDialog {
 public:
  LifecycleDialog(const char16_t* skin, WithoutSkin without, std::vector<std::string>* calls)
      : CSkinDialog(skin, without), calls_(calls) {}

 protected:
  void OnBeforeAttach() override { Note("before"); }
  BOOL OnInitDialog() override {
    Note("init");
    return TRUE;
  }
  void OnDestroy() override { Note("destroy"); }
  bool ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT&) override {
    if (message == WM_INITDIALOG) Note("map init");
    if (message == WM_DESTROY) Note("map destroy");
    return false;
  }

 private:
  void Note(const char* call) { calls_->push_back(std::string(call) + (SkinAttached() ? " +" : " -")); }
  std::vector<std::string>* calls_;
};

// The base attaches the skin window between OnBeforeAttach and OnInitDialog
// and detaches it after OnDestroy, calling each once; the message map sees
// WM_INITDIALOG after OnInitDialog, so a class wrapping it (a test's script)
// learns the window is open. A dialog that cannot open without its skin
// window ends with -1 before OnInitDialog.
TEST_F(WaitDialog, TheSkinDialogBaseOpensAndClosesTheSkinWindowAroundItsHandlers) {
  ASSERT_TRUE(test_support::LoadProgramSkin());
  using Without = LifecycleDialog::WithoutSkin;
  struct Case {
    const char16_t* skin;
    Without without;
    bool modal;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {u"DlgWait", Without::kEnd, false, {"before -", "init +", "map init +", "destroy +", "map destroy -"}},
      {u"NoSuchWindow", Without::kOpen, false, {"before -", "init -", "map init -", "destroy -", "map destroy -"}},
      {u"NoSuchWindow", Without::kEnd, true, {"before -", "map init -", "destroy -", "map destroy -"}},
      {nullptr, Without::kEnd, false, {"before -", "init -", "map init -", "destroy -", "map destroy -"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::utf16_to_utf8(c.skin ? c.skin : u"(none)"));
    std::vector<std::string> calls;
    LifecycleDialog dialog(c.skin, c.without, &calls);
    if (c.modal) {
      EXPECT_EQ(test_support::ShowAndServe(dialog, nullptr), -1);
    } else {
      const HWND hwnd = dialog.Create(nullptr);
      ASSERT_NE(hwnd, nullptr);
      EXPECT_EQ(g_pSkinManager->duGetWindow(hwnd) != nullptr, c.calls[1] == "init +");
      DestroyWindow(hwnd);
      EXPECT_EQ(g_pSkinManager->duGetWindow(hwnd), nullptr);
    }
    EXPECT_EQ(calls, c.calls);
  }
  test_support::UnloadProgramSkin();
}

// A skinned dialog whose check marks the test sets and reads.
class ChoiceDialog : public CSkinDialog {
 public:
  using CSkinDialog::IsPluginChecked;
  using CSkinDialog::Plugin;
  using CSkinDialog::SetPluginChecked;

 protected:
  bool ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT&) override {
    if (message == WM_INITDIALOG) AttachSkin(u"DlgISPChoose");
    return false;
  }
};

// The three line choices are one group: checking one takes the check from
// the others; unchecking one leaves the others as they are.
TEST_F(WaitDialog, CheckingOneChoiceOfAGroupUnchecksTheOthers) {
  ASSERT_TRUE(test_support::LoadProgramSkin());
  {
    ChoiceDialog dialog;
    ASSERT_NE(dialog.Create(nullptr), nullptr);
    const char16_t* const names[] = {u"DlgISPChooseAuto", u"DlgISPChooseTelcom", u"DlgISPChooseUni"};
    auto checked = [&] {
      std::string marks;
      for (const char16_t* n : names) marks += dialog.IsPluginChecked(n) ? '1' : '0';
      return marks;
    };
    EXPECT_EQ(checked(), "100") << "the skin checks the first";
    struct Step {
      int choice;
      bool check;
      const char* after;
    };
    for (const Step& step : {Step{2, true, "001"}, Step{1, true, "010"}, Step{0, false, "010"}, Step{1, false, "000"},
                             Step{0, true, "100"}}) {
      dialog.SetPluginChecked(names[step.choice], step.check);
      EXPECT_EQ(checked(), step.after) << step.choice << (step.check ? " checked" : " unchecked");
      // a checked choice is drawn as checked, not as a mix of states
      for (const char16_t* n : names)
        EXPECT_TRUE(dialog.Plugin(n)->state() == DU_STATE_CHECKED || dialog.Plugin(n)->state() == DU_STATE_NORMAL)
            << dialog.Plugin(n)->state();
    }
    DestroyWindow(dialog.m_hWnd);
  }
  test_support::UnloadProgramSkin();
}

// Steps run inside a popup's loop: each one is posted to this window and
// runs when the loop takes it.
std::vector<std::function<void()>>& MenuSteps() {
  static std::vector<std::function<void()>> steps;
  return steps;
}
LRESULT MenuStepProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 5) {
    auto steps = std::move(MenuSteps());
    MenuSteps().clear();
    for (auto& step : steps) step();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The main window's menu button opens the main menu under it; its second
// item runs the options dialog and its third the about box, the settings
// button and the window's about command do the same, and neither opens a
// second time while it is open.
// The menus hand the options and the about box to what the dialogs
// registered, which open and return (one of a kind comes to the front
// rather than opening twice: the dialogs' own concern, no loop here).
TEST_F(WaitDialog, TheMainMenuOpensTheOptionsAndTheAboutBox) {
  TempDir folder("lumora-mainmenu");
  ASSERT_TRUE(PrepareMainWindow(folder));
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = MenuStepProc;
  wc.lpszClassName = u"MainMenuSteps";
  RegisterClassExW(&wc);
  HWND stepper = CreateWindowExW(0, u"MainMenuSteps", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(stepper, nullptr);
  const ClassDialogs saved = GetClassDialogs();
  {
    CMainDlg main;
    ASSERT_NE(main.Create(nullptr), nullptr);
    ShowWindow(main.m_hWnd, SW_SHOW);
    duWindow* skin = g_pSkinManager->duGetWindow(main.m_hWnd);
    ASSERT_NE(skin, nullptr);
    UpdateWindow(main.m_hWnd);
    if (const char* dir = std::getenv("LUMORA_SHOT_DIR"))
      platform::SaveSnapshotPng(main.m_hWnd, std::string(dir) + "/main-window.png");
    auto notify = [&](const char16_t* name) {
      duPlugin* p = skin->GetPluginByName(name);
      ASSERT_NE(p, nullptr) << platform::utf16_to_utf8(name);
      duEventInfo e;
      e.code = 1;
      SendMessageW(main.m_hWnd, WM_SKIN_NOTIFY, reinterpret_cast<WPARAM>(p), reinterpret_cast<LPARAM>(&e));
    };
    std::vector<std::string> opened;
    GetClassDialogs().options = [&](HWND owner, VisitNow visitNow) {
      EXPECT_EQ(visitNow(), nullptr) << "no classroom is open";
      opened.push_back("options");
      EXPECT_EQ(owner, main.m_hWnd);
    };
    GetClassDialogs().about = [&](HWND owner) {
      opened.push_back("about");
      EXPECT_EQ(owner, main.m_hWnd);
    };
    // Chooses `item` of the menu that opened under the menu button.
    auto choose = [&](const char16_t* item) {
      MenuSteps().push_back([&, item] {
        RECT button{};
        skin->GetPluginByName(u"sys_button_mainmenu")->GetRect(&button);
        POINT below{button.left + 10, button.bottom + 10};
        ClientToScreen(main.m_hWnd, &below);
        HWND menu = WindowFromPoint(below);
        duWindow* menuSkin = menu ? g_pSkinManager->duGetWindow(menu) : nullptr;
        ASSERT_NE(menuSkin, nullptr) << "no menu under the button";
        duPlugin* p = menuSkin->GetPluginByName(item);
        ASSERT_NE(p, nullptr);
        RECT r{};
        p->GetRect(&r);
        POINT c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(menu, &c);
        platform::InjectMouseMove(c.x, c.y);
        platform::InjectMouseButton(0, true);
        platform::InjectMouseButton(0, false);
      });
      PostMessageW(stepper, WM_USER + 5, 0, 0);
      notify(u"sys_button_mainmenu");
      EXPECT_TRUE(MenuSteps().empty()) << "the menu did not run its loop";
    };
    choose(u"menu_item2");
    EXPECT_EQ(opened, (std::vector<std::string>{"options"}));
    choose(u"menu_item3");
    EXPECT_EQ(opened, (std::vector<std::string>{"options", "about"}));
    notify(u"dlgmain_navigation_settings");
    SendMessageW(main.m_hWnd, WM_COMMAND, kIdAppAbout, 0);
    EXPECT_EQ(opened, (std::vector<std::string>{"options", "about", "options", "about"}));
    // switching user asks a logged-in user first; Cancel keeps the session
    std::vector<std::u16string> asked;
    SetMessageBoxHandler([&](const void*, const std::u16string& text, const std::u16string&, unsigned) {
      asked.push_back(text);
      return kIdCancel;
    });
    CUserInfo me;
    me.session_key = "session";
    me.user_id = 1001;
    CLoggedInUser::LogIn(me);
    choose(u"menu_item1");
    SetMessageBoxHandler(nullptr);
    EXPECT_EQ(asked, std::vector<std::u16string>{u"切换用户时将退出当前用户打开的所有窗口，\r\n您确定要切换用户吗?"});
    EXPECT_EQ(g_UserInfo.session_key, "session");
    EXPECT_EQ(g_UserInfo.user_id, 1001);
    CLoggedInUser::LogOut();
    DestroyWindow(main.m_hWnd);
  }
  GetClassDialogs() = saved;
  DestroyWindow(stepper);
  test_support::UnloadProgramSkin();
}

}  // namespace

// ---- the packed bitmap a picture is handed on in --------------------------------

#include "platform/gui/Clipboard.h"
#include "program/Program.h"

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

TEST(PackedBitmap, HeaderAndRowsBottomUpInBlueGreenRed) {
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection32(3, 2, &bits);
  ASSERT_NE(bitmap, nullptr);
  auto* px = static_cast<uint32_t*>(bits);
  // top row red, green, blue; bottom row white, black, grey
  const uint32_t picture[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
  for (int i = 0; i < 6; ++i) px[i] = picture[i];
  struct Case {
    int bits;
    size_t row;
  } cases[] = {{24, 12}, {32, 12}};
  for (const Case& c : cases) {
    HGLOBAL block = CreateDibFromBitmap(c.bits, bitmap);
    ASSERT_NE(block, nullptr) << c.bits;
    EXPECT_EQ(GlobalSize(block), 40 + 2 * c.row) << c.bits;
    const auto* dib = static_cast<const uint8_t*>(GlobalLock(block));
    EXPECT_EQ(Le32(dib), 40u);
    EXPECT_EQ(Le32(dib + 4), 3u);
    EXPECT_EQ(Le32(dib + 8), 2u);
    EXPECT_EQ(dib[12], 1);
    EXPECT_EQ(dib[14], c.bits);
    EXPECT_EQ(Le32(dib + 16), 0u) << "no compression";
    EXPECT_EQ(Le32(dib + 20), 2 * c.row);
    const size_t step = static_cast<size_t>(c.bits / 8);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        const uint8_t* p = dib + 40 + static_cast<size_t>(1 - y) * c.row + static_cast<size_t>(x) * step;
        const uint32_t want = picture[y * 3 + x];
        EXPECT_EQ(p[0], want & 0xFF) << c.bits << " " << x << "," << y;
        EXPECT_EQ(p[1], (want >> 8) & 0xFF) << c.bits << " " << x << "," << y;
        EXPECT_EQ(p[2], (want >> 16) & 0xFF) << c.bits << " " << x << "," << y;
      }
    GlobalUnlock(block);
    GlobalFree(block);
  }
  EXPECT_EQ(CreateDibFromBitmap(8, bitmap), nullptr) << "palette depths are not made";
  EXPECT_EQ(CreateDibFromBitmap(24, nullptr), nullptr);
  DeleteObject(bitmap);
}

}  // namespace
