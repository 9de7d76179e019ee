// The store against the loopback image server: pages of another owner are
// downloaded when shown and replayed with their drawings; the owner's own
// text and PDF documents are converted, named by content, the first two
// pages uploaded, and reported ready with their page count.
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <sstream>

#include "../picport/ImageServerProcess.h"
#include "../picport/PicportTestFiles.h"
#include "DocRecorders.h"
#include "module/DocumentManager/CDocumentManager.h"

using DocumentManager::CDocumentManager;
using DocumentManager::CPageDraw;

namespace {

std::u16string W(const std::string& s) { return platform::utf8_to_utf16(s); }

std::string Md5sum(const std::string& path) {
  std::string out(32, '\0');
  FILE* p = ::popen(("md5sum '" + path + "'").c_str(), "r");
  if (p == nullptr) return "";
  const size_t n = std::fread(out.data(), 1, 32, p);
  ::pclose(p);
  out.resize(n);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Waits, with a bound, until the server's store holds `count` files.
bool WaitForServerFiles(const std::string& store, size_t count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    // The server writes each image under a hidden temporary name and renames
    // it when complete; only finished images count.
    size_t n = 0;
    std::istringstream listing(list_folder(store));
    for (std::string name; std::getline(listing, name);) {
      if (!name.empty() && name[0] != '.') ++n;
    }
    if (n >= count) return n == count;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
}

class StoreServerTest : public ::testing::Test {
 protected:
  void Start(int32_t me) {
    images_ = dir_.path() + "images/";
    ASSERT_TRUE(store_.Init(W(images_), W(dir_.path() + "docs/"), me));
    store_.Transfer().SetImageService("127.0.0.1", server_.image_port());
    store_.SetObserver(&observer_);
  }

  ImageServerProcess server_;
  TempFolder dir_;
  std::string images_;
  RecordingDocumentObserver observer_;
  CDocumentManager store_;
};

TEST_F(StoreServerTest, AnotherOwnersShownPageIsDownloadedAndReplayed) {
  Start(2);
  const std::string content = test_content(20000, 5);
  const std::string name = content_name(content, ".gif");
  write_file(server_.image_store() + name, content);

  store_.AddDocument(1, 30, 4, 1, u"/teacher/slides.pdf");
  store_.ChangeDocumentPage(30, 1);
  ASSERT_TRUE(store_.SetDocumentPage(30, 1, 0, 0, 40, 50, 2, name, 1));
  CPageDraw d;
  ASSERT_TRUE(store_.AddPageDraw(30, 1, d.SetLine(false, 2, 0xFF, 1, 2, 3, 4)));
  ASSERT_TRUE(store_.AddPageDraw(30, 1, d.SetText(u"答案", u"宋体", 12, 0, 5, 6, 70, 80)));
  ASSERT_TRUE(observer_.log.WaitFor("Done(1,30,1)"));
  EXPECT_TRUE(observer_.log.Has("Started(1,30,1)"));
  EXPECT_EQ(Md5sum(images_ + name) + ".gif", name);
  EXPECT_EQ(store_.GetPageList(), std::vector<std::string>{"30:1"});

  RecordingView view;
  ASSERT_TRUE(store_.ShowCurrentPage(&view));
  EXPECT_EQ(view.log.Lines(),
            (std::vector<std::string>{"LoadPageImage(" + images_ + name + ")", "DrawLine(0,255,2,1,2,3,4,1,0)",
                                      "DrawText(0,宋体,12,5,6,70,80,答案,0)", "ShowCursor(40,50,0)"}));
}

// A PDF of `pages` pages, each with a different rectangle.
void MakePdf(const std::string& path, int pages) {
  cairo_surface_t* pdf = cairo_pdf_surface_create(path.c_str(), 200, 150);
  cairo_t* cr = cairo_create(pdf);
  for (int i = 0; i < pages; ++i) {
    cairo_set_source_rgb(cr, 0.1 * i, 0.2, 0.8);
    cairo_rectangle(cr, 10 + 5 * i, 10, 50, 50);
    cairo_fill(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  cairo_surface_destroy(pdf);
}

TEST_F(StoreServerTest, OwnDocumentsAreConvertedAndOnlyTheFirstTwoPagesUploaded) {
  Start(1);
  struct Case {
    const char* file;
    int32_t id;
    int pages;
  };
  std::string text;
  for (int i = 1; i <= 61; ++i) text += "第" + std::to_string(i) + "行 line\n";
  write_file(dir_.path() + "notes.txt", text);
  MakePdf(dir_.path() + "deck.pdf", 4);
  const Case cases[] = {{"notes.txt", 11, 3}, {"deck.pdf", 12, 4}};
  size_t onServer = 0;
  for (const Case& c : cases) {
    const std::string path = dir_.path() + c.file;
    const std::string ready = "Ready(" + path + "," + std::to_string(c.id) + "," + std::to_string(c.pages) + ")";
    store_.AddLocalDocument(W(path), c.id);
    store_.ResumeConvertThread();
    ASSERT_TRUE(observer_.log.WaitForAnyPrefix({"Error(", ready}));
    ASSERT_TRUE(observer_.log.Has(ready)) << c.file;
    store_.StopConvertThread();
    EXPECT_TRUE(observer_.log.Has("Convert(" + std::to_string(c.pages) + "," + std::to_string(c.pages) + ")"));

    onServer += 2;
    ASSERT_TRUE(WaitForServerFiles(server_.image_store(), onServer)) << c.file;
    for (int page = 1; page <= c.pages; ++page) {
      const std::string name = store_.GetPageImageFile(c.id, page);
      ASSERT_FALSE(name.empty());
      EXPECT_EQ(Md5sum(images_ + name) + name.substr(32), name);  // named by content
      EXPECT_EQ(file_exists(server_.image_store() + name), page <= 2) << c.file << " page " << page;
    }
    EXPECT_EQ(store_.GetPageImageFile(c.id, 1).substr(32), c.pages == 3 ? ".jpg" : ".gif");
  }
}

}  // namespace

namespace {

// The whole way: the teacher's store converts a PDF and uploads its first
// pages; another participant's store (another process in the classroom,
// here the next store after the first one ended) downloads the shown page
// by the name the server announced and replays it with its drawings.
TEST(StoreServerPath, PageOfOneClientIsShownByAnother) {
  ImageServerProcess server;
  TempFolder dir;
  MakePdf(dir.path() + "lesson.pdf", 3);
  std::string announced;
  {
    RecordingDocumentObserver teacherWindow;
    CDocumentManager teacher;
    ASSERT_TRUE(teacher.Init(W(dir.path() + "teacher/images/"), W(dir.path() + "teacher/docs/"), 1));
    teacher.Transfer().SetImageService("127.0.0.1", server.image_port());
    teacher.SetObserver(&teacherWindow);
    teacher.AddLocalDocument(W(dir.path() + "lesson.pdf"), 40);
    teacher.ResumeConvertThread();
    ASSERT_TRUE(teacherWindow.log.WaitForAnyPrefix({"Error(", "Ready("}));
    ASSERT_TRUE(teacherWindow.log.Has("Ready(" + dir.path() + "lesson.pdf,40,3)"));
    announced = teacher.GetPageImageFile(40, 2);
    ASSERT_TRUE(WaitForServerFiles(server.image_store(), 2));
    teacher.Reset();
  }
  RecordingDocumentObserver studentWindow;
  CDocumentManager student;
  const std::string images = dir.path() + "student/images/";
  ASSERT_TRUE(student.Init(W(images), W(dir.path() + "student/docs/"), 2));
  student.Transfer().SetImageService("127.0.0.1", server.image_port());
  student.SetObserver(&studentWindow);
  student.AddDocument(1, 40, 3, 2, u"lesson.pdf");
  student.ChangeDocumentPage(40, 2);
  ASSERT_TRUE(student.SetDocumentPage(40, 2, 0, 0, -1, -1, 1, announced, 1));
  CPageDraw d;
  ASSERT_TRUE(student.AddPageDraw(40, 2, d.SetEraser(1, 2, 3, 4)));
  ASSERT_TRUE(studentWindow.log.WaitFor("Done(1,40,2)"));
  EXPECT_EQ(Md5sum(images + announced) + ".gif", announced);
  RecordingView view;
  ASSERT_TRUE(student.ShowCurrentPage(&view));
  EXPECT_EQ(view.log.Lines(),
            (std::vector<std::string>{"LoadPageImage(" + images + announced + ")", "Erase(0,1,2,3,4)"}));
}

}  // namespace
