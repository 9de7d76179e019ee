// The classroom window's document panel and the whiteboard's outgoing
// channel on the headless display with the product skin. What the window
// asks of the classroom server is read off a loopback socket standing in
// for it, so each case sees the exact requests sent, or that none was.
#include <arpa/inet.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/CIspManage.h"
#include "app/CUserInfo.h"
#include "app/MessageBox.h"
#include "classroom/CClassroomState.h"
#include "classroom/CDocumentsPanel.h"
#include "classroom/CDlgClassRoom.h"
#include "classroom/CLocalMediaSession.h"
#include "classroom/DocumentPanel.h"
#include "classroom/IBoardSend_Imp.h"
#include "classroom/RoomEvents.h"
#include "module/DocumentManager/CDocumentManager.h"
#include "module/DocumentManager/PageBoardView.h"
#include "module/DocumentManager/PageImage.h"
#include "module/SocketLayerNetWork/NetworkManager.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "media/CClientMediaManager.h"
#include "module/SocketLayerNetWork/RoomRequests.h"
#include "module/SocketLayerNetWork/SendRequest.h"
#include "platform/gfx/Image.h"
#include "platform/msg/MessageClock.h"
#include "platform/Text.h"
#include "platform/widgets/Dialogs.h"
#include "platform/gui/Window.h"
#include "program/CDlgWait.h"
#include "program/CMainDlg.h"
#include "app/skin/SkinGlobals.h"
#include "program/Program.h"
#include "protocol/SL_Rpc_Message.h"
#include "protocol/SL_Rpc_MessageHead.h"
#include "uiengine/controls/duCheckBox.h"
#include "uiengine/duDefs.h"
#include "uiengine/duExports.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindowManager.h"
#include "tests/classroom/TestVisit.h"
#include "tests/support/Loopback.h"
#include "tests/support/ProgramSkin.h"
#include "tests/support/FolderModes.h"
#include "tests/support/TempDir.h"
#include "protocol/message_catalogue.h"

using namespace lum::room_server;
using DocumentManager::CDocumentManager;

