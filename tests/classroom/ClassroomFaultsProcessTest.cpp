// A classroom through a network and a service that misbehave: one real
// `lumora` under a private Xvfb, in classroom 501 as student1, against the
// local service, whose classroom and image connections pass through
// tools/netproxy.py. The proxies black-hole, stall or close connections; the
// service's control port sends notices no good server sends, and
// upload_page.py puts up a page as another client would. The program is
// started once for all the cases of the suite: each leaves it in the
// classroom, as it found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <vector>

#include "ClassroomProgramTest.h"

namespace {

constexpr const char* kPage1 = "8a8ddd23b9dd03f13a46a57e2b6e4114.png";  // the demo lesson's first slide

// What the cases share: the service, the proxies and the program in the
// classroom.
struct FaultsShared : SharedClassroom {
  int controlPort = 0, imageProxy = 0;
};

class ClassroomFaults : public SharedClassroomTest<FaultsShared> {
 protected:
  static void SetUpTestSuite() {
    s_ = new FaultsShared;
    if (!ToolsAndPictureToolsThere() || !StartServiceAndProxy({"--image-proxy"})) return;
    FaultsShared& s = *s_;
    const std::string log = ReadFile(s.folder / "devserver.log");
    s.controlPort = PortOf(log, "control");
    s.imageProxy = PortOf(log, "commands");
    if (!s.imageProxy) {
      s.failure = "the service's image proxy did not start: " + log + ReadFile(s.folder / "devserver.err");
      return;
    }
    StartProgram(platform::utf16_to_utf8(
                     BuildShareUrl(501, {{"127.0.0.1", s.proxy->listen, 1}}, CSoftConfig::kDefaultStartParamKey)),
                 {SanitizerOptions()});
    // typed once, when the login window has the keyboard
    Window login = 0;
    if (!WaitFor([&] { return (login = LoginWindow()) != 0; }, 40)) {
      s.failure = "no login window: " + Errors();
      return;
    }
    Xdotool("windowfocus " + std::to_string(login));
    if (!s.x.AwaitKeyboard(login)) {
      s.failure = "the login window never had the keyboard: " + s.x.KeyboardOwner() + Errors();
      return;
    }
    TypeLogin(login, "student1", "pass2001");
    if (!Says("in classroom 501 as user 2001", 60) || !Says("download ok file:" + std::string(kPage1), 60))
      s.failure = "not in the classroom with its first page: " + Errors() + Log();
  }
  // In the sanitizer build, memory given back is not kept aside for the
  // checks, and allocation stacks are not recorded: what the program holds
  // shows in its RSS, not what it held a while ago.
  static std::string SanitizerOptions() {
    const char* given = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (given && *given ? std::string(given) + ":" : std::string()) +
           "quarantine_size_mb=0:malloc_context_size=0:allocator_release_to_os_interval_ms=0";
  }
  static std::string Log() { return ReadFile(s_->folder / "log.log"); }
  // In the log or on standard error.
  static bool Says(const std::string& text, double seconds = 30) {
    return WaitFor([&] { return (Log() + Errors()).find(text) != std::string::npos; }, seconds);
  }
  // Return, once, on the program's box (a window narrower than 600) when
  // the box has the keyboard; false when no box came or it never had it.
  static bool AnswerBox() {
    Window box = 0;
    if (!WaitFor(
            [&] {
              for (Window w : s_->x.FindAll("Lumora"))
                if (s_->x.Width(w) < 600) box = w;
              return box != 0;
            },
            20))
      return false;
    Xdotool("windowfocus " + std::to_string(box));
    if (!s_->x.AwaitKeyboard(box)) return false;
    Xdotool("key Return");
    return true;
  }
  static Window LoginWindow() {
    for (Window w : s_->x.FindAll("Lumora"))
      if (s_->x.Width(w) == 380) return w;
    return 0;
  }
  // The program's widest window: its classroom.
  static Window Classroom() {
    Window widest = 0;
    int width = 0;
    for (Window w : s_->x.Children(DefaultRootWindow(s_->x.get()))) {
      XWindowAttributes wa;
      if (XGetWindowAttributes(s_->x.get(), w, &wa) && wa.map_state == IsViewable && wa.width > width) {
        widest = w;
        width = wa.width;
      }
    }
    return width >= 1000 ? widest : 0;
  }
  // Answers "网络异常断开，是否重连？" and waits until the user is in the
  // classroom again, with its page shown.
  static bool Reconnect() {
    const int entries = Occurrences(Log(), "in classroom 501 as user 2001");
    const int pages = Occurrences(Log(), "download ok file:" + std::string(kPage1));
    if (!AnswerBox()) return false;
    WaitFor([&] { return Occurrences(Log(), "in classroom 501 as user 2001") > entries; }, 30);
    return WaitFor([&] { return Occurrences(Log(), "download ok file:" + std::string(kPage1)) > pages; }, 20);
  }
  // The resident pages of the program's heap of small objects, from its
  // smaps: the sanitizer allocator's region, or without the sanitizer the
  // main thread's heap. Thread stacks and large picture buffers come and go
  // around it and would blur a slope of a few hundred KiB.
  static long HeapRssKiB() {
    std::ifstream smaps("/proc/" + std::to_string(s_->program->Pid()) + "/smaps");
    long sanitizer = 0, main = 0;
    bool inSanitizer = false, inMain = false;
    for (std::string line; std::getline(smaps, line);) {
      unsigned long long start = 0, end = 0;
      if (std::sscanf(line.c_str(), "%llx-%llx ", &start, &end) == 2) {  // a mapping's first line
        inSanitizer = start >= 0x600000000000ULL && end <= 0x640000000000ULL;
        inMain = line.size() > 6 && line.compare(line.size() - 6, 6, "[heap]") == 0;
      } else if (line.rfind("Rss:", 0) == 0) {
        const long kib = std::atol(line.c_str() + 4);
        sanitizer += inSanitizer ? kib : 0;
        main += inMain ? kib : 0;
      }
    }
    return sanitizer > 0 ? sanitizer : main;
  }
  // Lets a proxy forward everything again when a case ends, also early.
  struct Restore {
    explicit Restore(int proxy) : proxy(proxy) {}
    ~Restore() { Control(proxy, "pass"); }
    int proxy;
  };
  // Sends a notice to the program through the service.
  static std::string Notice(int id, const std::string& json) {
    return Control(s_->controlPort, "send 2001 " + std::to_string(id) + " " + json);
  }
  // Returns once the program has handled every notice sent before: a chat
  // line sent after them is shown.
  static bool Sync() {
    const int before = Occurrences(Log(), "chat line from user 2001 to 0 shown");
    Notice(217, R"({"classroom_id": 501, "from_user_id": 2001, "to_user_id": 0, "chat_text": "."})");
    return WaitFor([&] { return Occurrences(Log(), "chat line from user 2001 to 0 shown") > before; }, 30);
  }
  // How many pixels of the board differ from white (the board's top left,
  // below the toolbars of the 1024-wide classroom window).
  static long BoardPixelsNotWhite(const std::string& name) {
    const Window w = Classroom();
    if (!w) return -1;
    Xdotool("windowraise " + std::to_string(w));
    XSync(s_->x.get(), False);
    int ox = 0, oy = 0;
    s_->x.Origin(w, &ox, &oy);
    const fs::path png = s_->folder / (name + ".png");
    Shell("xwd -silent -root | convert xwd:- -crop 560x440+" + std::to_string(ox + 10) + "+" +
          std::to_string(oy + 108 + 32) + " +repage '" + png.string() + "'");
    return PixelsDiffering("'" + png.string() + "' -size 560x440 xc:white");
  }
  // A page picture put on the image server as another client would, shown by
  // a document the teacher adds; its name.
  static std::string PutUpPage(const fs::path& folder, int seed) {
    const fs::path picture = folder / ("page" + std::to_string(seed) + ".png");
    // noise does not compress: some 60 KB, many packets of the image server
    Shell("convert -size 160x120 xc: -seed " + std::to_string(seed) + " +noise Random '" + picture.string() + "'");
    const int imagePort = PortOf(ReadFile(folder / "devserver.log"), "image_server image");
    const std::string uploaded =
        Shell("/usr/bin/python3 '" + std::string(LUMORA_SOURCE_DIR) + "/tests/classroom/upload_page.py' " +
              std::to_string(imagePort) + " '" + picture.string() + "'");
    std::smatch m;
    return std::regex_search(uploaded, m, std::regex(R"(([0-9a-f]{32}\.png) (-59|-20))")) ? m[1].str() : std::string();
  }

