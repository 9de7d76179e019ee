// The WebKitGTK helper for real, under a private Xvfb: pages from a loopback
// server inside our windows, clicked with xdotool and looked at with
// xwininfo and xwd. One helper serves every case of this program, as it
// serves every view of the lumora program.
#include <gtest/gtest.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

#include "GuestLink.h"
#include "Pump.h"
#include "app/CUserInfo.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "platform/Text.h"
#include "platform/gui/NativeChild.h"
#include "platform/gui/Shell.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"
#include "platform/web/WebView.h"
#include "tests/support/Windows.h"
#include "app/StartParam.h"
#include "web/CBrowserView.h"
#include "web/CDownloadCoursewareBrowser.h"

namespace fs = std::filesystem;

namespace {

constexpr char16_t kParentClass[] = u"WebX11TestParent";
constexpr char kSecret[] = "s3cr3t-of-the-user";
constexpr int kViewLeft = 20, kViewTop = 20;

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every event a view reports, as the program's views hear them.
struct Recorder {
  std::vector<std::pair<std::u16string, std::u16string>> intercepted;  // address, target frame
  std::vector<std::u16string> completed;
  std::u16string title;
};

class RecordingLobby : public CBrowserView {
 public:
  Recorder rec;
  bool OnBeforeNavigate2(const std::u16string& url, std::uint32_t flags, const std::u16string& frame) override {
    rec.intercepted.emplace_back(url, frame);
    return CBrowserView::OnBeforeNavigate2(url, flags, frame);
  }
  void OnDocumentLoaded(const std::u16string& url) override { rec.completed.push_back(url); }
  void OnTitleChange(const std::u16string& title) override { rec.title = title; }
};

class RecordingPage : public CDownloadCoursewareBrowser {
 public:
  Recorder rec;
  std::vector<std::u16string> failed;
  void OnNavigateError(const std::u16string& url, const std::string&) override { failed.push_back(url); }
  void OnDocumentLoaded(const std::u16string& url) override { rec.completed.push_back(url); }
  void OnTitleChange(const std::u16string& title) override { rec.title = title; }
};

// A view that hears of the web links the user follows instead of loading
// them, as the classroom's shared page does.
class RecordingFollowedLinks : public RecordingPage {
 public:
  std::vector<std::pair<std::u16string, std::uint32_t>> followed;
  std::vector<std::string> InterceptedSchemes() const override { return {"@http"}; }
  bool OnBeforeNavigate2(const std::u16string& url, std::uint32_t flags, const std::u16string&) override {
    followed.emplace_back(url, flags);
    return true;
  }
};

// What /proc/PID/ns/NAME points at: the namespace's identity.
std::string NamespaceOf(int pid, const char* name) {
  std::error_code ec;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/" + name, ec).string();
}

std::string CommandOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The processes whose parent is `pid`.
std::vector<int> ChildrenOf(int pid) {
  std::vector<int> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == pid) out.push_back(std::stoi(name));
  }
  return out;
}

// Every process below `pid`.
std::vector<int> DescendantsOf(int pid) {
  std::vector<int> out = ChildrenOf(pid);
  for (size_t i = 0; i < out.size(); ++i)
    for (int grandchild : ChildrenOf(out[i])) out.push_back(grandchild);
  return out;
}