namespace {

std::string U8(const std::u16string& s) { return platform::utf16_to_utf8(s); }

// ---- rules without a window ---------------------------------------------------

TEST(DocumentTabs, NamesAreShortenedAfterSevenCharacters) {
  struct Case {
    std::u16string path;
    std::u16string tip;
    std::u16string label;
  };
  const Case cases[] = {
      {u"/home/t/abcdefgh.ppt", u"abcdefgh", u"abcd..."},
      {u"C:\\课件\\a.ppt", u"a", u"a"},
      // a backslash is a folder's end in a Windows path alone: here it is
      // part of the name
      {u"/home/t/周一\\第一讲上午.pdf", u"周一\\第一讲上午", u"周一\\第..."},
      {u"a\\b.pdf", u"a\\b", u"a\\b"},
      {u"\\\\server\\share\\b.ppt", u"b", u"b"},
      {u"d:/课件\\a.ppt", u"a", u"a"},
      {u"seven77.pdf", u"seven77", u"seven77"},       // 7: whole
      {u"/x/eight888.pdf", u"eight888", u"eigh..."},  // 8: cut
      {u"中文课件第一讲.pptx", u"中文课件第一讲", u"中文课件第一讲"},
      {u"中文课件第一讲上.pptx", u"中文课件第一讲上", u"中文课件..."},
      {u"/a.b/archive.tar.gz", u"archive.tar", u"arch..."},  // only the last extension goes
      {u"/a.b/noext", u"noext", u"noext"},
      {u"/x/.vimrc", u".vimrc", u".vimrc"},  // a leading point is no extension
      {u"/x/.profile", u".profile", u".pro..."},
      // characters, not UTF-16 units: a pair is never cut apart
      {u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600.pdf",
       u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600",
       u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"},
      {u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600.pdf",
       u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600",
       u"\U0001F600\U0001F600\U0001F600\U0001F600..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(U8(DocumentShownName(c.path)), U8(c.tip)) << U8(c.path);
    EXPECT_EQ(U8(DocumentTabLabel(c.path)), U8(c.label)) << U8(c.path);
  }
}

TEST(DocumentTabs, TabNamesCarryTheDocumentIdAndNothingElseDoes) {
  struct Case {
    std::u16string name;
    int32_t id;
  };
  const Case cases[] = {{u"文档_7", 7},  {u"文档_123456", 123456}, {u"文档_", 0},           {u"文档_7a", 0},
                        {u"文档_-3", 0}, {u"文档_99999999999", 0}, {kWhiteboardTabName, 0}, {u"x文档_7", 0}};
  for (const auto& c : cases) EXPECT_EQ(DocumentOfTab(c.name), c.id) << U8(c.name);
  EXPECT_EQ(DocumentTabName(42), u"文档_42");
  EXPECT_EQ(DocumentOfTab(DocumentTabName(2147483647)), 2147483647);
}

TEST(DocumentTransferState, EachReportHasItsLook) {
  struct Case {
    int direction;
    int state;
    const char16_t* style;
    const char16_t* text;
  };
  const Case cases[] = {
      {0, -1, u"dlgclassroom_docdownloadstate_down", u"准备"},
      {0, -2, u"dlgclassroom_docdownloadstate_down50", u"完成"},
      {0, 37, u"dlgclassroom_docdownloadstate_down", u"37%"},
      {0, 0, u"dlgclassroom_docdownloadstate_down", u"0%"},
      {1, -1, u"dlgclassroom_docdownloadstate_up", u"准备"},
      {1, -2, u"dlgclassroom_docdownloadstate_up50", u"完成"},
      {1, 100, u"dlgclassroom_docdownloadstate_up", u"100%"},
      // a transfer given up is not shown as done
      {0, -3, u"dlgclassroom_docdownloadstate_down50", u"失败"},
      {1, -3, u"dlgclassroom_docdownloadstate_up50", u"失败"},
  };
  for (const auto& c : cases) {
    const TransferStateLook look = TransferStateLookOf(c.direction, c.state);
    EXPECT_EQ(look.style, c.style) << c.direction << "/" << c.state;
    EXPECT_EQ(look.text, c.text) << c.direction << "/" << c.state;
  }
}

TEST(DocumentOpenFilter, SevenRowsInOrderEachWithItsPatterns) {
  const std::vector<platform::FileFilter> filters = OpenDocumentFilters();
  ASSERT_EQ(filters.size(), 7u);
  const char16_t* const descriptions[] = {u"All available files",
                                          u"Powerpoint file(*.ppt,*.pot,*.pptx,*.pps)",
                                          u"Word File(*.doc,*.docx)",
                                          u"Excel File(*.xls,*.xlsx)",
                                          u"PDF File(*.pdf)",
                                          u"Image files(*.bmp,*.gif,*.jpg)",
                                          u"Text files(*.txt,*.bat,*.ini,*.h,*.cpp)"};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(filters[i].name, descriptions[i]) << i;
  EXPECT_EQ(filters[0].patterns,
            (std::vector<std::u16string>{u"*.ppt", u"*.pptx", u"*.pot", u"*.pps", u"*.doc", u"*.docx", u"*.xls",
                                         u"*.xlsx", u"*.pdf", u"*.bmp", u"*.gif", u"*.jpg", u"*.txt", u"*.bat",
                                         u"*.ini", u"*.h", u"*.cpp"}));
  EXPECT_EQ(filters[4].patterns, std::vector<std::u16string>{u"*.pdf"});
  EXPECT_EQ(filters[6].patterns, (std::vector<std::u16string>{u"*.txt", u"*.bat", u"*.ini", u"*.h", u"*.cpp"}));
}

// ---- a stand-in for the classroom server -----------------------------------------

// Accepts the room client's connection and reads its requests frame by frame.
class RoomSink {
 public:
  RoomSink() {
    int port = 0;
    fd_ = test_support::ListenOnLoopback(&port);
    port_ = static_cast<uint16_t>(port);
  }
  ~RoomSink() {
    if (peer_ >= 0) close(peer_);
    close(fd_);
  }
  bool Connect() {
    if (peer_ >= 0) close(peer_);
    peer_ = -1;
    CNetworkManager::GetInstance()->Init();
    if (CNetworkManager::GetInstance()->GetRoomClient()->open("127.0.0.1", port_) != 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return false;
    peer_ = accept(fd_, nullptr, nullptr);
    return peer_ >= 0;
  }
  // The next whole frame (empty after 20 s without one).
  std::string Frame() {
    std::string size = Read(4);
    if (size.size() != 4) return {};
    uint32_t n = 0;
    std::memcpy(&n, size.data(), 4);
    n = ntohl(n);
    if (n < 4 || n > (1u << 20)) return {};
    return size + Read(n - 4);
  }
  static int IdOf(const std::string& frame) {
    SL_Rpc_MessageHead head{};
    if (!SL_Rpc_MessageHead::from_frame(frame.data(), static_cast<int>(frame.size()), &head)) return -1;
    return head.msg_id;
  }
  // The frames sent before a marker request goes out after them: exactly
  // what the window sent, nothing left for the next case.
  std::vector<std::string> Drain() {
    NetworkRoomRequests().SendHandupReq({});  // its ids do not matter
    std::vector<std::string> out;
    for (;;) {
      std::string f = Frame();
      if (f.empty() || IdOf(f) == lum::MsgHandupReq::kMsgId) return out;
      // the keep-alive goes out on its own clock, whatever was clicked
      if (IdOf(f) != lum::MsgKeepAliveReq::kMsgId) out.push_back(std::move(f));
    }
  }
  template <class M>
  static std::optional<typename M::body_type> Parse(const std::string& frame) {
    M m;
    if (IdOf(frame) != M::kMsgId || !m.parse(frame.data(), static_cast<int>(frame.size()))) return std::nullopt;
    return m.body;
  }

 private:
  std::string Read(size_t n) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
      pollfd p{peer_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t k = recv(peer_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (k <= 0) break;
      out.append(buf, static_cast<size_t>(k));
    }
    return out;
  }
  int fd_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
};

// A three-page PDF drawn with Cairo.
void MakePdf(const std::string& path, int pages) {
  cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), 400, 300);
  cairo_t* cr = cairo_create(pdf);
  for (int i = 0; i < pages; ++i) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.18, 0.5, 0.82);
    cairo_rectangle(cr, 20 + 30 * i, 20, 60, 40);
    cairo_fill(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  cairo_surface_destroy(pdf);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// A document's wait that writes down what it is told. The conversion itself
// goes no further once it shows: only the reports a test makes reach it.
class RecordedWait final : public IDocumentWait {
 public:
  RecordedWait(std::vector<std::u16string>& progress, std::vector<std::u16string>& failures,
               std::function<void(bool)>& ended)
      : progress_(progress), failures_(failures), ended_(ended) {}
  bool Show(HWND, std::function<void(bool)> ended) override {
    CDocumentManager::GetInstance().StopConvertThread();
    ended_ = std::move(ended);
    return true;
  }
  void ShowProgress(const std::u16string& text) override { progress_.push_back(text); }
  void Done() override {}
  void Fail(const std::u16string& text) override { failures_.push_back(text); }

 private:
  std::vector<std::u16string>& progress_;
  std::vector<std::u16string>& failures_;
  std::function<void(bool)>& ended_;
};

class DocumentPanel : public test_support::ProgramSkinTest {
 protected:
  static void SetUpTestSuite() {
    StartWithProgramSkin();
    // the conversion waits in the shell's wait dialog, as in the program
    RegisterShellDialogs();
  }
  void SetUp() override {
    folder_ = dir_.str();
    CIspManage::GetInstance()->SetFilePath(folder_ + "/UserConfig.xml");
    CIspManage::GetInstance()->SetCurIsp(1);
    SetMessageBoxHandler([this](const void*, const std::u16string& text, const std::u16string&, unsigned) {
      texts_.push_back(text);
      return answer_;
    });
    visit_ = &main_.BindVisit(MakeVisit(501, 1001, kRoleTeacher));
    EnterState();
    ASSERT_NE(main_.Create(nullptr), nullptr);
    Store().Init(platform::utf8_to_utf16(folder_ + "/image/"), platform::utf8_to_utf16(folder_ + "/document/"), 1001);
  }
  void TearDown() override {
    platform::SetFileDialogProgram("");
    if (Room().Exists()) DestroyWindow(Room().m_hWnd);
    if (main_.m_hWnd) DestroyWindow(main_.m_hWnd);
    Store().Reset();
    SetMessageBoxHandler(nullptr);
    std::filesystem::remove_all(folder_);
  }
  // The classroom as entered (leaving the window empties it).
  void EnterState(int32_t holder = 1001, int32_t optype = kBoardFullControl) {
    visit_->Room().Reset();
    auto& s = visit_->Room();
    s.classroom_id = 501;
    s.teacher_id = 1001;
    s.white_board_ower_id = holder;
    s.white_board_optype = optype;
    s.view_type = 20;
    s.plan_start_time = 2000000000;
  }
  static CDocumentManager& Store() { return CDocumentManager::GetInstance(); }
  CDlgClassRoom& Room() { return main_.Classroom(); }
  duPlugin* Control(const char16_t* name) { return GetSkinPlugin(Room().m_hWnd, name); }
  void Click(const char16_t* name) {
    duEventInfo e;
    e.code = 1;
    SendMessageW(Room().m_hWnd, WM_SKIN_NOTIFY, reinterpret_cast<WPARAM>(Control(name)), reinterpret_cast<LPARAM>(&e));
  }
  bool Checked(const char16_t* name) {
    auto* box = dynamic_cast<duCheckBox*>(Control(name));
    return box && box->checked();
  }
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Serves the loop until what a click started has ended: the chooser's
  // answer taken up, the conversion and its wait over, the boxes answered.
  void Settle() {
    Pump();
    while (Room().Exists() && (Room().Documents().PendingDocument() != 0 || Room().Boxes().OpenCount() != 0)) {
      WaitMessage();
      Pump();
    }
  }
  // Document `id` of `pages` pages, held here, turned to `page`.
  void HoldDocument(int32_t id, int32_t page, int32_t owner = 1001, int pages = 3) {
    Store().AddDocument(owner, id, pages, page, u"/home/t/lesson.pdf");
    for (int p = 1; p <= pages; ++p)
      Store().SetDocumentPage(id, p, 0, 0, -1, -1, 0, "img" + std::to_string(p) + ".gif", 0);
    Store().SetCurrentDocument(id);
  }
  // A picture of one colour in the image folder, under the content name
  // `name`.
  void SolidPicture(const std::string& name, int width, int height, uint32_t argb) {
    std::filesystem::create_directories(folder_ + "/image");
    platform::Image picture;
    picture.Create(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) picture.Row(y)[x] = argb;
    ASSERT_EQ(picture.Save(folder_ + "/image/" + name), 0) << picture.Error();
  }
  // A stand-in for zenity that answers `path` and notes that it ran.
  std::string FakeChooser(const std::string& path) {
    const std::string script = folder_ + "/zenity";
    std::ofstream s(script);
    s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << folder_ << "/chooser-args'\n";
    s << "printf '%s\\n' '" << path << "'\n";
    s.close();
    chmod(script.c_str(), 0755);
    platform::SetFileDialogProgram(script);
    return folder_ + "/chooser-args";
  }

  TempDir dir_{"lumora-docpanel"};
  std::string folder_;
  std::vector<std::u16string> texts_;
  int answer_ = kIdOk;
  CMainDlg main_;
  CRoomSession* visit_ = nullptr;
};

TEST_F(DocumentPanel, PagesTurnOnlyForTheFullControlHolderAndOnlyToPagesHeld) {
  RoomSink sink;
  ASSERT_TRUE(sink.Connect());
  struct Case {
    const char* what;
    int32_t holder;
    int32_t optype;
    int32_t page;  // current page before
    const char16_t* button;
    int16_t target;  // 0: nothing sent
  };
  const Case cases[] = {
      {"next", 1001, kBoardFullControl, 1, u"dlgclassroom_button_tools13", 2},
      {"previous", 1001, kBoardFullControl, 2, u"dlgclassroom_button_tools12", 1},
      {"previous on the first", 1001, kBoardFullControl, 1, u"dlgclassroom_button_tools12", 0},
      {"next on the last", 1001, kBoardFullControl, 3, u"dlgclassroom_button_tools13", 0},
      {"pen only, next", 1001, kBoardPenOnly, 1, u"dlgclassroom_button_tools13", 0},
      {"pen only, previous", 1001, kBoardPenOnly, 2, u"dlgclassroom_button_tools12", 0},
      {"someone else holds it", 2001, kBoardFullControl, 1, u"dlgclassroom_button_tools13", 0},
  };
  for (const auto& c : cases) {
    EnterState(c.holder, c.optype);
    ASSERT_NE(Room().Create(nullptr), nullptr);
    HoldDocument(5, c.page);
    sink.Drain();  // what the set-up asked
    Click(c.button);
    const auto sent = sink.Drain();
    if (c.target == 0) {
      EXPECT_TRUE(sent.empty()) << c.what << ": " << sent.size() << " requests";
    } else {
      ASSERT_EQ(sent.size(), 1u) << c.what;
      const auto change = RoomSink::Parse<lum::MsgChangeDocumentPageReq>(sent[0]);
      ASSERT_TRUE(change) << c.what;
      EXPECT_EQ(change->classroom_id, 501);
      EXPECT_EQ(change->from_user_id, 1001);
      EXPECT_EQ(change->document_id, 5);
      EXPECT_EQ(change->page_id, c.target) << c.what;
      EXPECT_EQ(change->page_image_file, "img" + std::to_string(c.target) + ".gif");
      const std::string next = c.target < 3 ? "img" + std::to_string(c.target + 1) + ".gif" : "";
      EXPECT_EQ(change->next_image_file, next) << c.what;
    }
    DestroyWindow(Room().m_hWnd);  // the store and the connection go with the window
    ASSERT_TRUE(sink.Connect());
  }
}

// 保存 writes the board as a JPEG where the user chose; where it cannot, the
// user is told why and where, and a picture saved there before is kept.
TEST_F(DocumentPanel, ASaveThatCannotBeWrittenIsToldAndKeepsTheEarlierFile) {
  ASSERT_NE(Room().Create(nullptr), nullptr);
  ASSERT_NE(Room().Documents().Board(), nullptr);
  const std::string writable = folder_ + "/pictures", locked = folder_ + "/locked";
  std::filesystem::create_directories(writable);
  std::filesystem::create_directories(locked);
  for (const char* name : {"/board.jpg", "/mine.jpg"}) {
    std::ofstream earlier(locked + name);
    earlier << "the picture saved last week";
  }
  {
    std::ofstream earlier(writable + "/kept.jpg");
    earlier << "the picture saved last week";
  }
  ASSERT_EQ(chmod((writable + "/kept.jpg").c_str(), 0444), 0);
  ASSERT_EQ(chmod((locked + "/board.jpg").c_str(), 0444), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  struct Case {
    const char* what;
    std::string path;
    std::vector<const char16_t*> told;  // nothing: saved
  };
  const Case cases[] = {
      {"a writable folder", writable + "/board.jpg", {}},
      {"a file there that may not be written", writable + "/kept.jpg", {u"页面没有保存", u"权限"}},
      {"a folder and file that may not be written",
       locked + "/board.jpg",
       {u"页面没有保存", u"权限", u"请换一个文件夹"}},
      {"a new file there", locked + "/new.jpg", {u"页面没有保存", u"权限"}},
      {"a file there that may be written", locked + "/mine.jpg", {}},
      {"a folder that is gone", folder_ + "/gone/board.jpg", {u"页面没有保存", u"不存在"}},
      // the system's folder says "no such file" of any new name: it is
      // there, and takes none
      {"a folder that takes no file", "/proc/board.jpg", {u"页面没有保存", u"不能新建文件"}},
  };
  FolderModesHold modes;
  ASSERT_TRUE(modes.Held()) << "the capabilities of this thread cannot be dropped";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    texts_.clear();
    Room().Documents().Board()->chooseSavePath = [&] { return platform::utf8_to_utf16(c.path); };
    Click(u"dlgclassroom_button_tools3");
    Settle();
    if (c.told.empty()) {
      EXPECT_TRUE(texts_.empty());
      EXPECT_EQ(Shell("identify -format '%m' '" + c.path + "' 2>/dev/null"), "JPEG");
      continue;
    }
    ASSERT_EQ(texts_.size(), 1u);
    for (const char16_t* told : c.told) EXPECT_NE(texts_[0].find(told), std::u16string::npos) << U8(texts_[0]);
    EXPECT_NE(texts_[0].find(platform::utf8_to_utf16(c.path)), std::u16string::npos) << U8(texts_[0]);
    if (c.path.rfind("/proc/", 0) == 0) {
      EXPECT_EQ(texts_[0].find(u"不存在"), std::u16string::npos) << U8(texts_[0]);
    }
  }
  EXPECT_EQ(ReadText(locked + "/board.jpg"), "the picture saved last week");
  EXPECT_EQ(ReadText(writable + "/kept.jpg"), "the picture saved last week");
  EXPECT_FALSE(std::filesystem::exists(locked + "/new.jpg"));
  // nothing half-written is left beside the files
  for (const std::string& folder : {writable, locked})
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_EQ(entry.path().filename().string().find(".lumora"), std::string::npos) << entry.path();
  chmod(locked.c_str(), 0755);
}

// 打印 into a PDF file where it cannot be written tells the user why and
// where, as a save does; the file printed there before is kept.
TEST_F(DocumentPanel, APrintIntoAFileThatCannotBeWrittenIsTold) {
  ASSERT_NE(Room().Create(nullptr), nullptr);
  ASSERT_NE(Room().Documents().Board(), nullptr);
  const std::string locked = folder_ + "/locked";
  std::filesystem::create_directories(locked);
  {
    std::ofstream earlier(locked + "/page.pdf");
    earlier << "the page printed last week";
  }
  ASSERT_EQ(chmod((locked + "/page.pdf").c_str(), 0444), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  FolderModesHold modes;
  ASSERT_TRUE(modes.Held()) << "the capabilities of this thread cannot be dropped";
  for (const std::string& path : {locked + "/page.pdf", locked + "/new.pdf"}) {
    SCOPED_TRACE(path);
    texts_.clear();
    Room().Documents().Board()->choosePrint = [&] {
      PageBoardView::CDocumentPageBoardView::PrintChoice choice;
      choice.cancelled = false;
      choice.pdfPath = platform::utf8_to_utf16(path);
      return choice;
    };
    Click(u"dlgclassroom_button_tools4");
    ASSERT_EQ(texts_.size(), 1u);
    for (const char16_t* told : {u"页面没有打印成 PDF 文件", u"权限", u"请换一个文件夹再打印"})
      EXPECT_NE(texts_[0].find(told), std::u16string::npos) << U8(texts_[0]);
    EXPECT_NE(texts_[0].find(platform::utf8_to_utf16(path)), std::u16string::npos) << U8(texts_[0]);
  }
  EXPECT_EQ(ReadText(locked + "/page.pdf"), "the page printed last week");
  EXPECT_FALSE(std::filesystem::exists(locked + "/new.pdf"));
  chmod(locked.c_str(), 0755);
}

// The teacher clicks 下一页 faster than the service tells the turns back:
// each click turns one page on from the last one asked, so five clicks are
// five pages, whenever the answers come. A turn nobody here asked for (the
// service's own, or a turn the service never answered) is where the next
// click starts from.
TEST_F(DocumentPanel, QuickClicksEachTurnOnePage) {
  RoomSink sink;
  ASSERT_TRUE(sink.Connect());
  ASSERT_NE(Room().Create(nullptr), nullptr);
  HoldDocument(5, 1, 1001, 33);
  sink.Drain();
  auto turns = [&] {
    std::vector<int> pages;
    for (const std::string& frame : sink.Drain())
      if (const auto change = RoomSink::Parse<lum::MsgChangeDocumentPageReq>(frame)) pages.push_back(change->page_id);
    return pages;
  };
  // Clicks of the mouse 150 ms apart, through the skin engine: every second
  // press is a double click.
  platform::MessageClock::UseManual(1000000);
  ShowWindow(Room().m_hWnd, SW_SHOW);
  SetWindowPos(Room().m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  Pump();
  auto click = [&](const char16_t* button, int times) {
    RECT r{};
    Control(button)->GetRect(&r);
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(Room().m_hWnd, &at);
    for (int i = 0; i < times; ++i) {
      platform::MessageClock::Advance(i == 0 ? 1000 : 150);
      platform::InjectMouseMove(at.x, at.y);
      platform::InjectMouseButton(0, true);
      platform::InjectMouseButton(0, false);
      Pump();
    }
  };
  // the service's notices, as the main window hands them to the store
  auto told = [&](int page) {
    Store().ChangeDocumentPage(5, page);
    Pump();
  };
  const char16_t* next = u"dlgclassroom_button_tools13";
  const char16_t* previous = u"dlgclassroom_button_tools12";
  click(next, 5);
  EXPECT_EQ(turns(), (std::vector<int>{2, 3, 4, 5, 6}));
  // two answers came; two more clicks go on from the last asked
  told(2);
  told(3);
  click(next, 2);
  EXPECT_EQ(turns(), (std::vector<int>{7, 8}));
  for (int page : {4, 5, 6, 7, 8}) told(page);
  click(previous, 3);
  EXPECT_EQ(turns(), (std::vector<int>{7, 6, 5}));
  // the service turned the class elsewhere (another turn, or ours refused)
  told(20);
  click(next, 1);
  EXPECT_EQ(turns(), (std::vector<int>{21}));
  told(21);
  // clicks past the last page stop there
  click(next, 14);
  std::vector<int> toTheEnd;
  for (int page = 22; page <= 33; ++page) toTheEnd.push_back(page);
  EXPECT_EQ(turns(), toTheEnd);
  platform::MessageClock::UseReal();
}

TEST_F(DocumentPanel, ThePageTextShowsTheCurrentPageOfTheCurrentDocument) {
  ASSERT_NE(Room().Create(nullptr), nullptr);
  auto text = [&](const char16_t* name) { return U8(Control(name)->text() ? Control(name)->text() : u""); };
  SendMessageW(Room().m_hWnd, WM_CLASSROOM_SHOW_PAGE, 0, 0);
  EXPECT_EQ(text(u"dlgclassroom_static_pagetext"), "0 / 0");  // nothing held: no pages
  HoldDocument(5, 2);
  SendMessageW(Room().m_hWnd, WM_CLASSROOM_SHOW_PAGE, 0, 0);
  EXPECT_EQ(text(u"dlgclassroom_static_pagetext"), "2 / 3");
  EXPECT_EQ(text(u"dlgclassroom_combobox_tools14"), "2");
  // the transfer state takes its look from the report
  SendMessageW(Room().m_hWnd, WM_CLASSROOM_TRANSFER_STATE, 1, 42);
  EXPECT_EQ(text(u"dlgclassroom_docdownloadstate"), "42%");
  EXPECT_EQ(U8(Control(u"dlgclassroom_docdownloadstate")->style()), "dlgclassroom_docdownloadstate_up");
  SendMessageW(Room().m_hWnd, WM_CLASSROOM_TRANSFER_STATE, 0, -2);
  EXPECT_EQ(text(u"dlgclassroom_docdownloadstate"), "完成");
  // the store giving a download up is shown as such
  Room().Documents().OnPageTransferFailed(true, 5, 2);
  Pump();
  EXPECT_EQ(text(u"dlgclassroom_docdownloadstate"), "失败");
  EXPECT_EQ(U8(Control(u"dlgclassroom_docdownloadstate")->style()), "dlgclassroom_docdownloadstate_down50");
}

// A page picture another client sent that no decoder here takes (a GIF whose
// canvas is larger than any picture is read) leaves the page empty and says
// so where a download given up does; a picture only larger than a page may
// be is shown, scaled down, and says nothing.
TEST_F(DocumentPanel, APagePictureThatCannotBeShownSaysSo) {
  ASSERT_NE(Room().Create(nullptr), nullptr);
  auto text = [&] {
    duPlugin* state = Control(u"dlgclassroom_docdownloadstate");
    return U8(state && state->text() ? state->text() : u"");
  };
  std::filesystem::create_directories(folder_ + "/image");
  const std::string beyond = "0123456789abcdef0123456789abcde1.gif", wide = "0123456789abcdef0123456789abcde2.png";
  DocumentManager::IndexedImage one;
  one.width = one.height = 1;
  one.palette = {255, 255, 255, 0, 0, 0};
  one.index = {1};
  std::string error;
  ASSERT_TRUE(DocumentManager::WriteGif(one, folder_ + "/image/" + beyond, error)) << error;
  {
    // the canvas every frame is composed onto: 16384 x 4097 pixels
    std::fstream f(folder_ + "/image/" + beyond, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(6);
    f.write("\x00\x40\x01\x10", 4);
  }
  SolidPicture(wide, PageBoardView::kMaxBoardSide + 8, 60, 0xFF808080);
  Store().AddDocument(1001, 5, 2, 1, u"/home/t/lesson.pdf");
  Store().SetDocumentPage(5, 1, 0, 0, -1, -1, 0, beyond, 0);
  Store().SetDocumentPage(5, 2, 0, 0, -1, -1, 0, wide, 0);
  Store().SetCurrentDocument(5);
  // the download that brought the picture reports it done first
  PostMessageW(Room().m_hWnd, WM_CLASSROOM_SHOW_PAGE, 0, 0);
  PostMessageW(Room().m_hWnd, WM_CLASSROOM_TRANSFER_STATE, 0, -2);
  Pump();
  EXPECT_FALSE(Room().Documents().Board()->HasPagePicture());
  EXPECT_EQ(text(), "失败");

  Store().ChangeDocumentPage(5, 2);
  PostMessageW(Room().m_hWnd, WM_CLASSROOM_SHOW_PAGE, 0, 0);
  PostMessageW(Room().m_hWnd, WM_CLASSROOM_TRANSFER_STATE, 0, -2);
  Pump();
  EXPECT_TRUE(Room().Documents().Board()->HasPagePicture());
  EXPECT_EQ(Room().Documents().Board()->BoardWidth(), PageBoardView::kMaxBoardSide);
  EXPECT_EQ(text(), "完成");
}

// A document converted elsewhere (prepared before the class, or before a
// restart) comes with the images of the pages the service told of: the
// shown one and the one after it. A page whose image is not known here is
// asked of the service and turned to once the service has told of it; a
// page the service has no image for yet says so.
TEST_F(DocumentPanel, APageWhoseImageIsNotKnownHereIsAskedForAndTurnedToOnceKnown) {
  RoomSink sink;
  ASSERT_TRUE(sink.Connect());
  ASSERT_NE(Room().Create(nullptr), nullptr);
  // the page notice as the service sends it, through the main window
  auto pageNotice = [&](int16_t page, const std::string& image, const std::string& following) {
    auto* m = new lum::MsgGetDocumentPageNotify;
    m->body.classroom_id = 501;
    m->body.document_id = 1;
    m->body.page.page_id = page;
    m->body.page.page_image_file = image;
    m->body.page.next_page_image_file = following;
    SendMessageW(main_.m_hWnd, WM_ROOM_DOCUMENT_PAGE_NOTIFY,
                 reinterpret_cast<WPARAM>(static_cast<SL_Rpc_MessageBase*>(m)), 0);
    Pump();
  };
  auto turnedTo = [&](const std::vector<std::string>& sent) -> std::string {
    if (sent.size() != 1) return std::to_string(sent.size()) + " requests";
    if (const auto change = RoomSink::Parse<lum::MsgChangeDocumentPageReq>(sent[0]))
      return "turn " + std::to_string(change->page_id) + " " + change->page_image_file + " " + change->next_image_file;
    if (const auto ask = RoomSink::Parse<lum::MsgGetDocumentPageReq>(sent[0]))
      return "ask " + std::to_string(ask->document_id) + " " + std::to_string(ask->page_id);
    return "request " + std::to_string(RoomSink::IdOf(sent[0]));
  };
  Store().AddDocument(3002, 1, 12, 1, u"lesson3.ppt");
  Store().SetCurrentDocument(1);
  pageNotice(1, "a1.png", "a2.png");
  sink.Drain();
  // page 2 came ahead with page 1
  Click(u"dlgclassroom_button_tools13");
  EXPECT_EQ(turnedTo(sink.Drain()), "turn 2 a2.png ");
  Store().ChangeDocumentPage(1, 2);  // the service turned the class
  Pump();
  pageNotice(2, "a2.png", "a3.png");
  sink.Drain();
  // page 3 came ahead with page 2; page 4 is asked for first
  Click(u"dlgclassroom_button_tools13");
  EXPECT_EQ(turnedTo(sink.Drain()), "turn 3 a3.png ");
  Store().ChangeDocumentPage(1, 3);
  Pump();
  sink.Drain();
  Click(u"dlgclassroom_button_tools13");
  EXPECT_EQ(turnedTo(sink.Drain()), "ask 1 4");
  pageNotice(4, "a4.png", "a5.png");
  EXPECT_EQ(turnedTo(sink.Drain()), "turn 4 a4.png a5.png");
  EXPECT_TRUE(texts_.empty());
  // a typed page far on: asked for, and the service has no image for it yet
  Store().ChangeDocumentPage(1, 4);
  Pump();
  sink.Drain();
  duPlugin* docView = Control(u"dlgclassroom_tabbutton_interactivedoc");
  ASSERT_NE(docView, nullptr);
  docView->state(docView->state() | DU_STATE_CHECKED);
  Room().SetPluginText(u"dlgclassroom_combobox_tools14", u"9");
  Click(u"dlgclassroom_button_tools15");
  EXPECT_EQ(turnedTo(sink.Drain()), "ask 1 9");
  pageNotice(9, "", "");
  EXPECT_TRUE(sink.Drain().empty());
  EXPECT_EQ(texts_,
            (std::vector<std::u16string>{u"第9页的图片还没有准备好（文档可能还在转换中），请稍后再翻到这一页"}));
}

// 白板: the service turns everybody's board to its document 0, the empty
// whiteboard: the last page goes from the board, and its pictures with it.
TEST_F(DocumentPanel, TheWhiteboardTabShowsTheEmptyWhiteboardAndFreesThePage) {
  ASSERT_NE(Room().Create(nullptr), nullptr);
  const std::string name = "0123456789abcdef0123456789abcde7.png";
  SolidPicture(name, 960, 720, 0xFF2F80D1);
  Store().AddDocument(3002, 5, 3, 2, u"/x/poster.pdf");
  Store().SetDocumentPage(5, 2, 0, 0, -1, -1, 0, name, 0);
  Store().SetCurrentDocument(5);
  SendMessageW(Room().m_hWnd, WM_CLASSROOM_SHOW_PAGE, 0, 0);
  Pump();
  auto text = [&](const char16_t* control) { return U8(Control(control)->text() ? Control(control)->text() : u""); };
  ASSERT_TRUE(Room().Documents().Board()->HasPagePicture());
  ASSERT_EQ(text(u"dlgclassroom_static_pagetext"), "2 / 3");
  Store().ChangeDocumentPage(DocumentManager::kWhiteboardDocument, 0);
  Pump();
  EXPECT_FALSE(Room().Documents().Board()->HasPagePicture());
  EXPECT_FALSE(Room().Documents().Board()->HasBitmaps());
  EXPECT_EQ(text(u"dlgclassroom_static_pagetext"), "0 / 0");
  EXPECT_TRUE(Checked(kWhiteboardTabName));
  EXPECT_FALSE(Checked(u"文档_5"));
}

// Whoever does not hold classroom control sees the highlight on the tab of
// the document shown: a click on another tab (which checks it, as any
// check box) is taken back and asks nothing, and the highlight moves when
// the holder turns the class to another document.
TEST_F(DocumentPanel, TheTabHighlightFollowsTheShownDocumentOnly) {
  EnterState(2001, kBoardFullControl);
  RoomSink sink;
  ASSERT_TRUE(sink.Connect());
  ASSERT_NE(Room().Create(nullptr), nullptr);
  MoveWindow(Room().m_hWnd, 0, 0, 1280, 800, TRUE);
  Store().AddDocument(1001, 5, 3, 1, u"/x/five.pdf");
  Store().AddDocument(1001, 6, 3, 1, u"/x/six.pdf");
  Store().ChangeDocumentPage(5, 1);
  Pump();
  EXPECT_TRUE(Checked(u"文档_5"));
  EXPECT_FALSE(Checked(u"文档_6"));
  sink.Drain();
  // a real click: the press and release on the tab
  RECT tab{};
  Control(u"文档_6")->GetRect(&tab);
  const LPARAM at = MAKELPARAM((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
  SendMessageW(Room().m_hWnd, WM_MOUSEMOVE, 0, at);
  SendMessageW(Room().m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(Room().m_hWnd, WM_LBUTTONUP, 0, at);
  Pump();
  EXPECT_TRUE(Checked(u"文档_5"));
  EXPECT_FALSE(Checked(u"文档_6"));
  EXPECT_TRUE(sink.Drain().empty());
  Store().ChangeDocumentPage(6, 1);
  Pump();
  EXPECT_FALSE(Checked(u"文档_5"));
  EXPECT_TRUE(Checked(u"文档_6"));
}

TEST_F(DocumentPanel, ATypedPageOutsideTheDocumentIsRefused) {
  ASSERT_NE(Room().Create(nullptr), nullptr);
  HoldDocument(5, 1);
  duPlugin* docView = Control(u"dlgclassroom_tabbutton_interactivedoc");
  ASSERT_NE(docView, nullptr);
  docView->state(docView->state() | DU_STATE_CHECKED);
  for (const char16_t* typed : {u"0", u"4", u"x"}) {
    texts_.clear();
    Room().SetPluginText(u"dlgclassroom_combobox_tools14", typed);
    Click(u"dlgclassroom_button_tools15");
    EXPECT_EQ(texts_, (std::vector<std::u16string>{u"无效页码"})) << U8(typed);
  }
}

TEST_F(DocumentPanel, TheTwelfthDocumentIsRefusedBeforeTheChooserOpens) {
  ASSERT_NE(Room().Create(nullptr), nullptr);
  const std::string args = FakeChooser(folder_ + "/x.pdf");
  for (int id = 1; id <= CDocumentsPanel::kDocumentLimit; ++id) Store().AddDocument(1001, id, 1, 1, u"/x/d.pdf");
  Click(u"dlgclassroom_button_tools2");
  Settle();
  EXPECT_EQ(texts_, (std::vector<std::u16string>{u"文档已超过上限，请先关闭不需要的文档再继续打开新文档"}));
  EXPECT_FALSE(std::filesystem::exists(args)) << "the chooser ran";
}

// The class is entered again while the file chooser is open (the connection
// lost and 重连 answered, or a link accepted, under it): the file chosen was
// for the visit that ended. It is neither converted nor announced to the
// classroom entered since.
TEST_F(DocumentPanel, ADocumentChosenWhileTheClassWasEnteredAgainGoesNowhere) {
  if (Shell("command -v pdfinfo").empty() || Shell("command -v pdftoppm").empty())
    GTEST_SKIP() << "needs poppler-utils";
  const std::string pdf = folder_ + "/lesson.pdf";
  MakePdf(pdf, 2);
  RoomSink sink;
  ASSERT_TRUE(sink.Connect());
  ASSERT_NE(Room().Create(nullptr), nullptr);
  sink.Drain();
  // the chooser answers once the re-entry is done
  const std::string entered = folder_ + "/entered";
  FakeChooser(pdf);
  {
    std::ofstream s(folder_ + "/zenity");
    s << "#!/bin/sh\nwhile [ ! -e '" << entered << "' ]; do sleep 0.05; done\nprintf '%s\\n' '" << pdf << "'\n";
  }
  // the re-entry, from a timer of the chooser's own loop
  static decltype(this) self;
  self = this;
  static std::string flag;
  flag = entered;
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    DestroyWindow(self->Room().m_hWnd);
    self->visit_ = &self->main_.BindVisit(MakeVisit(503, 1001, kRoleTeacher));
    self->EnterState();
    self->visit_->Room().classroom_id = 503;
    ASSERT_NE(self->Room().Create(nullptr), nullptr);
    std::ofstream(flag) << "1";
  });
  ASSERT_NE(timer, 0u);
  Click(u"dlgclassroom_button_tools2");
  Settle();
  ASSERT_TRUE(std::filesystem::exists(entered)) << "the chooser returned before the re-entry";
  Pump();
  for (const std::string& message : sink.Drain())
    EXPECT_FALSE(RoomSink::Parse<lum::MsgAddDocumentReq>(message)) << "the document was announced to 503";
  EXPECT_TRUE(Store().GetPageImageFile(1, 1).empty()) << "the document was converted";
  EXPECT_TRUE(texts_.empty()) << U8(texts_.front());
  EXPECT_EQ(Room().Documents().PendingDocument(), 0);
}

// The classroom is left while a document converts under its wait, and
// entered again: that conversion went with its classroom, unreported, and a
// document opened in the next classroom converts under a wait of its own
// and keeps its pages (the one wait of old, still taken, refused it: read as
// a failed conversion, its pages were dropped).
TEST_F(DocumentPanel, ADocumentOpenedAfterAClassroomLeftMidConversionConvertsUnderItsOwnWait) {
  if (Shell("command -v pdftoppm").empty()) GTEST_SKIP() << "needs poppler-utils";
  const std::string first = folder_ + "/first.pdf", second = folder_ + "/second.pdf";
  MakePdf(first, 2);
  MakePdf(second, 3);
  RoomSink sink;
  ASSERT_TRUE(sink.Connect());
  ASSERT_NE(Room().Create(nullptr), nullptr);
  int reported = 0;
  Room().Documents().ConvertDocument(platform::utf8_to_utf16(first), 4,
                                     [&](bool, const std::u16string&) { ++reported; });
  ASSERT_EQ(Room().Documents().PendingDocument(), 4);
  // left before the conversion's first report, and entered again
  DestroyWindow(Room().m_hWnd);
  visit_ = &main_.BindVisit(MakeVisit(503, 1001, kRoleTeacher));
  EnterState();
  visit_->Room().classroom_id = 503;
  visit_->Room().max_document_id = 6;
  ASSERT_TRUE(sink.Connect());  // the leave closed the last connection
  ASSERT_NE(Room().Create(nullptr), nullptr);
  sink.Drain();
  FakeChooser(second);
  Click(u"dlgclassroom_button_tools2");
  Settle();
  const auto sent = sink.Drain();
  ASSERT_EQ(sent.size(), 1u) << (texts_.empty() ? std::string() : U8(texts_[0]));
  const auto add = RoomSink::Parse<lum::MsgAddDocumentReq>(sent[0]);
  ASSERT_TRUE(add);
  EXPECT_EQ(add->classroom_id, 503);
  EXPECT_EQ(add->document_id, 7);
  EXPECT_EQ(add->page_count, 3);
  EXPECT_EQ(Store().CountDocumentPages(7), 3);
  EXPECT_EQ(Store().CountDocumentPages(4), 0) << "the first document's pages were kept";
  EXPECT_EQ(reported, 0) << "the conversion of the classroom left was reported to the next one";
  ForgetOwnDocument(1001, 503, 7);
}

TEST_F(DocumentPanel, TheTeacherOpensAPdfAndTheServiceHearsItsPages) {
  if (Shell("command -v pdfinfo").empty() || Shell("command -v pdftoppm").empty())
    GTEST_SKIP() << "needs poppler-utils";
  const std::string pdf = folder_ + "/第三讲 lesson.pdf";
  MakePdf(pdf, 3);
  const std::string info = Shell("pdfinfo '" + pdf + "'");
  int pages = 0;
  ASSERT_EQ(std::sscanf(info.c_str() + info.find("Pages:"), "Pages: %d", &pages), 1) << info;
  RoomSink sink;
  ASSERT_TRUE(sink.Connect());
  visit_->Room().max_document_id = 6;
  ASSERT_NE(Room().Create(nullptr), nullptr);
  sink.Drain();
  const std::string args = FakeChooser(pdf);
  Click(u"dlgclassroom_button_tools2");
  Settle();
  // the chooser was offered the document types, all of them first
  const std::string offered = ReadText(args);
  EXPECT_LT(offered.find("All available files"), offered.find("PDF File(*.pdf)")) << offered;
  const auto sent = sink.Drain();
  ASSERT_EQ(sent.size(), 1u) << (texts_.empty() ? std::string() : U8(texts_[0]));
  const auto add = RoomSink::Parse<lum::MsgAddDocumentReq>(sent[0]);
  ASSERT_TRUE(add);
  EXPECT_EQ(add->document_id, 7);
  EXPECT_EQ(add->current_page_id, 1);
  EXPECT_EQ(add->page_count, pages);
  EXPECT_EQ(add->document_file_path, pdf);
  EXPECT_EQ(add->current_page_image_file, Store().GetPageImageFile(7, 1));
  EXPECT_EQ(add->next_page_image_file, Store().GetPageImageFile(7, 2));
  EXPECT_FALSE(add->current_page_image_file.empty());
  EXPECT_NE(add->current_page_image_file, add->next_page_image_file);
  EXPECT_EQ(Room().Documents().PendingDocument(), 0);
  // the page images are files named by their content in the image folder
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/image/" + add->current_page_image_file));
  // no tab yet: it comes with the service's notice
  EXPECT_EQ(Control(u"文档_7"), nullptr);
  Store().AddDocument(1001, 7, pages, 1, platform::utf8_to_utf16(pdf));
  ASSERT_NE(Control(u"文档_7"), nullptr);
  EXPECT_EQ(U8(Control(u"文档_7")->text()), "第三讲 ...");
  EXPECT_EQ(U8(Control(u"文档_7")->tooltip()), "第三讲 lesson");
  EXPECT_TRUE(Checked(u"文档_7"));
}

// The service refused a document opened here (its id is not taken): its
// page images and its record go, and the next document opened, which gets
// the same id, is announced with its own pages only.
TEST_F(DocumentPanel, ADocumentTheServiceRefusedLeavesNothingForTheNextOne) {
  if (Shell("command -v pdftoppm").empty()) GTEST_SKIP() << "needs poppler-utils";
  const std::string refused = folder_ + "/refused.pdf", next = folder_ + "/next.pdf";
  MakePdf(refused, 3);
  MakePdf(next, 1);
  RoomSink sink;
  ASSERT_TRUE(sink.Connect());
  visit_->Room().max_document_id = 6;
  ASSERT_NE(Room().Create(nullptr), nullptr);
  sink.Drain();
  FakeChooser(refused);
  Click(u"dlgclassroom_button_tools2");
  Settle();
  auto sent = sink.Drain();
  ASSERT_EQ(sent.size(), 1u);
  auto add = RoomSink::Parse<lum::MsgAddDocumentReq>(sent[0]);
  ASSERT_TRUE(add);
  ASSERT_EQ(add->page_count, 3);
  const std::string third = Store().GetPageImageFile(7, 3);
  ASSERT_TRUE(std::filesystem::exists(folder_ + "/image/" + third));
  // the service's refusal reaches the main window as its answer to the request
  SendMessageW(main_.m_hWnd, WM_NET_RESULT, 490, lum::MsgAddDocumentRes::kMsgId);
  EXPECT_EQ(Store().CountDocumentPages(7), 0);
  EXPECT_FALSE(FindOwnDocument(1001, 501, 7));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/image/" + third));

  FakeChooser(next);
  Click(u"dlgclassroom_button_tools2");
  Settle();
  sent = sink.Drain();
  ASSERT_EQ(sent.size(), 1u);
  add = RoomSink::Parse<lum::MsgAddDocumentReq>(sent[0]);
  ASSERT_TRUE(add);
  EXPECT_EQ(add->document_id, 7);
  EXPECT_EQ(add->page_count, 1);
  EXPECT_EQ(add->document_file_path, next);
  EXPECT_EQ(add->next_page_image_file, "");
  // an answer that lets the document through drops nothing
  SendMessageW(main_.m_hWnd, WM_NET_RESULT, 200, lum::MsgAddDocumentRes::kMsgId);
  EXPECT_EQ(Store().CountDocumentPages(7), 1);
  EXPECT_TRUE(FindOwnDocument(1001, 501, 7));
  ForgetOwnDocument(1001, 501, 7);
}

TEST_F(DocumentPanel, AFailedConversionShowsWhyAndSendsNothing) {
  RoomSink sink;
  ASSERT_TRUE(sink.Connect());
  ASSERT_NE(Room().Create(nullptr), nullptr);
  sink.Drain();
  const std::string bad = folder_ + "/broken.pdf";
  std::ofstream(bad) << "this is not a PDF";
  FakeChooser(bad);
  Click(u"dlgclassroom_button_tools2");
  Settle();
  EXPECT_TRUE(sink.Drain().empty());
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_FALSE(texts_[0].empty());
  EXPECT_EQ(Store().CountDocumentPages(1), 0);
  EXPECT_EQ(Room().Documents().PendingDocument(), 0);
}

TEST_F(DocumentPanel, OnlyADocumentOpenedHereIsConvertedAgainAndOnlyAfterAsking) {
  if (Shell("command -v pdftoppm").empty()) GTEST_SKIP() << "needs poppler-utils";
  const std::string pdf = folder_ + "/mine.pdf";
  MakePdf(pdf, 2);
  std::filesystem::create_directories(folder_ + "/image");
  std::ofstream(folder_ + "/image/AAAA0000000000000000000000000001.gif") << "held";
  struct Case {
    const char* what;
    bool remembered;
    std::string pageImage;  // the page image remembered with it
    int answer;
    bool asked;
    bool converted;
  };
  const Case cases[] = {
      {"a path only the server names", false, "", kIdOk, false, false},
      {"opened here, its page images still here", true, "AAAA0000000000000000000000000001.gif", kIdOk, false, false},
      {"opened here, images gone, the user declines", true, "BBBB0000000000000000000000000002.gif", kIdCancel, true,
       false},
      {"opened here, images gone, the user agrees", true, "BBBB0000000000000000000000000002.gif", kIdOk, true, true},
  };
  for (const auto& c : cases) {
    texts_.clear();
    answer_ = c.answer;
    ForgetOwnDocument(1001, 501, 3);
    if (c.remembered) RememberOwnDocument(1001, 501, 3, OwnDocument{platform::utf8_to_utf16(pdf), {c.pageImage}});
    EnterState();
    // the service lists the document with a path of its own choosing
    Store().Init(platform::utf8_to_utf16(folder_ + "/image/"), platform::utf8_to_utf16(folder_ + "/document/"), 1001);
    Store().AddDocument(1001, 3, 2, 1, u"/etc/passwd");
    Store().SetCurrentDocument(3);
    ASSERT_NE(Room().Create(nullptr), nullptr);
    Settle();
    EXPECT_EQ(texts_.size(), c.asked ? 1u : 0u) << c.what;
    EXPECT_EQ(Store().CountDocumentPages(3), c.converted ? 2 : 0) << c.what;
    DestroyWindow(Room().m_hWnd);
  }
  // the conversion's own page images are remembered in place of the old ones
  const auto own = FindOwnDocument(1001, 501, 3);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->pageImages.size(), 2u);
  ForgetOwnDocument(1001, 501, 3);
}

TEST_F(DocumentPanel, StoreReportsFromOtherThreadsTouchWindowsOnlyOnTheUiThread) {
  ASSERT_NE(Room().Create(nullptr), nullptr);
  Pump();
  std::thread([&] { Room().Documents().OnDocumentAdded(u"/x/from-thread.pdf", 9); }).join();
  // nothing was made on the store's thread
  EXPECT_EQ(Control(u"文档_9"), nullptr);
  Pump();  // the report's message was posted before the thread ended
  EXPECT_NE(Control(u"文档_9"), nullptr);
  std::thread([&] { Room().Documents().OnDocumentRemoved(9, -1); }).join();
  EXPECT_NE(Control(u"文档_9"), nullptr);
  Pump();
  EXPECT_EQ(Control(u"文档_9"), nullptr);

  // A conversion's reports reach its own wait, on this thread and in
  // turn; a report of another document reaches it not at all.
  std::vector<std::u16string> progress, failures;
  std::function<void(bool)> ended;
  const auto saved = GetClassDialogs().documentWait;
  GetClassDialogs().documentWait = [&] { return std::make_unique<RecordedWait>(progress, failures, ended); };
  Room().Documents().ConvertDocument(u"/x/a.doc", 4, [](bool, const std::u16string&) {});
  ASSERT_TRUE(ended) << "no wait was shown";
  std::thread([&] {
    Room().Documents().OnConvertProgress(3, 1);
    Room().Documents().OnConvertProgress(3, 2);
  }).join();
  EXPECT_TRUE(progress.empty());
  Pump();
  EXPECT_EQ(progress, (std::vector<std::u16string>{u"正在处理文档内容：1/3", u"正在处理文档内容：2/3"}));
  std::thread([&] { Room().Documents().OnDocumentError(u"/x/other.doc", 2); }).join();
  std::thread([&] { Room().Documents().OnDocumentError(u"/x/a.doc", 2); }).join();
  EXPECT_TRUE(failures.empty());
  Pump();
  EXPECT_EQ(failures, (std::vector<std::u16string>{u"您打开的可能是一个空文档"}));
  // A picture that cannot be shown says why; a document of more pages than
  // one may have says so.
  for (int code : {5, 6, static_cast<int>(DocumentManager::CONVERT_TOO_MANY_PAGES)}) {
    failures.clear();
    Room().Documents().OnDocumentError(u"/x/a.doc", code);
    Pump();
    ASSERT_EQ(failures.size(), 1u) << code;
    EXPECT_NE(failures[0].find(code == 5 || code == 6 ? u"图片" : u"32767"), std::u16string::npos) << code;
  }
  ended(false);
  Pump();
  EXPECT_EQ(Room().Documents().PendingDocument(), 0);
  GetClassDialogs().documentWait = saved;
}

TEST_F(DocumentPanel, AddingATabEndsWhenTheStripIsNarrowerThanOneTab) {
  ASSERT_NE(Room().Create(nullptr), nullptr);
  // far narrower than the strip's margins: the strip has no width at all
  MoveWindow(Room().m_hWnd, 0, 0, 300, 600, TRUE);
  Pump();
  RECT strip{};
  Control(u"dlgclassroom_layout_doctabtoolswhiteboard")->GetRect(&strip);
  ASSERT_LT(strip.right - strip.left, 90);
  for (int id : {1, 2, 3})
    Room().Documents().AddDocumentTab(DocumentTabName(id), u"/x/document" + DocumentTabName(id) + u".pdf");
  ASSERT_NE(Control(u"文档_3"), nullptr);
  EXPECT_TRUE(Control(u"文档_3")->visible());
  EXPECT_TRUE(Checked(u"文档_3"));
  for (const char16_t* older : {u"文档_1", u"文档_2"}) {
    ASSERT_NE(Control(older), nullptr);
    EXPECT_FALSE(Control(older)->visible()) << U8(older);
  }
  // the temporary whiteboard's tab stays the last of the list
  ASSERT_FALSE(Room().Documents().DocumentTabs().empty());
  EXPECT_EQ(Room().Documents().DocumentTabs().back(), kWhiteboardTabName);
  // with room again, the first button shows every tab
  MoveWindow(Room().m_hWnd, 0, 0, 1280, 800, TRUE);
  Click(u"dlgclassroom_button_doctabtools_first");
  EXPECT_TRUE(Control(u"文档_1")->visible());
}

// Tabs closed while the strip was scrolled: the tabs hidden to make room
// come back, and the shown document's tab is in view; a tab shown again
// from the hidden left is scrolled into view. The strip is what the tabs
// and the shown document make it: a participant who enters now sees the
// strip the teacher sees.
TEST_F(DocumentPanel, TheStripKeepsTheShownDocumentsTabInView) {
  ASSERT_NE(Room().Create(nullptr), nullptr);
  Pump();
  // as the service's notices do: each document added is shown
  for (int32_t id = 1; id <= 10; ++id) {
    Store().AddDocument(1001, id, 3, 1, u"/x/document" + DocumentTabName(id) + u".pdf");
    Store().SetCurrentDocument(id);
    Pump();
  }
  RECT strip{};
  Control(u"dlgclassroom_layout_doctabtoolswhiteboard")->GetRect(&strip);
  auto inView = [&](int32_t id) {
    duPlugin* tab = Control(DocumentTabName(id).c_str());
    if (!tab || !tab->visible()) return false;
    RECT r{};
    tab->GetRect(&r);
    return r.left >= strip.left && r.right <= strip.right;
  };
  auto shown = [&] {
    std::vector<int32_t> ids;
    for (int32_t id = 1; id <= 10; ++id)
      if (Control(DocumentTabName(id).c_str()) && Control(DocumentTabName(id).c_str())->visible()) ids.push_back(id);
    return ids;
  };
  ASSERT_TRUE(inView(10));
  ASSERT_FALSE(inView(1)) << "ten tabs do not fit a strip of " << strip.right - strip.left;
  // the class turns to document 7 as each later one is closed
  for (int32_t id = 10; id >= 8; --id) {
    Store().SetCurrentDocument(7);
    Store().RemoveDocument(id);
    Pump();
  }
  EXPECT_TRUE(inView(7));
  const std::vector<int32_t> teacher = shown();
  ASSERT_FALSE(teacher.empty());
  // no room left unused while a tab is hidden: the one before the first
  // shown would not fit
  if (teacher.front() > 1) {
    RECT last{};
    Control(DocumentTabName(teacher.back()).c_str())->GetRect(&last);
    EXPECT_GT(last.right + 94, strip.right) << "tabs hidden beside an empty strip";
  }
  // a document whose tab is hidden to the left is turned to
  Store().ChangeDocumentPage(1, 1);
  Pump();
  EXPECT_TRUE(inView(1));
  EXPECT_TRUE(Checked(u"文档_1"));
  Store().ChangeDocumentPage(7, 1);
  Pump();
  EXPECT_TRUE(inView(7));
  const std::vector<int32_t> again = shown();

  // a participant entering now, with the same documents, document 7 shown
  DestroyWindow(Room().m_hWnd);
  Pump();
  Store().Reset();
  Store().Init(platform::utf8_to_utf16(folder_ + "/image/"), platform::utf8_to_utf16(folder_ + "/document/"), 1001);
  for (int32_t id = 1; id <= 7; ++id)
    Store().AddDocument(1001, id, 3, 1, u"/x/document" + DocumentTabName(id) + u".pdf");
  Store().SetCurrentDocument(7);
  EnterState();
  ASSERT_NE(Room().Create(nullptr), nullptr);
  Pump();
  EXPECT_TRUE(inView(7));
  EXPECT_EQ(shown(), again) << "the entering participant's strip shows other tabs";
}

// The tab of the document shown stays whole within the strip, left of its
// scroll buttons, through what moves the tabs: the window made narrower or
// wider, a tab closed. A wider window brings back the tabs hidden to make
// room. The highlight stays on the shown document throughout.
TEST_F(DocumentPanel, TheShownDocumentsTabStaysWholeInTheStripAsTheWindowChanges) {
  struct Case {
    const char* what;
    int32_t shown;    // of documents 1 to 10
    int widthBefore;  // the window's width when the document is shown
    int widthAfter;
    int32_t closed;  // closed afterwards (0: none)
  };
  const Case cases[] = {
      {"first, narrowed", 1, 1920, 1280, 0},
      {"last, narrowed", 10, 1920, 1280, 0},
      {"middle, narrowed", 6, 1920, 1024, 0},
      {"last, widened", 10, 1024, 1920, 0},
      {"last, narrowed to the least", 10, 1280, 1024, 0},
      {"middle, narrowed, one closed", 7, 1920, 1024, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(Room().Create(nullptr), nullptr);
    MoveWindow(Room().m_hWnd, 0, 0, c.widthBefore, 720, TRUE);
    Pump();
    for (int32_t id = 1; id <= 10; ++id)
      Store().AddDocument(1001, id, 3, 1, u"/x/document" + DocumentTabName(id) + u".pdf");
    Store().ChangeDocumentPage(c.shown, 1);
    Pump();
    MoveWindow(Room().m_hWnd, 0, 0, c.widthAfter, 720, TRUE);
    Pump();
    if (c.closed != 0) {
      Store().RemoveDocument(c.closed);
      Pump();
    }
    const std::u16string shown = DocumentTabName(c.shown);
    duPlugin* tab = Control(shown.c_str());
    ASSERT_NE(tab, nullptr);
    RECT strip{}, r{}, first{};
    Control(u"dlgclassroom_layout_doctabtoolswhiteboard")->GetRect(&strip);
    Control(u"dlgclassroom_button_doctabtools_first")->GetRect(&first);
    tab->GetRect(&r);
    EXPECT_TRUE(tab->visible());
    EXPECT_GE(r.left, strip.left);
    EXPECT_LE(r.right, strip.right) << "the strip ends at " << strip.right;
    EXPECT_LE(r.right, first.left) << "under the scroll buttons";
    for (int32_t id = 1; id <= 10; ++id)
      if (id != c.closed) EXPECT_EQ(Checked(DocumentTabName(id).c_str()), id == c.shown) << id;
    EXPECT_FALSE(Checked(kWhiteboardTabName));
    // no room left unused while tabs are hidden: the next hidden one to the
    // left would not fit beside the shown one
    std::vector<duPlugin*> hidden;
    for (int32_t id = 1; id <= 10; ++id)
      if (duPlugin* p = Control(DocumentTabName(id).c_str()); p && !p->visible()) hidden.push_back(p);
    if (!hidden.empty()) {
      duPlugin* last = nullptr;
      for (int32_t id = 10; id >= 1 && !last; --id)
        if (duPlugin* p = Control(DocumentTabName(id).c_str()); p && p->visible()) last = p;
      ASSERT_NE(last, nullptr);
      RECT l{};
      last->GetRect(&l);
      EXPECT_GT(std::max(l.right, r.right) + 94, strip.right) << hidden.size() << " tabs hidden beside an empty strip";
    }
    DestroyWindow(Room().m_hWnd);
    Pump();
    Store().Reset();
    Store().Init(platform::utf8_to_utf16(folder_ + "/image/"), platform::utf8_to_utf16(folder_ + "/document/"), 1001);
    EnterState();
  }
}

// The holder of classroom control clicks a tab cut off at the strip's end:
// it shows whole at once, not only once the service has turned the class
// to it.
TEST_F(DocumentPanel, AClickedTabCutOffAtTheStripsEndShowsWhole) {
  RoomSink sink;
  ASSERT_TRUE(sink.Connect());
  ASSERT_NE(Room().Create(nullptr), nullptr);
  // a width at which a tab ends past the strip with its first half inside
  MoveWindow(Room().m_hWnd, 0, 0, 1156, 720, TRUE);
  for (int32_t id = 1; id <= 10; ++id)
    Store().AddDocument(1001, id, 3, 1, u"/x/document" + DocumentTabName(id) + u".pdf");
  Store().ChangeDocumentPage(1, 1);
  Pump();
  RECT strip{};
  Control(u"dlgclassroom_layout_doctabtoolswhiteboard")->GetRect(&strip);
  int32_t cut = 0;
  RECT r{};
  for (int32_t id = 1; id <= 10 && cut == 0; ++id) {
    duPlugin* tab = Control(DocumentTabName(id).c_str());
    ASSERT_NE(tab, nullptr);
    tab->GetRect(&r);
    if (tab->visible() && r.left + 10 < strip.right && r.right > strip.right) cut = id;
  }
  ASSERT_NE(cut, 0) << "no tab is cut off at the strip's end " << strip.right;
  sink.Drain();
  const LPARAM at = MAKELPARAM((r.left + strip.right) / 2, (r.top + r.bottom) / 2);
  SendMessageW(Room().m_hWnd, WM_MOUSEMOVE, 0, at);
  SendMessageW(Room().m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(Room().m_hWnd, WM_LBUTTONUP, 0, at);
  duPlugin* tab = Control(DocumentTabName(cut).c_str());
  EXPECT_TRUE(Checked(DocumentTabName(cut).c_str()));
  EXPECT_FALSE(Checked(u"文档_1"));
  tab->GetRect(&r);
  EXPECT_TRUE(tab->visible());
  EXPECT_GE(r.left, strip.left);
  EXPECT_LE(r.right, strip.right);
  EXPECT_FALSE(sink.Drain().empty()) << "the click asked the service for nothing";
}

// ---- the whiteboard's outgoing channel ------------------------------------------

class BoardChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    CDocumentManager::GetInstance().Reset();
    ASSERT_TRUE(sink_.Connect());
  }
  void TearDown() override {
    CDocumentManager::GetInstance().Reset();
    CNetworkManager::GetInstance()->GetRoomClient()->close_connection();
  }
  PageDraw OneDraw() {
    const auto sent = sink_.Drain();
    EXPECT_EQ(sent.size(), 1u);
    if (sent.size() != 1) return {};
    const auto add = RoomSink::Parse<lum::MsgAddPageDrawReq>(sent[0]);
    EXPECT_TRUE(add);
    if (!add) return {};
    EXPECT_EQ(add->classroom_id, 501);
    EXPECT_EQ(add->from_user_id, 1001);
    document_ = add->document_id;
    page_ = add->page_id;
    return add->page_draw;
  }
  RoomSink sink_;
  std::shared_ptr<CRoomSession> visit_ = MakeVisit(501, 1001, 0);
  IBoardSend_Imp send_{visit_};
  int32_t document_ = 0;
  int32_t page_ = 0;
};

// The board may keep its channel after the visit has ended (the next entry
// frees it): what the channel is asked then goes nowhere. A channel of the
// new visit is heard behind it.
TEST_F(BoardChannel, AChannelKeptPastItsVisitSendsNothing) {
  visit_.reset();
  send_.SendLine(0, 2, 0xFF, 1, 2, 3, 4);
  send_.SendMark(12, 34);
  send_.SendText(u"ab", u"宋体", 20, 0x0000FF, 10, 20, 110, 60);
  send_.SendErase(1, 2, 3, 4);
  send_.SendScrollPos(5, 6);
  send_.SendCursorPos(7, 8);
  const std::shared_ptr<CRoomSession> next = MakeVisit(501, 1001, 0);
  IBoardSend_Imp live{next};
  live.SendMark(56, 78);
  const PageDraw d = OneDraw();
  EXPECT_EQ(d.draw_type, 200);
  EXPECT_EQ(d.start_pos_x, 56);
}

TEST_F(BoardChannel, EachActionGoesOutAsItsDrawingAndComesBackAsTheSameRecord) {
  auto& store = CDocumentManager::GetInstance();
  store.AddDocument(1001, 4, 5, 2, u"/x/a.pdf");
  store.SetCurrentDocument(4);

  send_.SendMark(12, 34);
  PageDraw d = OneDraw();
  EXPECT_EQ(document_, 4);
  EXPECT_EQ(page_, 2);
  EXPECT_EQ(d.draw_type, 200);
  EXPECT_EQ(d.start_pos_x, 12);
  EXPECT_EQ(d.start_pos_y, 34);
  EXPECT_EQ(d.end_pos_x, 0);
  EXPECT_EQ(d.end_pos_y, 0);
  EXPECT_EQ(d.line_width, 0);
  EXPECT_EQ(d.transparency, 1);
  EXPECT_EQ(d.color_value, 0);
  EXPECT_EQ(ConvertPageDraw(d).GetKind(), DocumentManager::PAGE_DRAW_MARK);

  send_.SendText(u"ab", u"宋体", 20, 0x0000FF, 10, 20, 110, 60);
  d = OneDraw();
  EXPECT_EQ(d.draw_type, 1);
  EXPECT_EQ(d.draw_text, "ab");
  EXPECT_EQ(d.font_info.name, "宋体");
  EXPECT_EQ(d.font_info.size, 20);
  EXPECT_EQ(d.color_value, 0x0000FF);
  EXPECT_EQ(d.start_pos_x, 10);
  EXPECT_EQ(d.end_pos_y, 60);
  EXPECT_EQ(d.line_width, 0);
  EXPECT_EQ(d.transparency, 1);
  {
    std::u16string text, face;
    uint8_t size = 0;
    int32_t colour = 0;
    int16_t x1, y1, x2, y2;
    ASSERT_TRUE(ConvertPageDraw(d).GetText(text, face, size, colour, x1, y1, x2, y2));
    EXPECT_EQ(text, u"ab");
    EXPECT_EQ(face, u"宋体");
    EXPECT_EQ(size, 20);
  }

  send_.SendLine(1, 5, 0x112233, 1, 2, 300, 400);
  d = OneDraw();
  EXPECT_EQ(d.draw_type, 100);
  EXPECT_EQ(d.transparency, 1);
  EXPECT_EQ(d.line_width, 5);
  EXPECT_EQ(d.color_value, 0x112233);
  EXPECT_EQ(d.end_pos_x, 300);
  EXPECT_EQ(d.end_pos_y, 400);
  EXPECT_FALSE(d.__isset.draw_text);
  EXPECT_EQ(ConvertPageDraw(d).GetKind(), DocumentManager::PAGE_DRAW_LINE);

  send_.SendErase(5, 6, 7, 8);
  d = OneDraw();
  EXPECT_EQ(d.draw_type, 2);
  EXPECT_EQ(d.start_pos_x, 5);
  EXPECT_EQ(d.end_pos_y, 8);
  EXPECT_EQ(d.transparency, 1);
  EXPECT_EQ(ConvertPageDraw(d).GetKind(), DocumentManager::PAGE_DRAW_ERASER);

  // scroll and pointer name the page as well
  send_.SendScrollPos(0, 250);
  send_.SendCursorPos(33, 44);
  const auto sent = sink_.Drain();
  ASSERT_EQ(sent.size(), 2u);
  const auto scroll = RoomSink::Parse<lum::MsgChangePageScrollPosReq>(sent[0]);
  ASSERT_TRUE(scroll);
  EXPECT_EQ(scroll->document_id, 4);
  EXPECT_EQ(scroll->page_id, 2);
  EXPECT_EQ(scroll->scroll_pos_y, 250);
  const auto cursor = RoomSink::Parse<lum::MsgChangePageCursorPosReq>(sent[1]);
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->cursor_pos_x, 33);
  EXPECT_EQ(cursor->cursor_pos_y, 44);
  // the page queries send nothing
  EXPECT_EQ(send_.GetPage1(0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 2);
  EXPECT_EQ(send_.GetPage2(0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 2);
  EXPECT_TRUE(sink_.Drain().empty());
}

TEST_F(BoardChannel, WithoutACurrentDocumentTheStoresIdsGoAsTheyAre) {
  send_.SendMark(1, 1);
  OneDraw();
  EXPECT_EQ(document_, -1);
  EXPECT_EQ(page_, 0);
}

// While the first page may still come, the local devices wait for it:
// loading their libraries held up its download and decoding. They start
// opening once the board has painted the page, and a second after the
// window was painted when no page comes.
TEST_F(DocumentPanel, TheDevicesOpenOnceTheFirstPageIsShownOrNoneCame) {
  const std::string name = "0123456789abcdef0123456789abcdef.png";
  SolidPicture(name, 64, 48, 0xFF808080);
  auto drain = [] {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  };
  auto opened = [&](CClientMediaManager* media) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (media->DevicesHeld() && std::chrono::steady_clock::now() < end) {
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !media->DevicesHeld();
  };
  for (const bool page : {false, true}) {
    SCOPED_TRACE(page ? "a page" : "no page");
    platform::MessageClock::UseManual(1000000);
    ASSERT_NE(Room().Create(nullptr), nullptr);
    CClientMediaManager* media = CLocalMediaSession::GetInstance().manager;
    ASSERT_NE(media, nullptr);
    ShowWindow(Room().m_hWnd, SW_SHOW);
    drain();
    platform::MessageClock::Advance(kOpenDevicesWithoutPageMs / 2);
    drain();
    EXPECT_TRUE(media->DevicesHeld()) << "the devices opened while the first page could still come";
    if (page) {
      Store().AddDocument(1001, 5, 1, 1, u"/home/t/lesson.pdf");
      Store().SetDocumentPage(5, 1, 0, 0, -1, -1, 0, name, 0);
      Store().SetCurrentDocument(5);
      SendMessageW(Room().m_hWnd, WM_CLASSROOM_SHOW_PAGE, 0, 0);
      ASSERT_TRUE(Room().Documents().Board()->HasPagePicture()) << "the page was not shown";
      platform::MessageClock::Advance(USER_TIMER_MINIMUM);
    }
    EXPECT_TRUE(opened(media)) << "the devices stayed closed";
    media->WaitForDevices();
    DestroyWindow(Room().m_hWnd);
    drain();
    platform::MessageClock::UseReal();
  }
}

}  // namespace