  // Shows a one-page document with the picture `name`, as the teacher adding it does.
  static void ShowDocument(int document, const std::string& name) {
    Notice(
        244,
        R"({"classroom_id": 501, "from_user_id": 1001, "document_id": )" + std::to_string(document) +
            R"(, "document_file_path": "d.png", "page_count": 1, "current_page_id": 1, "current_page_image_file": ")" +
            name + R"(", "next_page_image_file": ""})");
  }
};

// A leave notice that names the user who is still in the classroom leaves
// the participant list as it is.
TEST_F(ClassroomFaults, ALeaveNoticeNamingTheUserKeepsTheParticipantList) {
  const std::string before = Log();
  Notice(205, R"({"classroom_id": 501, "from_user_id": 2001})");
  // twice: the lists are redrawn by a message the notice posts
  ASSERT_TRUE(Sync() && Sync()) << Log();
  const std::string after = Log().substr(before.size());
  EXPECT_EQ(after.find("participant tab: 用户(0)"), std::string::npos) << after;
}

// Page numbers outside the document's 1..12 are not followed: the page box
// keeps its page and the service is asked for none of them, neither the
// page nor its drawings (each refusal would open a box over the class).
TEST_F(ClassroomFaults, PagesOutsideTheDocumentAreNotFollowed) {
  for (int page : {32767, -32768, 0, 13}) {
    Notice(253,
           R"({"classroom_id": 501, "from_user_id": 1001, "document_id": 1, "page_id": )" + std::to_string(page) + "}");
    Notice(250, R"({"classroom_id": 501, "from_user_id": 2001, "document_id": 1, "page": {"page_id": )" +
                    std::to_string(page) +
                    R"(, "draws_count": 3, "page_image_file": "", "next_page_image_file": ""}})");
  }
  ASSERT_TRUE(Sync()) << Log();
  // a page asked for would have reached the service by the time a chat line
  // sent after the notices is shown; give it the time of a round trip more
  Notice(217, R"({"classroom_id": 501, "from_user_id": 2001, "to_user_id": 0, "chat_text": "."})");
  ASSERT_TRUE(Sync());
  EXPECT_EQ(RoomLog().find("request 248 of user 2001"), std::string::npos) << RoomLog();
  EXPECT_EQ(RoomLog().find("request 260 of user 2001"), std::string::npos) << RoomLog();
  EXPECT_EQ(Errors().find("文档页不存在"), std::string::npos) << Errors();
  EXPECT_GT(BoardPixelsNotWhite("outside-pages"), 1000) << "the slide is gone from the board" << Shot("outside-pages");
}

