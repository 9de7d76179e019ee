// The document store with the real image-transfer library (no server):
// documents and pages, what the observer hears, the replay of a page onto
// the board, and the page-image transfer states.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <log4cplus/appender.h>
#include <log4cplus/spi/loggingevent.h>

#include "../picport/PicportTestFiles.h"
#include "app/Logging.h"
#include "DocRecorders.h"
#include "tests/support/LoaderLock.h"
#include "module/DocumentManager/CDocumentManager.h"
#include "picport/ImageName.h"

using DocumentManager::CDocumentManager;
using DocumentManager::CPageDraw;

namespace {

constexpr int32_t kMe = 7;
constexpr int32_t kTeacher = 1;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    images_ = dir_.path() + "images/";
    ASSERT_TRUE(store_.Init(platform::utf8_to_utf16(images_), platform::utf8_to_utf16(dir_.path() + "docs/"), kMe));
    store_.SetObserver(&observer_);
  }
  // A page image that is already in the image folder, and its name.
  std::string PresentImage(const std::string& content) {
    const std::string name = content_name(content, ".gif");
    write_file(images_ + name, content);
    return name;
  }

  TempFolder dir_;
  std::string images_;
  RecordingDocumentObserver observer_;
  CDocumentManager store_;
};

TEST_F(StoreTest, QueriesOfAbsentDocumentGiveTheirDefaults) {
  EXPECT_EQ(store_.GetPageCount(5), -1);
  EXPECT_EQ(store_.GetCurrentPage(5), 0);
  EXPECT_EQ(store_.GetDocumentOwner(5), 0);
  EXPECT_EQ(store_.GetDocumentPath(5), u"");
  EXPECT_EQ(store_.GetPageImageFile(5, 1), "");
  EXPECT_FALSE(store_.HasPage(5, 1));
  EXPECT_FALSE(store_.NeedsReconvert(5));
  EXPECT_EQ(store_.IncrementPageDownloadCount(5, 1), 0);
}

TEST_F(StoreTest, DocumentsAreReplacedAndRemovalIsAlwaysReported) {
  store_.AddDocument(kTeacher, 12, 10, 1, u"/a/x.pdf");
  ASSERT_TRUE(store_.SetDocumentPage(12, 1, 0, 0, -1, -1, 0, "", 0));
  EXPECT_TRUE(store_.HasPage(12, 1));
  EXPECT_FALSE(store_.NeedsReconvert(12));
  store_.AddDocument(kTeacher, 12, 4, 2, u"/a/y.pdf");  // replaces, pages dropped
  EXPECT_FALSE(store_.HasPage(12, 1));
  EXPECT_TRUE(store_.NeedsReconvert(12));
  EXPECT_EQ(store_.GetPageCount(12), 4);
  store_.AddDocument(kMe, 3, 1, 1, u"/b.txt");
  const auto docs = store_.GetDocuments();
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].second, 3);  // id order
  store_.SetCurrentDocument(12);
  EXPECT_FALSE(store_.RemoveDocument(99));
  EXPECT_TRUE(store_.RemoveDocument(3));
  EXPECT_EQ(observer_.log.Lines(), (std::vector<std::string>{"Added(/a/x.pdf,12)", "Added(/a/y.pdf,12)",
                                                             "Added(/b.txt,3)", "Removed(99,12)", "Removed(3,12)"}));
}

TEST_F(StoreTest, ChangeDocumentPageReportsOnlyWhatChanged) {
  store_.AddDocument(kTeacher, 1, 5, 1, u"a");
  store_.AddDocument(kTeacher, 2, 5, 3, u"b");
  struct Step {
    int32_t d, p;
    const char* heard;  // "" when nothing
  };
  const Step steps[] = {
      {1, 1, "DocumentChanged(-1,1)"},
      {1, 1, ""},
      {1, 4, "PageChanged(1,4)"},
      {2, 5, "DocumentChanged(1,2)"},  // a document change reports only that
      {9, 1, ""},                      // absent document: nothing at all
      // pages outside 1..5: not turned to
      {2, 6, ""},
      {2, 0, ""},
      {2, -32768, ""},
      {1, 32767, ""},
  };
  for (const Step& s : steps) {
    observer_.log.Clear();
    store_.ChangeDocumentPage(s.d, s.p);
    const auto lines = observer_.log.Lines();
    if (*s.heard == '\0')
      EXPECT_TRUE(lines.empty()) << s.d << "/" << s.p;
    else
      EXPECT_EQ(lines, std::vector<std::string>{s.heard});
  }
  EXPECT_EQ(store_.CurrentDocument(), 2);
  EXPECT_EQ(store_.GetCurrentPage(2), 5);
  EXPECT_EQ(store_.GetCurrentPage(1), 4);
}