class WebHelperX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test_support::StartWindows(platform::DisplayKind::X11)) << "no X display";
    ASSERT_FALSE(platform::WebHelperPath().empty()) << "lumora-web was not built";
    // not a private (0700) folder: the web helper's sandboxed processes
    // reach the data folder below it
    root_ = fs::temp_directory_path() / ("lumora_web_x11_" + std::to_string(getpid()));
    fs::create_directories(root_ / "pages");
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "data");
    platform::SetWebDataFolder((root_ / "data").string());
    // a file of the user's, and a variable of the program's that is nobody
    // else's business
    std::ofstream(root_ / "secret.txt") << kSecret;
    setenv("LUMORA_TEST_PRIVATE", kSecret, 1);
    // the desktop's browser, as far as the program sees it
    const fs::path open = root_ / "bin" / "xdg-open";
    std::ofstream(open) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.log\"\n";
    fs::permissions(open, fs::perms::owner_all);
    setenv("PATH", ((root_ / "bin").string() + ":" + getenv("PATH")).c_str(), 1);
    opened_ = open.string() + ".log";
    StartPages();

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT { return DefWindowProcW(h, m, w, l); };
    wc.lpszClassName = kParentClass;
    wc.hbrBackground = CreateSolidBrush(RGB(200, 200, 200));
    RegisterClassExW(&wc);
    parent_ = CreateWindowExW(0, kParentClass, u"Web test", WS_POPUP | WS_VISIBLE, 0, 0, 680, 520, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_TRUE(parent_);
    ASSERT_TRUE(PumpUntil([] { return platform::IsShownByDisplay(parent_); }));
  }
  static void TearDownTestSuite() {
    // WebKit's processes still write into the data folder as the helper
    // ends; removed before they are gone, the folder would come back
    if (const int pid = platform::WebHelperPid(); pid > 0 && parent_) {
      const std::vector<int> engines = ChildrenOf(pid);
      kill(pid, SIGTERM);
      PumpUntil([&] {
        for (int p : engines)
          if (kill(p, 0) == 0) return false;
        return true;
      });
    }
    if (parent_) DestroyWindow(parent_);
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  static void StartPages() {
    // the port is known only once the server runs: pages use relative addresses
    std::string body;
    room_ = web_test::RoomWithAwkwardLink(900, 7002, &body);
    guestLink_ = "mireltry://" + body + "/";
    auto page = [](const std::string& name, const std::string& html) {
      std::ofstream(root_ / "pages" / name) << "<!doctype html><meta charset=utf-8>" << html;
    };
    const std::string block = "display:block;position:absolute;left:0;width:300px;height:60px;";
    page("link.html",
         "<body style='margin:0;background:#3c9b5a'>"
         "<a href='" +
             guestLink_ + "' style='" + block +
             "top:0;background:#fff'>guest</a>"
             "<iframe src='frame.html' style='position:absolute;left:0;top:100px;width:300px;height:100px;border:0'>"
             "</iframe></body>");
    page("frame.html", "<body style='margin:0'><a href='" + guestLink_ + "' style='" + block +
                           "top:0;background:#fc0'>frame</a></body>");
    page("popup.html",
         "<body style='margin:0' onload=\"window.open('/onload-popup.html')\">"
         "<a href='#' onclick=\"window.open('/clicked-popup.html');return false\" style='" +
             block + "top:0;background:#fff'>open</a></body>");
    page("setcookie.html", "<script>document.cookie='lumora=v123; max-age=3600; path=/';document.title='set'</script>");
    page("type.html",
         "<body style='margin:0'><input id=i style='position:absolute;left:0;top:0;width:300px;"
         "height:40px' oninput='document.title=this.value'></body>");
    page("follow.html", "<body style='margin:0'><a href='/b.html' style='" + block +
                            "top:0;background:#fff'>next</a>"
                            "<a href='#' onclick=\"location.href='/a.html';return false\" style='" +
                            block + "top:100px;background:#ddd'>script</a></body>");
    // asks for the keyboard as it loads, and again and again after
    page("grab.html",
         "<body style='margin:0'><input id=i autofocus style='width:300px;height:40px'>"
         "<script>const grab=()=>{window.focus();document.getElementById('i').focus()};"
         "onload=()=>{grab();document.title='grabbed'};setInterval(grab,50)</script></body>");
    page("readfile.html",
         "<script>(async()=>{const u='file://" + (root_ / "secret.txt").string() +
             "';let r='';"
             "try{r+='fetch:'+await(await fetch(u)).text();}catch(e){r+='fetch:blocked';}"
             "try{const x=new XMLHttpRequest();x.open('GET',u,false);x.send();r+=' xhr:'+x.responseText;}"
             "catch(e){r+=' xhr:blocked';}document.title=r;})()</script>");
    page("a.html", "<title>a</title>");
    page("b.html", "<title>b</title>");
    page("showcookie.html", "<script>document.title='cookie:'+document.cookie</script>");
    page("store.html",
         "<script>localStorage.setItem('kept','s42');"
         "document.cookie='stored=c42; max-age=3600; path=/';document.title='stored'</script>");
    page("showstore.html", "<script>document.title='store:'+localStorage.getItem('kept')+' '+document.cookie</script>");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    server_ = fork();
    if (server_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execl("/usr/bin/python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
            (root_ / "pages").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const size_t at = line.find(" port ");
    ASSERT_NE(at, std::string::npos) << "the page server said: " << line;
    base_ = "http://127.0.0.1:" + std::to_string(std::stoi(line.substr(at + 6)));
  }

  // Runs the windows until `done`, for at most 20 s.
  // (a sandboxed page process is slow to start on a loaded machine: the
  // bound is only reached when something is wrong)
  static bool PumpUntil(const std::function<bool()>& done) { return web_test::PumpUntil(parent_, done, 40); }

  static bool Loaded(const Recorder& rec, const std::string& page) {
    return !rec.completed.empty() && rec.completed.back() == platform::utf8_to_utf16(base_ + "/" + page);
  }

  // The colour of one screen pixel, as "#RRGGBB" from ImageMagick.
  static std::string PixelAt(int x, int y) {
    const std::string out = Shell("xwd -root -silent | convert xwd:- -crop 1x1+" + std::to_string(x) + "+" +
                                  std::to_string(y) + " -format '#%[hex:p{0,0}]' info:- 2>/dev/null");
    return out.substr(0, 7);
  }

  static fs::path root_;
  static pid_t server_;
  static std::string base_;
  static std::string opened_;
  static std::string guestLink_;
  static int room_;
  static HWND parent_;
};

fs::path WebHelperX11::root_;
pid_t WebHelperX11::server_ = 0;
std::string WebHelperX11::base_;
std::string WebHelperX11::opened_;
std::string WebHelperX11::guestLink_;
int WebHelperX11::room_ = 0;
HWND WebHelperX11::parent_ = nullptr;

TEST_F(WebHelperX11, ThePageShowsInsideOurWindowAndItsGuestLinkArrivesByteForByte) {
  ASSERT_GT(room_, 0) << "openssl made no guest link";
  RecordingLobby view;
  std::vector<int32_t> entered;  // the classrooms of the links handed to the main window
  view.onGuestLink = [&](const StartParamFields& link) { entered.push_back(link.classroomId); };
  ASSERT_TRUE(view.Create(parent_, RECT{kViewLeft, kViewTop, kViewLeft + 640, kViewTop + 480}, u"about:blank"));
  view.Navigate(platform::utf8_to_utf16(base_ + "/link.html"));
  ASSERT_TRUE(PumpUntil([&] { return Loaded(view.rec, "link.html"); })) << "the page did not load";
  ASSERT_EQ(view.Browser()->Kind(), platform::WebEngineKind::kHelper);

  // the plug is a child of the native window inside ours
  const unsigned long native = platform::CreateNativeChild(view.m_hWnd);
  ASSERT_TRUE(PumpUntil([&] { return platform::NativeChildClient(view.m_hWnd) != 0; }));
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", native);
  const std::string tree = Shell(std::string("xwininfo -children -id ") + id);
  char client[32];
  std::snprintf(client, sizeof client, "0x%lx", platform::NativeChildClient(view.m_hWnd));
  EXPECT_NE(tree.find(std::string(client) + " \"lumora-web\""), std::string::npos) << tree;
  std::snprintf(id, sizeof id, "0x%lx", platform::DisplayWindowId(parent_));
  EXPECT_NE(Shell(std::string("xwininfo -tree -id ") + id).find(std::string(client)), std::string::npos);
  // and the page's own green shows below its white link, where our window is grey
  std::string colour;
  EXPECT_TRUE(PumpUntil([&] { return (colour = PixelAt(kViewLeft + 400, kViewTop + 300)) == "#3C9B5A"; }))
      << "the view shows " << colour;

  // the native window follows its view: moved, hidden, shown again
  std::snprintf(id, sizeof id, "0x%lx", native);
  view.MoveTo(RECT{kViewLeft + 10, kViewTop + 5, kViewLeft + 410, kViewTop + 305});
  EXPECT_TRUE(PumpUntil([&] {
    const std::string info = Shell(std::string("xwininfo -id ") + id);
    return info.find("Relative upper-left X:  30") != std::string::npos &&
           info.find("Relative upper-left Y:  25") != std::string::npos && info.find("Width: 400") != std::string::npos;
  })) << Shell(std::string("xwininfo -id ") + id);
  ShowWindow(view.m_hWnd, SW_HIDE);
  EXPECT_TRUE(
      PumpUntil([&] { return Shell(std::string("xwininfo -id ") + id).find("IsUnMapped") != std::string::npos; }));
  ShowWindow(view.m_hWnd, SW_SHOW);
  EXPECT_TRUE(
      PumpUntil([&] { return Shell(std::string("xwininfo -id ") + id).find("IsViewable") != std::string::npos; }));
  view.MoveTo(RECT{kViewLeft, kViewTop, kViewLeft + 640, kViewTop + 480});
  ASSERT_TRUE(
      PumpUntil([&] { return Shell(std::string("xwininfo -id ") + id).find("Width: 640") != std::string::npos; }));

  // while a modal dialog disables our window, the page takes no clicks
  EnableWindow(parent_, FALSE);
  // the shield is the native window's other child, mapped over the page
  auto shieldShown = [&] {
    std::istringstream lines(Shell(std::string("xwininfo -children -id ") + id));
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find("0x");
      if (at == std::string::npos || line.find("children") != std::string::npos ||
          line.find("Window id") != std::string::npos || line.find("Parent window") != std::string::npos ||
          line.find("Root window") != std::string::npos || line.find(client) != std::string::npos)
        continue;
      const std::string shield = line.substr(at, line.find(' ', at) - at);
      return Shell("xwininfo -id " + shield).find("IsViewable") != std::string::npos;
    }
    return false;
  };
  ASSERT_TRUE(PumpUntil(shieldShown));
  Shell("xdotool mousemove " + std::to_string(kViewLeft + 30) + " " + std::to_string(kViewTop + 30) + " click 1");
  EnableWindow(parent_, TRUE);
  ASSERT_TRUE(PumpUntil([&] { return !shieldShown(); }));

  // a click on the main frame's link: the exact address, and the guest entry
  Shell("xdotool mousemove " + std::to_string(kViewLeft + 30) + " " + std::to_string(kViewTop + 30) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return !view.rec.intercepted.empty(); })) << "the click did not arrive";
  ASSERT_TRUE(PumpUntil([&] { return Loaded(view.rec, "link.html"); }));
  ASSERT_EQ(view.rec.intercepted.size(), 1u) << "the click on the disabled window reached the page";
  EXPECT_EQ(view.rec.intercepted[0].first, platform::utf8_to_utf16(guestLink_));
  EXPECT_EQ(view.rec.intercepted[0].second, u"");
  EXPECT_EQ(entered, std::vector<int32_t>{room_});
  EXPECT_TRUE(Loaded(view.rec, "link.html")) << "the guest link navigated";

  // the same link inside a frame: heard, marked as a frame's, and not entered
  Shell("xdotool mousemove " + std::to_string(kViewLeft + 30) + " " + std::to_string(kViewTop + 130) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return view.rec.intercepted.size() >= 2; })) << "the frame's click did not arrive";
  EXPECT_EQ(view.rec.intercepted[1].first, platform::utf8_to_utf16(guestLink_));
  EXPECT_FALSE(view.rec.intercepted[1].second.empty());
  EXPECT_EQ(entered.size(), 1u);
}