// A page image whose transfer stops midway (3000 bytes through, then the
// connection carries nothing) is asked for again on a new connection and
// shown.
TEST_F(ClassroomFaults, APageImageThatStallsMidwayIsFetchedOnANewConnection) {
  const std::string doc = DocumentOf(Control(s_->controlPort, "state 501"), 1);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(doc, m, std::regex(R"("2": \{"image": "([0-9a-f]{32}\.png)\")"))) << doc;
  const std::string page2 = m[1];
  // fetched ahead with the first page; taken away again
  ASSERT_TRUE(WaitFor([&] { return fs::exists(s_->folder / "image" / page2); }, 30));
  fs::remove(s_->folder / "image" / page2);
  // The page on screen may go on a connection of its own: the next one made
  // stalls too, whichever the page takes first.
  Control(s_->imageProxy, "stall 3000");
  Control(s_->imageProxy, "stall-next 3000");
  const Restore restore(s_->imageProxy);
  Notice(253, R"({"classroom_id": 501, "from_user_id": 1001, "document_id": 1, "page_id": 2})");
  // a stall is noticed in seconds; a minute would be the time-out of a
  // request nothing has come for
  EXPECT_TRUE(Says("download ok file:" + page2 + ",key:1_2", 35)) << Log();
  EXPECT_TRUE(Says("download of " + page2 + " stalled: asking again on a new connection", 0)) << Log();
  EXPECT_TRUE(WaitFor([] { return BoardPixelsNotWhite("stalled-page") > 1000; }, 10))
      << "the second slide is not on the board" << Shot("stalled-page");
}