// A page outside the document is kept nowhere (and no image is asked for
// it); a document said to be at such a page starts at its first.
TEST_F(StoreTest, PagesOutsideTheDocumentAreNotKept) {
  store_.AddDocument(kTeacher, 1, 12, 32767, u"a");
  EXPECT_EQ(store_.GetCurrentPage(1), 1);
  observer_.log.Clear();
  for (int32_t page : {0, 13, 32767, -1, -32768}) {
    EXPECT_FALSE(store_.SetDocumentPage(1, page, 0, 0, -1, -1, 0, "0123456789ABCDEF0123456789ABCDEF.gif", 0)) << page;
    EXPECT_FALSE(store_.HasPage(1, page)) << page;
  }
  EXPECT_TRUE(observer_.log.Lines().empty());
  EXPECT_EQ(store_.CountDocumentPages(1), 0);
  EXPECT_TRUE(store_.SetDocumentPage(1, 12, 0, 0, -1, -1, 0, "", 0));
}

// A burst of notices of pages outside their document (ten thousand page
// turns from a peer) writes a few lines to the log and stderr, each kind at
// each tenfold count with the count so far, not a line each.
TEST_F(StoreTest, NoticesOfPagesOutsideTheDocumentAreCoalescedPerKind) {
  store_.AddDocument(kTeacher, 1, 12, 1, u"a");
  TempFolder logs;
  ASSERT_TRUE(InitLogging(logs.path(), true, 1));
  testing::internal::CaptureStderr();
  for (int i = 0; i < 10000; ++i) {
    store_.ChangeDocumentPage(1, 13 + i % 100);
    store_.ChangeDocumentPage(DocumentManager::kWhiteboardDocument, 1 + i % 100);
    store_.SetDocumentPage(1, 13 + i % 100, 0, 0, -1, -1, 0, "", 0);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  log4cplus::Logger program = log4cplus::Logger::getInstance("logger");
  program.removeAllAppenders();
  program.setLogLevel(log4cplus::OFF_LOG_LEVEL);
  const std::string log = read_file(logs.path() + "log.log");
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const char* kind :
       {"pages, is not turned to", "which has only page 0, is not turned to", "pages, is not kept"}) {
    SCOPED_TRACE(kind);
    EXPECT_GE(count(log, kind), 1u);  // told, with the count so far
    EXPECT_LE(count(log, kind), 5u);
    EXPECT_LE(count(err, kind), 5u);
  }
  EXPECT_NE(log.find(" of this kind so far)"), std::string::npos) << log;
  EXPECT_LT(err.size(), 3000u) << err;
}

TEST_F(StoreTest, PageOperationsWithoutPageRecordAreDropped) {
  store_.AddDocument(kTeacher, 1, 5, 1, u"a");
  store_.ChangeDocumentPage(1, 1);
  observer_.log.Clear();
  CPageDraw draw;
  EXPECT_FALSE(store_.AddPageDraw(1, 1, draw.SetMark(1, 1)));
  EXPECT_FALSE(store_.SetPageScrollPos(1, 1, 5, 5));
  EXPECT_FALSE(store_.SetPageCursorPos(1, 1, 5, 5));
  EXPECT_FALSE(store_.ClearPageDraws(1, 1));
  EXPECT_TRUE(observer_.log.Lines().empty());
}

TEST_F(StoreTest, ShowCurrentPageReplaysDrawingsImageScrollAndCursor) {
  const std::string name = PresentImage("page one");
  store_.AddDocument(kTeacher, 1, 5, 1, u"a");
  store_.ChangeDocumentPage(1, 2);
  ASSERT_TRUE(store_.SetDocumentPage(1, 2, 0, 0, -1, -1, 0, name, 0));
  RecordingView view;
  CPageDraw d;
  const std::string truncated = d.SetText(u"x", u"f", 1, 1, 1, 1, 1, 1).substr(0, 6);
  for (const std::string& record :
       {d.SetText(u"文字", u"宋体", 20, 0xFF, 1, 2, 30, 40), d.SetLine(true, 3, 0x10, -1, -2, 3, 4), std::string(),
        std::string("\x09\x01", 2), truncated, d.SetEraser(5, 6, 7, 8), d.SetMark(9, -9)})
    ASSERT_TRUE(store_.AddPageDraw(1, 2, record));
  ASSERT_TRUE(store_.SetPageScrollPos(1, 2, 11, 12));
  ASSERT_TRUE(store_.SetPageCursorPos(1, 2, 13, 14));
  observer_.log.Clear();

  ASSERT_TRUE(store_.ShowCurrentPage(&view));
  EXPECT_EQ(view.log.Lines(),
            (std::vector<std::string>{"LoadPageImage(" + images_ + name + ")", "DrawText(255,宋体,20,1,2,30,40,文字,0)",
                                      "DrawLine(1,16,3,-1,-2,3,4,1,0)", "Erase(0,5,6,7,8)", "DrawMark(9,-9,0)",
                                      "ShowCursor(13,14,0)"}));
  EXPECT_EQ(observer_.log.Lines(), std::vector<std::string>{"Scroll(11,12)"});

  // Cleared drawings also hide the pointer.
  ASSERT_TRUE(store_.ClearPageDraws(1, 2));
  RecordingView again;
  ASSERT_TRUE(store_.ShowCurrentPage(&again));
  EXPECT_EQ(again.log.Lines(), std::vector<std::string>{"LoadPageImage(" + images_ + name + ")"});
  EXPECT_FALSE(store_.ShowCurrentPage(nullptr));
}