// The program's own navigation and a page's script load; the link the user
// follows does not, and is reported with its flags.
TEST_F(WebHelperX11, OnlyTheLinksTheUserFollowsAreHeardOfWhenMarked) {
  RecordingFollowedLinks view;
  ASSERT_TRUE(view.Create(parent_, RECT{kViewLeft, kViewTop, kViewLeft + 640, kViewTop + 480}, u"about:blank"));
  view.Navigate(platform::utf8_to_utf16(base_ + "/follow.html"));
  ASSERT_TRUE(PumpUntil([&] { return Loaded(view.rec, "follow.html"); })) << "the program's own load was stopped";
  EXPECT_TRUE(view.followed.empty());
  Shell("xdotool mousemove " + std::to_string(kViewLeft + 30) + " " + std::to_string(kViewTop + 30) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return !view.followed.empty(); })) << "the followed link was not heard of";
  EXPECT_EQ(view.followed[0].first, platform::utf8_to_utf16(base_ + "/b.html"));
  EXPECT_EQ(view.followed[0].second & (platform::kWebLinkClick | platform::kWebMainFrame),
            platform::kWebLinkClick | platform::kWebMainFrame);
  // a script's navigation goes on: the page it names loads
  Shell("xdotool mousemove " + std::to_string(kViewLeft + 30) + " " + std::to_string(kViewTop + 130) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return Loaded(view.rec, "a.html"); })) << "the script's navigation was stopped";
  EXPECT_EQ(view.followed.size(), 1u);
  EXPECT_EQ(
      std::count(view.rec.completed.begin(), view.rec.completed.end(), platform::utf8_to_utf16(base_ + "/b.html")), 0)
      << "the followed link loaded";
}