// A page image that trickles (3000 bytes, then a byte every five seconds,
// each in time to keep the stall time-out away) is given up for a new
// connection once it stays below the least rate a page may come at, and is
// shown; it would have held the image connection for hours.
TEST_F(ClassroomFaults, APageImageThatTricklesIsAskedForAgainOnANewConnection) {
  const std::string name = PutUpPage(s_->folder.Dir(), 41);
  ASSERT_FALSE(name.empty());
  const Restore restore(s_->imageProxy);
  const std::string proxy = Control(s_->imageProxy, "trickle 3000 5");
  ASSERT_NE(proxy.find("\"trickling\": 1"), std::string::npos) << "no image connection open to trickle: " << proxy;
  ShowDocument(41, name);
  EXPECT_TRUE(Says("download ok file:" + name, 40)) << Log() << Errors();
  EXPECT_TRUE(Says("download of " + name + " too slow", 0)) << Errors();
  EXPECT_TRUE(WaitFor([] { return BoardPixelsNotWhite("trickled-page") > 1000; }, 10))
      << "the page is not on the board";
  Shot("trickled-page");
  Notice(247, R"({"classroom_id": 501, "from_user_id": 1001, "document_id": 41, "current_document_id": 1})");
  ASSERT_TRUE(Sync()) << Log();
}

// The page on screen goes ahead of one no longer shown: the teacher shows a
// page whose image trickles, then another page; the second is fetched at
// once on a connection of its own, before the first could be given up as
// too slow, and the first comes after it.
TEST_F(ClassroomFaults, ThePageOnScreenGoesAheadOfATricklingOneNoLongerShown) {
  const std::string slow = PutUpPage(s_->folder.Dir(), 42), shown = PutUpPage(s_->folder.Dir(), 43);
  ASSERT_FALSE(slow.empty() || shown.empty());
  const Restore restore(s_->imageProxy);
  const std::string proxy = Control(s_->imageProxy, "trickle 3000 5");
  ASSERT_NE(proxy.find("\"trickling\": 1"), std::string::npos) << "no image connection open to trickle: " << proxy;
  const size_t mark = (Log() + Errors()).size();
  ShowDocument(42, slow);
  ASSERT_TRUE(Says("download file filename=" + slow, 20)) << Log();
  WaitFor([] { return false; }, 2);  // its first bytes come, then one every five seconds
  ShowDocument(43, shown);
  ASSERT_TRUE(Says("download ok file:" + shown, 40)) << Log() << Errors();
  const std::string said = Log() + Errors();
  EXPECT_TRUE(Says("download of " + slow + " set aside: " + shown + " is wanted first", 0)) << Errors();
  EXPECT_EQ(said.find("download of " + slow + " too slow", mark), std::string::npos)
      << "the page shown waited for the one before it to be given up";
  EXPECT_TRUE(WaitFor([] { return BoardPixelsNotWhite("page-shown-first") > 1000; }, 10))
      << "the page is not on the board";
  Shot("page-shown-first");
  // the one set aside follows on the new connection
  EXPECT_TRUE(Says("download ok file:" + slow, 30)) << Log() << Errors();
  for (int document : {43, 42})
    Notice(247, R"({"classroom_id": 501, "from_user_id": 1001, "document_id": )" + std::to_string(document) +
                    R"(, "current_document_id": 1})");
  ASSERT_TRUE(Sync()) << Log();
}