// Image names come from the classroom server; a missing file or a name that
// is no content name gives the board an empty page, never a path outside.
TEST_F(StoreTest, ShowCurrentPageHandsOverOnlyPresentContentNames) {
  write_file(dir_.path() + "secret.gif", "x");
  const char* names[] = {"0123456789ABCDEF0123456789ABCDEF.gif", "../secret.gif",
                         "0123456789ABCDEF0123456789ABCDEF/../../secret.gif"};
  store_.AddDocument(kTeacher, 1, 5, 1, u"a");
  store_.ChangeDocumentPage(1, 1);
  for (const char* name : names) {
    ASSERT_TRUE(store_.SetDocumentPage(1, 1, 0, 0, -1, -1, 0, name, 0));
    store_.RemovePageImages(1);
    ASSERT_TRUE(store_.SetDocumentPage(1, 1, 0, 0, -1, -1, 0, name, 0));
    RecordingView view;
    ASSERT_TRUE(store_.ShowCurrentPage(&view));
    EXPECT_EQ(view.log.Lines(), std::vector<std::string>{"LoadPageImage()"}) << name;
  }
}

// An image already in the folder completes inside the download request,
// while the store holds its locks. Meanwhile a library thread delivering
// another event holds the adapter's lock and waits for the store's. The
// completion must wait until the store let go of its locks; taking the
// adapter's lock at once would deadlock the two threads.
TEST_F(StoreTest, PresentImageCompletesAfterTheStoreReleasedItsLocks) {
  const std::string name = PresentImage("present page");
  store_.AddDocument(kTeacher, 4, 2, 1, u"t");
  store_.ChangeDocumentPage(4, 1);
  std::thread libraryThread;
  bool libraryThreadInside = false;
  observer_.onStarted = [&] {
    if (libraryThread.joinable()) return;
    libraryThread =
        std::thread([&] { store_.Transfer().handle_event("4_1", name.c_str(), IMAGE_EVENT_DOWNLOAD_PROGRESS, 50); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(libraryThreadInside = store_.Transfer().DeliveringElsewhere()) && std::chrono::steady_clock::now() < end)
      std::this_thread::yield();
  };
  observer_.log.Clear();
  auto request = std::async(std::launch::async, [&] { return store_.SetDocumentPage(4, 1, 0, 0, -1, -1, 0, name, 3); });
  if (request.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the completion took the adapter's lock under the store's locks: deadlock";
    std::_Exit(1);
  }
  EXPECT_TRUE(request.get());
  observer_.onStarted = nullptr;
  ASSERT_TRUE(libraryThread.joinable());
  libraryThread.join();
  EXPECT_TRUE(libraryThreadInside);
  EXPECT_EQ(observer_.log.Lines(), (std::vector<std::string>{"Started(1,4,1)", "Progress(1,4,1,50)", "Done(1,4,1)"}));
  EXPECT_EQ(store_.GetPageList(), std::vector<std::string>{"4:1"});
  EXPECT_FALSE(store_.IsPageTransferPending(4, 1));

  // Transferred: showing the page again only updates the count and drops drawings.
  CPageDraw d;
  ASSERT_TRUE(store_.AddPageDraw(4, 1, d.SetMark(1, 1)));
  observer_.log.Clear();
  ASSERT_TRUE(store_.SetDocumentPage(4, 1, 0, 0, -1, -1, 0, "ignored", 9));
  EXPECT_TRUE(observer_.log.Lines().empty());
  EXPECT_EQ(store_.GetPageDownloadCount(4, 1), 9);
  EXPECT_EQ(store_.GetPageImageFile(4, 1), name);
  RecordingView view;
  store_.ShowCurrentPage(&view);
  EXPECT_EQ(view.log.Lines().size(), 1u);
}

TEST_F(StoreTest, TransferThatCannotStartIsReportedFailed) {
  struct Case {
    const char* name;
    int32_t owner;
    std::string image;
    const char* heard;
  };
  const Case cases[] = {
      // A name that is no content name is refused by the library, for a
      // download and for an upload.
      {"DownloadOfBadName", kTeacher, "../../etc/passwd", "Failed(1,1,1)"},
      {"UploadOfBadName", kMe, "x", "Failed(0,1,1)"},
  };
  for (const Case& c : cases) {
    store_.AddDocument(c.owner, 1, 2, 1, u"d");
    store_.RemovePageImages(1);
    store_.ChangeDocumentPage(1, 1);
    observer_.log.Clear();
    ASSERT_TRUE(store_.SetDocumentPage(1, 1, 0, 0, -1, -1, 0, c.image, 0));
    const auto lines = observer_.log.Lines();
    ASSERT_EQ(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[1], c.heard) << c.name;
    EXPECT_FALSE(store_.IsPageTransferPending(1, 1)) << c.name;
  }
}

// The library gives a download up with "download failed": the page is no
// longer pending, the window hears it, and showing the page asks again.
TEST_F(StoreTest, DownloadFailureEndsPendingStateSoThePageIsAskedAgain) {
  // A server address where nothing listens: the download stays queued.
  store_.Transfer().SetImageService("127.0.0.1", 9);
  const std::string name = "0123456789ABCDEF0123456789ABCDEF.gif";
  store_.AddDocument(kTeacher, 2, 3, 1, u"d");
  store_.ChangeDocumentPage(2, 1);
  ASSERT_TRUE(store_.SetDocumentPage(2, 1, 0, 0, -1, -1, 0, name, 0));
  EXPECT_TRUE(store_.IsPageTransferPending(2, 1));
  observer_.log.Clear();
  store_.Transfer().handle_event("2_1", name.c_str(), IMAGE_EVENT_DOWNLOAD_FAILED, 0);
  EXPECT_EQ(observer_.log.Lines(), std::vector<std::string>{"Failed(1,2,1)"});
  EXPECT_FALSE(store_.IsPageTransferPending(2, 1));
  ASSERT_TRUE(store_.SetDocumentPage(2, 1, 0, 0, -1, -1, 0, name, 0));
  EXPECT_TRUE(store_.IsPageTransferPending(2, 1));
  // as does showing the page again (turned away from and back to)
  store_.Transfer().handle_event("2_1", name.c_str(), IMAGE_EVENT_DOWNLOAD_FAILED, 0);
  ASSERT_FALSE(store_.IsPageTransferPending(2, 1));
  RecordingView view;
  EXPECT_TRUE(store_.ShowCurrentPage(&view));
  EXPECT_TRUE(store_.IsPageTransferPending(2, 1));
}

// The image folder, not the record of a finished download, says whether a
// page's image is here: one deleted since it arrived (the folder cleaned
// while the class goes on) is fetched again when the page is shown, not
// left white.
TEST_F(StoreTest, APageImageGoneFromTheFolderSinceItArrivedIsFetchedAgain) {
  store_.Transfer().SetImageService("127.0.0.1", 9);  // nothing listens: a download stays queued
  const std::string name = PresentImage("page one");
  store_.AddDocument(kTeacher, 2, 3, 1, u"d");
  store_.ChangeDocumentPage(2, 1);
  ASSERT_TRUE(store_.SetDocumentPage(2, 1, 0, 0, -1, -1, 0, name, 0));
  store_.Transfer().handle_event("2_1", name.c_str(), IMAGE_EVENT_DOWNLOAD_DONE, 100);
  ASSERT_FALSE(store_.IsPageTransferPending(2, 1));
  RecordingView view;
  EXPECT_TRUE(store_.ShowCurrentPage(&view));
  EXPECT_FALSE(store_.IsPageTransferPending(2, 1)) << "fetched again while it is here";
  ASSERT_TRUE(std::filesystem::remove(images_ + name));
  EXPECT_TRUE(store_.ShowCurrentPage(&view));
  EXPECT_TRUE(store_.IsPageTransferPending(2, 1)) << "not asked for again";
}

// One's own page whose image is here is uploaded; one whose image is not
// (the document was converted on another computer, or its images were
// cleared away) is fetched from the image server like anybody's.
TEST_F(StoreTest, OwnPagesAreUploadedFromHereOrFetchedWhenTheirImageIsNotHere) {
  const std::string here = PresentImage("page one");
  const std::string elsewhere = "0123456789abcdef0123456789abcdef.gif";
  store_.AddDocument(kMe, 1, 3, 1, u"d");
  ASSERT_TRUE(store_.SetDocumentPage(1, 1, 0, 0, -1, -1, 0, here, 0));
  ASSERT_TRUE(store_.SetDocumentPage(1, 2, 0, 0, -1, -1, 0, elsewhere, 0));
  std::vector<std::string> started;
  for (const std::string& line : observer_.log.Lines())
    if (line.rfind("Started", 0) == 0) started.push_back(line);
  EXPECT_EQ(started, (std::vector<std::string>{"Started(0,1,1)", "Started(1,1,2)"}));
  EXPECT_TRUE(store_.IsPageTransferPending(1, 2));
}

// The page after the shown one comes with the notice of the shown page and
// is fetched ahead: its image is kept under its page, so that turning to it
// needs nothing more, and a page first told of without an image takes the
// one it is told of later. Nothing is kept for a page outside the document.
TEST_F(StoreTest, AnImageFetchedAheadIsKeptUnderItsPage) {
  store_.AddDocument(kTeacher, 1, 12, 1, u"lesson3.ppt");
  const std::string second = "0123456789abcdef0123456789abcde2.png", third = "0123456789abcdef0123456789abcde3.png";
  store_.TransferPageImage(second, 1, 2);
  EXPECT_EQ(store_.GetPageImageFile(1, 2), second);
  for (int32_t page : {0, 13, -32768}) store_.TransferPageImage(third, 1, page);
  store_.TransferPageImage("", 1, 3);
  store_.TransferPageImage(third, 9, 3);  // a document not held
  EXPECT_EQ(store_.CountDocumentPages(1), 1);
  EXPECT_EQ(store_.CountDocumentPages(9), 0);
  // told of page 3 while its image was not there yet, then with it
  ASSERT_TRUE(store_.SetDocumentPage(1, 3, 0, 0, -1, -1, 0, "", 0));
  EXPECT_EQ(store_.GetPageImageFile(1, 3), "");
  ASSERT_TRUE(store_.SetDocumentPage(1, 3, 0, 0, -1, -1, 0, third, 0));
  EXPECT_EQ(store_.GetPageImageFile(1, 3), third);
  // the window hears of each page kept, and of no page refused
  EXPECT_FALSE(store_.SetDocumentPage(1, 13, 0, 0, -1, -1, 0, third, 0));
  EXPECT_EQ(observer_.kept, (std::vector<std::string>{"Kept(1,3)", "Kept(1,3)"}));
}

// The whiteboard tab turns everybody's board to the service's document 0,
// which is no document of the list: the window hears of the change and
// shows the whiteboard's one page, with no picture, in place of the last page.
TEST_F(StoreTest, TheEmptyWhiteboardTakesThePlaceOfTheShownDocument) {
  store_.AddDocument(kTeacher, 1, 3, 2, u"poster.pdf");
  store_.ChangeDocumentPage(1, 2);
  observer_.log.Clear();
  store_.ChangeDocumentPage(DocumentManager::kWhiteboardDocument, 0);
  EXPECT_EQ(observer_.log.Lines(), std::vector<std::string>{"DocumentChanged(1,0)"});
  EXPECT_EQ(store_.CurrentDocument(), 0);
  RecordingView view;
  EXPECT_TRUE(store_.ShowCurrentPage(&view));
  EXPECT_EQ(view.log.Lines(), std::vector<std::string>{"LoadPageImage()"});
  observer_.log.Clear();
  store_.ChangeDocumentPage(0, 0);  // already shown
  store_.ChangeDocumentPage(0, 1);  // the whiteboard has its page 0 only
  EXPECT_TRUE(observer_.log.Lines().empty());
  EXPECT_EQ(store_.CurrentDocument(), 0);
  store_.ChangeDocumentPage(1, 2);
  EXPECT_EQ(observer_.log.Lines(), std::vector<std::string>{"DocumentChanged(0,1)"});
  // it is no document of the list, and counts against no limit
  EXPECT_EQ(store_.GetDocumentCount(), 1);
  EXPECT_EQ(store_.GetDocuments().size(), 1u);
}

// The whiteboard takes drawings like a page: they are kept, shown while it
// is on the board, replayed when it is shown again, and cleared with the
// pointer. The service's account of it replaces what was kept (its
// drawings follow); leaving the classroom forgets it. Its page 1 is none.
TEST_F(StoreTest, TheWhiteboardKeepsItsDrawingsAndClearsLikeAPage) {
  const int32_t board = DocumentManager::kWhiteboardDocument;
  store_.AddDocument(kTeacher, 1, 3, 1, u"poster.pdf");
  store_.ChangeDocumentPage(board, 0);
  EXPECT_FALSE(store_.HasPage(board, 0)) << "nothing told of it yet";
  ASSERT_TRUE(store_.SetDocumentPage(board, 0, 0, 0, -1, -1, 2, "", 0));
  EXPECT_TRUE(store_.HasPage(board, 0));
  EXPECT_TRUE(store_.IsCurrentPage(board, 0));
  observer_.log.Clear();
  CPageDraw d;
  const std::string line = d.SetLine(false, 3, 0xFF, 10, 20, 30, 40), mark = d.SetMark(5, 6);
  ASSERT_TRUE(store_.AddPageDraw(board, 0, line));
  ASSERT_TRUE(store_.AddPageDraw(board, 0, mark));
  ASSERT_TRUE(store_.SetPageCursorPos(board, 0, 50, 60));
  EXPECT_EQ(observer_.log.Lines(),
            (std::vector<std::string>{"DrawAdded(" + std::to_string(line.size()) + ")",
                                      "DrawAdded(" + std::to_string(mark.size()) + ")", "Cursor(50,60)"}));
  EXPECT_FALSE(store_.AddPageDraw(board, 1, mark));
  EXPECT_FALSE(store_.SetDocumentPage(board, 1, 0, 0, -1, -1, 0, "", 0));

  // a document shown in between, then the whiteboard again
  store_.ChangeDocumentPage(1, 1);
  observer_.log.Clear();
  ASSERT_TRUE(store_.AddPageDraw(board, 0, mark));
  EXPECT_TRUE(observer_.log.Lines().empty()) << "not on the board now";
  store_.ChangeDocumentPage(board, 0);
  RecordingView view;
  ASSERT_TRUE(store_.ShowCurrentPage(&view));
  EXPECT_EQ(view.log.Lines(), (std::vector<std::string>{"LoadPageImage()", "DrawLine(0,255,3,10,20,30,40,1,0)",
                                                        "DrawMark(5,6,0)", "DrawMark(5,6,0)", "ShowCursor(50,60,0)"}));

  observer_.log.Clear();
  ASSERT_TRUE(store_.ClearPageDraws(board, 0));
  EXPECT_EQ(observer_.log.Lines(), std::vector<std::string>{"Cleared()"});
  RecordingView cleared;
  ASSERT_TRUE(store_.ShowCurrentPage(&cleared));
  EXPECT_EQ(cleared.log.Lines(), std::vector<std::string>{"LoadPageImage()"});

  ASSERT_TRUE(store_.AddPageDraw(board, 0, line));
  store_.Reset();
  EXPECT_FALSE(store_.HasPage(board, 0));
  store_.SetCurrentDocument(board);
  RecordingView afterReset;
  ASSERT_TRUE(store_.ShowCurrentPage(&afterReset));
  EXPECT_EQ(afterReset.log.Lines(), std::vector<std::string>{"LoadPageImage()"});
}

// A document given up drops its entries and the image files only it named;
// a file another document's page names stays.
TEST_F(StoreTest, ADocumentGivenUpDropsItsOwnPageImages) {
  const std::string own = PresentImage("only document 4"), shared = PresentImage("in both");
  store_.AddDocument(kMe, 3, 1, 1, u"a");
  store_.AddDocument(kMe, 4, 3, 1, u"b");
  ASSERT_TRUE(store_.SetDocumentPage(3, 1, 0, 0, -1, -1, 0, shared, 0));
  ASSERT_TRUE(store_.SetDocumentPage(4, 1, 0, 0, -1, -1, 0, own, 0));
  ASSERT_TRUE(store_.SetDocumentPage(4, 2, 0, 0, -1, -1, 0, shared, 0));
  store_.DropPageImages(4);
  EXPECT_EQ(store_.CountDocumentPages(4), 0);
  EXPECT_EQ(store_.GetPageImageFile(3, 1), shared);
  EXPECT_FALSE(std::filesystem::exists(images_ + own));
  EXPECT_TRUE(std::filesystem::exists(images_ + shared));
}

TEST_F(StoreTest, PageImageEntriesCountsAndListOfLargeIds) {
  store_.AddDocument(kMe, 123456789, 987654321, 1, u"d");
  store_.AddDocument(kMe, 5, 2, 1, u"e");
  for (int32_t p : {987654321, 1}) store_.SetDocumentPage(123456789, p, 0, 0, -1, -1, 0, "x", 0);
  store_.SetDocumentPage(5, 1, 0, 0, -1, -1, 0, "x", 0);
  EXPECT_EQ(store_.CountDocumentPages(123456789), 2);
  EXPECT_EQ(store_.IncrementPageDownloadCount(5, 1), 1);
  EXPECT_EQ(store_.DecrementPageDownloadCount(5, 1), 0);
  EXPECT_TRUE(store_.GetPageList().empty());  // nothing transferred yet
  store_.OnUploadComplete("123456789_987654321");
  store_.OnUploadComplete("5_1");
  // Not cut at nine characters.
  EXPECT_EQ(store_.GetPageList(), (std::vector<std::string>{"123456789:987654321", "5:1"}));
  store_.RemovePageImages(123456789);
  EXPECT_EQ(store_.CountDocumentPages(123456789), 0);
  EXPECT_EQ(store_.CountDocumentPages(5), 1);
}

TEST(PageKey, ParsesWhatItCanAndKeepsTheRest) {
  struct Case {
    const char* key;
    int32_t d, p;
  };
  const Case cases[] = {{"12_3", 12, 3}, {"12_", 12, -1},   {"", -1, -1},  {"ab", -1, -1},
                        {"7", 7, -1},    {"-4_-5", -4, -5}, {"1:2", 1, 2}, {"screen_shot", -1, -1}};
  for (const Case& c : cases) {
    int32_t d = -1, p = -1;
    CDocumentManager::ParsePageKey(c.key, d, p);
    EXPECT_EQ(d, c.d) << c.key;
    EXPECT_EQ(p, c.p) << c.key;
  }
  EXPECT_EQ(CDocumentManager::MakePageKey(12, 3), "12_3");
}

TEST(TransferAdapter, MapsImageEventsOnlyOnceBound) {
  DocumentManager::CFileTransferInterface adapter;
  RecordingTransferObserver observer;
  EXPECT_EQ(adapter.handle_event("k", "n", IMAGE_EVENT_UPLOAD_DONE, 0), 0);  // not bound yet
  adapter.SetObserver(&observer);
  for (int code = 0; code <= 8; ++code) adapter.handle_event("k", "n", code, code * 10);
  EXPECT_EQ(observer.log.Lines(),
            (std::vector<std::string>{"UploadComplete(k)", "DownloadComplete(k)", "UploadSent(k)", "DownloadSent(k)",
                                      "UploadProgress(k,50)", "DownloadProgress(k,60)", "DownloadFailed(k)"}));
}

// The transfer library's threads deliver their events while another thread
// may be loading a library (the codecs, at the classroom's entry). A first
// event on a new thread must not wait for the loader's lock.
TEST(TransferAdapter, FirstEventsOfAThreadDoNotWaitForALibraryLoad) {
  DocumentManager::CFileTransferInterface adapter;
  RecordingTransferObserver observer;
  adapter.SetObserver(&observer);
  HeldLoaderLock loading(LOADER_LOCK_HOLDER);
  ASSERT_TRUE(loading.Held());
  auto delivered = std::async(std::launch::async, [&] {
    {
      DocumentManager::CFileTransferInterface::EventDeferral deferral(adapter);
      adapter.handle_event("4_1", "n", IMAGE_EVENT_DOWNLOAD_PROGRESS, 50);
    }
    adapter.handle_event("4_1", "n", IMAGE_EVENT_DOWNLOAD_DONE, 100);
  });
  const bool inTime = delivered.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  loading.Release();
  EXPECT_TRUE(inTime) << "the thread's first event waited for the library being loaded";
  delivered.get();
  EXPECT_EQ(observer.log.Lines(), (std::vector<std::string>{"DownloadProgress(4_1,50)", "DownloadComplete(4_1)"}));
}

TEST(TransferAdapter, ContentNameCheckMatchesTheLibrary) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"0123456789ABCDEF0123456789abcdef", true},
      {"0123456789ABCDEF0123456789ABCDEF.gif", true},
      {"0123456789ABCDEF0123456789ABCDEF.abcdefghij", true},
      {"0123456789ABCDEF0123456789ABCDEF.abcdefghijk", false},
      {"0123456789ABCDEF0123456789ABCDEF.", false},
      {"0123456789ABCDEF0123456789ABCDE", false},
      {"0123456789ABCDEF0123456789ABCDEG.gif", false},
      {"0123456789ABCDEF0123456789ABCDEF/x", false},
      {"../0123456789ABCDEF0123456789AB.gif", false},
      {"0123456789ABCDEF0123456789ABCDEF.g/f", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DocumentManager::IsImageFileName(c.name), c.valid) << c.name;
    EXPECT_EQ(image_name_is_valid(c.name), c.valid) << c.name;
  }
}

}  // namespace