TEST_F(WebHelperX11, APopupOpensInTheBrowserOnlyAfterAClick) {
  RecordingPage view;
  ASSERT_TRUE(view.Create(parent_, RECT{kViewLeft, kViewTop, kViewLeft + 640, kViewTop + 480}, u"about:blank"));
  view.Navigate(platform::utf8_to_utf16(base_ + "/popup.html"));
  ASSERT_TRUE(PumpUntil([&] { return Loaded(view.rec, "popup.html"); }));
  Shell("xdotool mousemove " + std::to_string(kViewLeft + 30) + " " + std::to_string(kViewTop + 30) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return ReadFile(opened_).find("clicked-popup") != std::string::npos; }))
      << "the clicked popup never reached the browser";
  EXPECT_EQ(ReadFile(opened_), base_ + "/clicked-popup.html\n") << "the popup of the page's load was not blocked";
}

TEST_F(WebHelperX11, KeysTypedIntoThePageReachItThroughOurWindow) {
  RecordingPage view;
  ASSERT_TRUE(view.Create(parent_, RECT{kViewLeft, kViewTop, kViewLeft + 640, kViewTop + 480}, u"about:blank"));
  view.Navigate(platform::utf8_to_utf16(base_ + "/type.html"));
  ASSERT_TRUE(PumpUntil([&] { return Loaded(view.rec, "type.html"); }));
  // the click asks us for the focus; the keys then come to our window and
  // are handed to the page
  Shell("xdotool mousemove " + std::to_string(kViewLeft + 30) + " " + std::to_string(kViewTop + 20) + " click 1");
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == view.m_hWnd; })) << "the page did not ask for the focus";
  // as a window manager does, the display's keyboard goes to our top-level
  // window, not to the page inside it; and the pointer rests outside the
  // page, where the server would not hand the keys to the page by itself
  Shell("xdotool mousemove 5 5 windowfocus --sync " + std::to_string(platform::DisplayWindowId(parent_)));
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == view.m_hWnd; }));
  Shell("xdotool type --delay 20 'Lumora 42'");
  EXPECT_TRUE(PumpUntil([&] { return view.rec.title == u"Lumora 42"; }))
      << "the page got \"" << platform::utf16_to_utf8(view.rec.title) << "\"";
}