// A page another client put up from a phone photo of 6000 x 4000 pixels,
// larger than a page may be, is shown scaled down to fit, and a drawing the
// teacher made on the photo lands on the point it was made at: a line
// through the middle of the photo's red square runs through the middle of
// the square shown. The user's board had stayed empty.
TEST_F(ClassroomFaults, APhotoPageFromAnotherClientIsShownScaledWithItsDrawingInPlace) {
  const fs::path photo = s_->folder / "photo.jpg";
  Shell("convert -size 6000x4000 xc:'#e0e0e0' -fill '#c02020' -draw 'rectangle 3500,2100 3699,2299' -quality 85 '" +
        photo.string() + "'");
  ASSERT_EQ(Shell("identify -format %wx%h '" + photo.string() + "'"), "6000x4000");
  const int imagePort = PortOf(ReadFile(s_->folder / "devserver.log"), "image_server image");
  const std::string uploaded =
      Shell("/usr/bin/python3 '" + std::string(LUMORA_SOURCE_DIR) + "/tests/classroom/upload_page.py' " +
            std::to_string(imagePort) + " '" + photo.string() + "'");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(uploaded, m, std::regex(R"(([0-9a-f]{32}\.jpg) (-59|-20))"))) << uploaded;
  const std::string name = m[1];
  Notice(244, R"({"classroom_id": 501, "from_user_id": 1001, "document_id": 31, "document_file_path": "photo.jpg",)"
              R"( "page_count": 1, "current_page_id": 1, "current_page_image_file": ")" +
                  name + R"(", "next_page_image_file": ""})");
  ASSERT_TRUE(Says("download ok file:" + name, 30)) << Log();
  Notice(265, R"({"classroom_id": 501, "from_user_id": 1001, "document_id": 31, "page_id": 1, "page_draw": )"
              R"({"draw_type": 100, "line_width": 40, "color_value": 65280, "start_pos_x": 3400, "start_pos_y": 2200,)"
              R"( "end_pos_x": 3800, "end_pos_y": 2200, "transparency": 0}})");
  Notice(259, R"({"classroom_id": 501, "from_user_id": 1001, "document_id": 31, "page_id": 1, "scroll_pos_x": 3300,)"
              R"( "scroll_pos_y": 2000})");
  ASSERT_TRUE(Sync()) << Log();
  EXPECT_TRUE(Says("of 6000 x 4000 is larger than a page may be; shown at 4500 x 3000", 0)) << Log();
  // the board's shot; where the square and the line are in it, from their colours
  ASSERT_GT(BoardPixelsNotWhite("photo-page"), 1000) << "the photo is not on the board";
  const std::string shot = (s_->folder / "photo-page.png").string();
  auto box = [&](const char* colour) {
    int w = 0, h = 0, x = 0, y = 0;
    const std::string out = Shell("convert '" + shot + "' -fuzz 12% -fill black +opaque '" + colour +
                                  "' -fill white -opaque '" + colour + "' -trim -format '%w %h %X %Y' info:");
    std::sscanf(out.c_str(), "%d %d %d %d", &w, &h, &x, &y);
    return std::array<int, 4>{w, h, x, y};
  };
  const auto square = box("#c02020"), line = box("#00ff00");
  // 200 points a side at three quarters; the line 400 long with its round
  // ends (half its 30 shown pixels each) and 30 wide
  EXPECT_NEAR(square[0], 150, 3) << uploaded;
  EXPECT_NEAR(square[1], 150, 3);
  EXPECT_NEAR(line[0], 330, 4);
  EXPECT_NEAR(line[1], 30, 3);
  EXPECT_NEAR(line[2] + line[0] / 2, square[2] + square[0] / 2, 3) << "the line is not across the square's middle";
  EXPECT_NEAR(line[3] + line[1] / 2, square[3] + square[1] / 2, 3) << "the line is not across the square's middle";
  // the slide again, as the case found it
  Notice(247, R"({"classroom_id": 501, "from_user_id": 1001, "document_id": 31, "current_document_id": 1})");
  ASSERT_TRUE(Sync()) << Log();
  EXPECT_TRUE(WaitFor([] { return BoardPixelsNotWhite("slide-again") > 1000; }, 20));
}

// The shown document removed: the board shows the empty whiteboard, not
// the last slide.
TEST_F(ClassroomFaults, TheShownDocumentRemovedLeavesTheWhiteboard) {
  ASSERT_GT(BoardPixelsNotWhite("before-removal"), 1000) << "no slide on the board to begin with";
  Notice(247, R"({"classroom_id": 501, "from_user_id": 1001, "document_id": 1, "current_document_id": 0})");
  ASSERT_TRUE(Sync()) << Log();
  EXPECT_TRUE(WaitFor([] { return BoardPixelsNotWhite("after-removal") == 0; }, 20))
      << BoardPixelsNotWhite("after-removal") << " pixels of the board are not white";
}

// The classroom connection goes silent without closing: after three
// keep-alives without an answer the meter shows no bars and the user is
// asked whether to reconnect, as for a closed connection; once the network
// is back the answer brings the user into the classroom again.
TEST_F(ClassroomFaults, ASilentConnectionIsTakenAsLostAndTheUserGetsBackIn) {
  const size_t mark = Log().size();
  const int boxes = Occurrences(Errors(), "网络异常断开，是否重连？");
  Control(s_->proxy->control, "blackhole");
  const Restore restore(s_->proxy->control);
  // three intervals of a second and the time to notice: an unanswered
  // connection is otherwise kept for a quarter of an hour
  ASSERT_TRUE(WaitFor([&] { return Occurrences(Errors(), "网络异常断开，是否重连？") > boxes; }, 20))
      << Log().substr(mark);
  const std::string during = Log().substr(mark);
  const size_t meter = during.find("network state: 0 of 4"), lost = during.find("the classroom connection was lost");
  EXPECT_NE(meter, std::string::npos) << during;
  EXPECT_LT(meter, lost) << during;
  Control(s_->proxy->control, "pass");
  EXPECT_TRUE(Reconnect()) << Errors();
}