namespace {

// The program's store is shut down and freed before the process ends: its
// conversion is joined and the image transfer ended while the library still
// stands, never by a static destructor after it.
TEST(StoreInstance, DestroyEndsTheImageTransfer) {
  TempFolder dir;
  CDocumentManager& store = CDocumentManager::GetInstance();
  ASSERT_EQ(&store, &CDocumentManager::GetInstance());
  ASSERT_TRUE(store.Init(platform::utf8_to_utf16(dir.path() + "images/"), u"", 1));
  write_file(dir.path() + "images/page.gif", "x");
  CIMImageTransferInterface probe;
  EXPECT_NE(probe.upload_imagefile("", "0123456789ABCDEF0123456789ABCDEF.gif", 1, "127.0.0.1", 9),
            IMAGE_RESULT_NOT_READY);
  store.AddLocalDocument(u"never-resumed.txt", 1);
  CDocumentManager::DestroyInstance();
  EXPECT_EQ(probe.upload_imagefile("", "0123456789ABCDEF0123456789ABCDEF.gif", 1, "127.0.0.1", 9),
            IMAGE_RESULT_NOT_READY);
  CDocumentManager::DestroyInstance();  // a second time does nothing
}

}  // namespace

namespace {

class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    images_ = dir_.path() + "images/";
    std::filesystem::create_directories(images_);
    adapter_.SetObserver(&observer_);
    ASSERT_EQ(adapter_.Init(platform::utf8_to_utf16(images_)), 0);
    // Nothing listens there: queued transfers simply stay queued.
    adapter_.SetImageService("127.0.0.1", 9);
    adapter_.SetScreenShotService("127.0.0.1", 9);
  }
  void TearDown() override { adapter_.Fini(); }

  TempFolder dir_;
  std::string images_;
  RecordingTransferObserver observer_;
  DocumentManager::CFileTransferInterface adapter_;
};