TEST_F(WebHelperX11, BackAndForwardFollowTheHistoryAndAFailedLoadIsReported) {
  RecordingPage view;
  ASSERT_TRUE(view.Create(parent_, RECT{0, 0, 300, 200}, u"about:blank"));
  view.Navigate(platform::utf8_to_utf16(base_ + "/a.html"));
  ASSERT_TRUE(PumpUntil([&] { return Loaded(view.rec, "a.html"); }));
  view.Navigate(platform::utf8_to_utf16(base_ + "/b.html"));
  ASSERT_TRUE(PumpUntil([&] { return Loaded(view.rec, "b.html") && view.CanGoBack(); }));
  EXPECT_FALSE(view.CanGoForward());
  view.Browser()->GoBack();
  ASSERT_TRUE(PumpUntil([&] { return Loaded(view.rec, "a.html") && view.CanGoForward(); }));
  EXPECT_EQ(view.LocationURL(), platform::utf8_to_utf16(base_ + "/a.html"));
  view.Browser()->GoForward();
  ASSERT_TRUE(PumpUntil([&] { return Loaded(view.rec, "b.html") && !view.CanGoForward(); }));
  // a port nothing listens on any more (the engine quietly blanks
  // well-known ports such as 9 instead of failing)
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  close(s);
  const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/nothing";
  view.Navigate(platform::utf8_to_utf16(closed));
  ASSERT_TRUE(PumpUntil([&] { return !view.failed.empty(); }));
  EXPECT_EQ(view.failed[0], platform::utf8_to_utf16(closed));
}