// "重连" while the network is still down: the entry cannot get through and,
// after the 30 s it is given, the user is told so and offered the same
// classroom again (it used to end in the lobby without a word, where
// "进入教室" asks for a link). Once the network is back, the offer brings
// the user in.
TEST_F(ClassroomFaults, AReconnectWhileTheNetworkIsDownSaysSoAndOffersTheClassroomAgain) {
  const int boxes = Occurrences(Errors(), "网络异常断开，是否重连？");
  const int failed = Occurrences(Log(), "message box: 进入教室失败");
  const int entries = Occurrences(Log(), "in classroom 501 as user 2001");
  Control(s_->proxy->control, "blackhole");
  const Restore restore(s_->proxy->control);
  ASSERT_TRUE(WaitFor([&] { return Occurrences(Errors(), "网络异常断开，是否重连？") > boxes; }, 20)) << Log();
  // "重连" (OK) with the network still down
  ASSERT_TRUE(AnswerBox()) << s_->x.KeyboardOwner() << Shot("no-box-to-answer");
  ASSERT_NE(s_->x.WaitWindow("等待进入教室", 15), 0u) << "the reconnection did not start" << Shot("no-reconnection");
  ASSERT_TRUE(WaitFor([&] { return Occurrences(Log(), "message box: 进入教室失败") > failed; }, 50))
      << Log().substr(Log().size() > 4000 ? Log().size() - 4000 : 0);
  EXPECT_TRUE(Says("message box: 进入教室失败：教室服务器在30秒内没有应答。\r\n是否重试？", 0)) << Log();
  WaitFor([] { return false; }, 1);  // the box painted
  Shot("entry-failed-offered-again");
  EXPECT_EQ(Occurrences(Log(), "in classroom 501 as user 2001"), entries);
  // the network is back: the offer's OK enters the same classroom
  Control(s_->proxy->control, "pass");
  ASSERT_TRUE(AnswerBox()) << s_->x.KeyboardOwner() << Shot("no-offer-to-answer");
  WaitFor([&] { return Occurrences(Log(), "in classroom 501 as user 2001") > entries; }, 30);
  EXPECT_GT(Occurrences(Log(), "in classroom 501 as user 2001"), entries) << Errors();
  EXPECT_TRUE(WaitFor([] { return BoardPixelsNotWhite("back-after-retry") > 1000; }, 20)) << Shot("back-after-retry");
}

// Leaving the classroom gives back what entering it took: the program's
// heap levels off over repeated entries (each one the classroom connection
// closed under it and "重连" answered) instead of growing with each.
TEST_F(ClassroomFaults, RepeatedEntriesDoNotGrowTheHeap) {
  std::vector<long> heap;
  std::string readings;
  for (int entry = 0; entry < 8; ++entry) {
    const int boxes = Occurrences(Errors(), "网络异常断开，是否重连？");
    Control(s_->proxy->control, "close");
    ASSERT_TRUE(WaitFor([&] { return Occurrences(Errors(), "网络异常断开，是否重连？") > boxes; }, 20)) << Errors();
    ASSERT_TRUE(Reconnect()) << Errors();
    if (entry < 2) continue;  // what the first entries fill for good (caches, pools)
    heap.push_back(HeapRssKiB());
    readings += " " + std::to_string(heap.back());
  }
  // The median of the slopes between every two entries, which a passing peak
  // moves little. Each entry left 100-130 KiB behind in the sanitizer build
  // while the fault was there, 15-30 KiB without it.
  std::vector<double> slopes;
  for (size_t i = 0; i < heap.size(); ++i)
    for (size_t j = i + 1; j < heap.size(); ++j) slopes.push_back(double(heap[j] - heap[i]) / double(j - i));
  std::nth_element(slopes.begin(), slopes.begin() + slopes.size() / 2, slopes.end());
  EXPECT_LT(slopes[slopes.size() / 2], 75.0) << "KiB more each entry; heap RSS after each entry (KiB):" << readings;
}

}  // namespace