// Outside the store nothing holds the events back: an image already present
// is reported complete before the request returns.
TEST_F(AdapterTest, PresentImageIsCompleteBeforeDownloadReturns) {
  const std::string name = content_name("here", ".gif");
  write_file(images_ + name, "here");
  EXPECT_EQ(adapter_.DownloadPage(name, "3_4"), IMAGE_RESULT_EXISTS);
  EXPECT_EQ(observer_.log.Lines(), std::vector<std::string>{"DownloadComplete(3_4)"});
  EXPECT_EQ(adapter_.DownloadPage("../../etc/passwd", "3_5"), IMAGE_RESULT_BAD_NAME);
}

TEST_F(AdapterTest, IdenticalScreenshotIsDeletedAndStillUploaded) {
  write_file(dir_.path() + "shot1.jpg", "same picture");
  write_file(dir_.path() + "shot2.jpg", "same picture");
  std::string first, second;
  EXPECT_EQ(adapter_.UploadScreenShot(platform::utf8_to_utf16(dir_.path() + "shot1.jpg"), first), 0);
  EXPECT_EQ(first, content_name("same picture", ".jpg"));
  EXPECT_FALSE(file_exists(dir_.path() + "shot1.jpg"));  // moved into the image folder
  EXPECT_EQ(adapter_.UploadScreenShot(platform::utf8_to_utf16(dir_.path() + "shot2.jpg"), second), 0);
  EXPECT_EQ(second, first);
  EXPECT_FALSE(file_exists(dir_.path() + "shot2.jpg"));  // the duplicate is deleted
  EXPECT_EQ(read_file(images_ + first), "same picture");
}