TEST_F(WebHelperX11, CookiesAreSharedByViewsAndKeptAcrossAHelperRestart) {
  RecordingPage setter, reader;
  ASSERT_TRUE(setter.Create(parent_, RECT{0, 0, 200, 100}, u"about:blank"));
  ASSERT_TRUE(reader.Create(parent_, RECT{0, 100, 200, 200}, u"about:blank"));
  setter.Navigate(platform::utf8_to_utf16(base_ + "/setcookie.html"));
  ASSERT_TRUE(PumpUntil([&] { return setter.rec.title == u"set"; }));
  reader.Navigate(platform::utf8_to_utf16(base_ + "/showcookie.html"));
  ASSERT_TRUE(PumpUntil([&] { return !reader.rec.title.empty(); }));
  EXPECT_EQ(reader.rec.title, u"cookie:lumora=v123");
  EXPECT_TRUE(fs::exists(root_ / "data" / "web" / "cookies.sqlite"));
  EXPECT_EQ(fs::status(root_ / "data" / "web").permissions() & fs::perms::all, fs::perms::owner_all);

  // the helper dies: the views show the placeholder, the program goes on
  const int pid = platform::WebHelperPid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  ASSERT_TRUE(PumpUntil([&] { return reader.Browser()->Kind() == platform::WebEngineKind::kPlaceholder; }));
  EXPECT_EQ(setter.Browser()->Kind(), platform::WebEngineKind::kPlaceholder);
  // the next navigation starts it again, with the cookies it had (and none
  // of the program's open files, such as its instance lock)
  const fs::path lock = root_ / "held.lock";
  const int held = open(lock.c_str(), O_CREAT | O_RDWR, 0600);  // inheritable on purpose
  ASSERT_GE(held, 0);
  reader.rec.title.clear();
  reader.Navigate(platform::utf8_to_utf16(base_ + "/showcookie.html"));
  ASSERT_TRUE(PumpUntil([&] { return !reader.rec.title.empty(); }));
  EXPECT_EQ(reader.rec.title, u"cookie:lumora=v123");
  EXPECT_NE(platform::WebHelperPid(), pid);
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(platform::WebHelperPid()) + "/fd")) {
    std::error_code ec;
    EXPECT_NE(fs::read_symlink(e.path(), ec), lock) << "the helper keeps the program's file open";
  }
  close(held);
  EXPECT_EQ(reader.Browser()->Kind(), platform::WebEngineKind::kHelper);
}

// The files under `folder`, as paths relative to it.
std::set<std::string> FilesUnder(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (!e.is_directory()) out.insert(fs::relative(e.path(), folder).string());
  return out;
}