// The library's lines land in the program's log, under a logger of their
// own and at their level: a refusal is a warning (and so on stderr, in the
// program's words), nothing in the library's own "picport: " form.
TEST_F(AdapterTest, LibraryLinesReachTheProgramsLogUnderTheirOwnLogger) {
  TempFolder logs;
  ASSERT_TRUE(InitLogging(logs.path(), true, 2));
  struct Keep : log4cplus::Appender {
    ~Keep() override { destructorImpl(); }
    void close() override {}
    void append(const log4cplus::spi::InternalLoggingEvent& e) override {
      lines.push_back(e.getLoggerName() + " " + std::to_string(e.getLogLevel()) + " " + e.getMessage());
    }
    std::vector<std::string> lines;
  };
  auto* keep = new Keep;
  const log4cplus::SharedAppenderPtr kept(keep);
  log4cplus::Logger program = log4cplus::Logger::getInstance("logger");
  program.addAppender(kept);
  testing::internal::CaptureStderr();
  EXPECT_EQ(adapter_.DownloadPage("../../etc/passwd", "3_5"), IMAGE_RESULT_BAD_NAME);
  const std::string err = testing::internal::GetCapturedStderr();
  program.removeAllAppenders();
  program.setLogLevel(log4cplus::OFF_LOG_LEVEL);
  ASSERT_EQ(keep->lines.size(), 2u) << testing::PrintToString(keep->lines);
  EXPECT_EQ(keep->lines[0].rfind("logger.docs 0 download file", 0), 0u) << keep->lines[0];
  EXPECT_EQ(keep->lines[1], "logger.picport 30000 download refused: \"../../etc/passwd\" is not an image name");
  EXPECT_EQ(err, "lumora WARN: download refused: \"../../etc/passwd\" is not an image name\n");
  EXPECT_NE(read_file(logs.path() + "log.log").find("download refused"), std::string::npos);
}

}  // namespace