// The program ends its helper with SIGTERM, which gives WebKit no time to
// tidy up: what the helper keeps (cookies, the pages' local storage) must
// survive that, and what the next start finds (caches, locks) must neither
// stop it nor grow with every start.
TEST_F(WebHelperX11, AHelperEndedBySigtermKeepsItsStoresAndLeavesNothingToPileUp) {
  RecordingPage view;
  ASSERT_TRUE(view.Create(parent_, RECT{0, 0, 200, 100}, u"about:blank"));
  view.Navigate(platform::utf8_to_utf16(base_ + "/store.html"));
  ASSERT_TRUE(PumpUntil([&] { return view.rec.title == u"stored"; }));
  const fs::path web = root_ / "data" / "web";
  // Every file ever left, and the ends after which new ones were among them.
  // WebKit writes some of its files lazily (an origin's name beside its
  // storage), so one such end is normal; what each start leaves anew would
  // show after every end. The sandbox's records of the page processes
  // (cache/.flatpak/webkit-PID-N) are named after the helper that made them:
  // those left after an end must all be of the helper that just ended.
  std::set<std::string> seen;
  std::vector<std::string> added;
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    const int pid = platform::WebHelperPid();
    ASSERT_GT(pid, 0);
    const std::vector<int> engines = ChildrenOf(pid);
    EXPECT_FALSE(engines.empty()) << "WebKit's own processes";
    kill(pid, SIGTERM);
    ASSERT_TRUE(PumpUntil([&] { return view.Browser()->Kind() == platform::WebEngineKind::kPlaceholder; }));
    // WebKit's processes end with the helper
    ASSERT_TRUE(PumpUntil([&] {
      for (int p : engines)
        if (kill(p, 0) == 0) return false;
      return true;
    })) << "round "
        << round;
    const std::set<std::string> files = FilesUnder(web);
    EXPECT_EQ(files.count("cookies.sqlite"), 1u) << "round " << round;
    // from the second end on the same pages were shown before each
    std::string fresh;
    for (const std::string& f : files) {
      int recorded = 0;
      if (std::sscanf(f.c_str(), "cache/.flatpak/webkit-%d-", &recorded) == 1) {
        EXPECT_EQ(recorded, pid) << f << " is left from an earlier start, round " << round;
        continue;
      }
      if (seen.insert(f).second && round >= 2) fresh += " " + f;
    }
    if (!fresh.empty()) added.push_back("round " + std::to_string(round) + ":" + fresh);
    // the next start reads what the last one stored
    view.rec.title.clear();
    view.Navigate(platform::utf8_to_utf16(base_ + "/showstore.html"));
    ASSERT_TRUE(PumpUntil([&] { return !view.rec.title.empty(); })) << "round " << round;
    const std::string title = platform::utf16_to_utf8(view.rec.title);
    EXPECT_EQ(title.rfind("store:s42 ", 0), 0u) << title << ", round " << round;
    EXPECT_NE(title.find("stored=c42"), std::string::npos) << title << ", round " << round;
    EXPECT_NE(platform::WebHelperPid(), pid);
  }
  std::string list;
  for (const std::string& a : added) list += "\n" + a;
  EXPECT_LE(added.size(), 1u) << "files left anew by every start:" << list;
}

// A page in a window that is not the active one asks for the keyboard as it
// loads (and keeps asking): the user typing into an edit of the active window
// keeps every key there, and the active window stays active.
TEST_F(WebHelperX11, APageAskingForTheKeyboardInAnotherWindowLeavesItWhereTheUserTypes) {
  HWND typing = CreateWindowExW(0, kParentClass, u"Typing", WS_POPUP | WS_VISIBLE, 700, 20, 300, 80, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_TRUE(typing);
  HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 280, 30, typing, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(edit);
  ASSERT_TRUE(PumpUntil([&] { return platform::IsShownByDisplay(typing); }));
  // the user picks the typing window, as a window manager hands it over
  Shell("xdotool windowfocus --sync " + std::to_string(platform::DisplayWindowId(typing)));
  ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == typing; }));
  SetFocus(edit);

  RecordingPage view;
  ASSERT_TRUE(view.Create(parent_, RECT{kViewLeft, kViewTop, kViewLeft + 640, kViewTop + 480}, u"about:blank"));
  view.Navigate(platform::utf8_to_utf16(base_ + "/grab.html"));
  ASSERT_TRUE(PumpUntil([&] { return view.rec.title == u"grabbed"; })) << "the page did not load";
  ASSERT_EQ(view.Browser()->Kind(), platform::WebEngineKind::kHelper);
  Shell("xdotool type --delay 20 'teacher1'");
  auto text = [&] {
    char16_t buffer[64] = {};
    GetWindowTextW(edit, buffer, 64);
    return std::u16string(buffer);
  };
  EXPECT_TRUE(PumpUntil([&] { return text() == u"teacher1"; }))
      << "the edit holds \"" << platform::utf16_to_utf8(text()) << "\"";
  EXPECT_EQ(GetActiveWindow(), typing);
  EXPECT_EQ(GetFocus(), edit);
  DestroyWindow(typing);
}

// A page from a server cannot read the user's files: fetch and XMLHttpRequest
// of a file: address are refused by the engine's same-origin rules.
TEST_F(WebHelperX11, ASharedPageCannotReadALocalFile) {
  RecordingPage view;
  ASSERT_TRUE(view.Create(parent_, RECT{0, 0, 200, 100}, u"about:blank"));
  view.Navigate(platform::utf8_to_utf16(base_ + "/readfile.html"));
  ASSERT_TRUE(PumpUntil([&] { return !view.rec.title.empty(); })) << "the page did not finish";
  EXPECT_EQ(view.rec.title, u"fetch:blocked xhr:blocked");
  EXPECT_EQ(platform::utf16_to_utf8(view.rec.title).find(kSecret), std::string::npos);
}

// The pages run in WebKit's sandbox: the renderers below the helper have
// mount, PID and network namespaces of their own, so a page that takes its
// renderer over still sees none of the user's files (nor the program's
// settings in the data folder) and can write only inside the web data
// folder. The helper itself gets only the environment it needs. (WebKitGTK
// does not confine its network process; as root no user namespace is made.)
TEST_F(WebHelperX11, ThePagesRunInNamespacesOfTheirOwnSeeingNoneOfTheUsersFiles) {
  std::ofstream(root_ / "data" / "UserConfig.xml") << "<config/>";
  RecordingPage view;
  ASSERT_TRUE(view.Create(parent_, RECT{0, 0, 200, 100}, u"about:blank"));
  view.Navigate(platform::utf8_to_utf16(base_ + "/setcookie.html"));
  ASSERT_TRUE(PumpUntil([&] { return view.rec.title == u"set"; }));
  const int helper = platform::WebHelperPid();
  ASSERT_GT(helper, 0);

  std::ifstream environ("/proc/" + std::to_string(helper) + "/environ", std::ios::binary);
  const std::string variables((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
  EXPECT_NE(variables.find("DISPLAY="), std::string::npos);
  EXPECT_EQ(variables.find("LUMORA_TEST_PRIVATE"), std::string::npos) << "the helper has the program's environment";

  std::vector<int> renderers;
  for (int pid : DescendantsOf(helper))
    if (CommandOf(pid).rfind("WebKitWebProces", 0) == 0) renderers.push_back(pid);
  ASSERT_FALSE(renderers.empty()) << "no WebKitWebProcess below the helper";
  ASSERT_TRUE(fs::exists(root_ / "secret.txt"));
  for (int pid : renderers) {
    const std::string who = "the renderer " + std::to_string(pid);
    for (const char* ns : {"mnt", "pid", "net"})
      EXPECT_NE(NamespaceOf(pid, ns), NamespaceOf(helper, ns)) << who << " shares the helper's " << ns << " namespace";
    // its view of the file system, through its own root
    const fs::path seen = "/proc/" + std::to_string(pid) + "/root";
    EXPECT_FALSE(fs::exists(seen / fs::relative(root_ / "secret.txt", "/"))) << who << " sees the user's file";
    EXPECT_FALSE(fs::exists(seen / fs::relative(root_ / "data" / "UserConfig.xml", "/")))
        << who << " sees the program's settings";
    // what it may write of the real file system: the web data folder alone
    // (and the display's socket)
    std::ifstream mounts("/proc/" + std::to_string(pid) + "/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
      std::istringstream fields(line);
      std::string id, parent, device, source, point, options, word, type;
      fields >> id >> parent >> device >> source >> point >> options;
      while (fields >> word && word != "-") {
      }
      fields >> type;
      if (options.rfind("rw", 0) != 0 || type == "tmpfs" || type == "devtmpfs" || type == "proc" || type == "devpts")
        continue;
      if (point.rfind("/tmp/.X11-unix/", 0) == 0) continue;
      EXPECT_EQ(point.rfind((root_ / "data" / "web").string() + "/", 0), 0u) << who << " may write " << point;
    }
  }
}

}  // namespace
