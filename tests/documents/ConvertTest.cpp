// The conversion thread with a scripted converter front and the real
// image-transfer library: what is reported, what is recorded, retries,
// identical pages, stopping, and one conversion at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

#include "../picport/PicportTestFiles.h"
#include "DocRecorders.h"
#include "module/DocumentManager/CDocumentManager.h"

using DocumentManager::CDocumentManager;

namespace {

// How a scripted document behaves.
struct Script {
  bool opens = true;
  int pages = 1;
  // Renders of a page that return false before one that works.
  int falseRenders = 0;
  // Renders of a page that claim success but write no file.
  int missingFiles = 0;
  // Contents of page p is content + p, unless identical.
  bool identical = false;
  bool emptyFiles = false;
  // The page at which the front waits until the conversion is stopped (0: none).
  int waitForStopAt = 0;
  // The page at which the front waits for `release` (0: none).
  int waitForReleaseAt = 0;
  // The reason the front names for a failed open or render (0: none).
  int failure = 0;
};

struct Stage {
  std::map<std::u16string, Script> scripts;
  std::string folder;  // where the fake writes its page images
  CallLog log;         // Open and ToImage calls
  CDocumentManager* store = nullptr;
  std::atomic<bool> release{false};
};

class ScriptedFront : public DocumentManager::IConverterFront {
 public:
  explicit ScriptedFront(Stage& stage) : stage_(stage) {}
  void SetWorkFolder(const std::u16string&) override {}
  bool Open(const std::u16string& path, int& count) override {
    stage_.log.Add(Line("Open", U8(path)));
    script_ = stage_.scripts.at(path);
    path_ = U8(path);
    count = script_.pages;
    failure_ = script_.opens ? 0 : script_.failure;
    return script_.opens;
  }
  int FailureCode() const override { return failure_; }
  bool ToImage(int page, std::u16string& image) override {
    stage_.log.Add(Line("ToImage", path_, page));
    if (page == script_.waitForStopAt) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!stage_.store->ConvertStopRequested() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    }
    if (page == script_.waitForReleaseAt) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!stage_.release.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    }
    const std::string file = stage_.folder + "render" + std::to_string(++renders_) + ".gif";
    image = platform::utf8_to_utf16(file);
    if (tries_[page]++ < script_.falseRenders) {
      failure_ = script_.failure;
      return false;
    }
    if (tries_[page] <= script_.falseRenders + script_.missingFiles) return true;
    write_file(file, script_.emptyFiles ? std::string() : script_.identical ? path_ : path_ + std::to_string(page));
    return true;
  }

 private:
  Stage& stage_;
  Script script_;
  std::string path_;
  int renders_ = 0;
  std::map<int, int> tries_;
  int failure_ = 0;
};

class ConvertTest : public ::testing::Test {
 protected:
  ConvertTest() : store_([this] { return std::make_unique<ScriptedFront>(stage_); }) {}
  void SetUp() override {
    images_ = dir_.path() + "images/";
    stage_.folder = dir_.path();
    stage_.store = &store_;
    ASSERT_TRUE(store_.Init(platform::utf8_to_utf16(images_), platform::utf8_to_utf16(dir_.path() + "docs/"), 1));
    store_.SetObserver(&observer_);
  }
  // Converts one document to its end and returns what the observer heard.
  std::vector<std::string> Convert(const std::u16string& path, int32_t id, const Script& script) {
    stage_.scripts[path] = script;
    store_.AddLocalDocument(path, id);
    store_.ResumeConvertThread();
    EXPECT_TRUE(observer_.log.WaitForAnyPrefix({"Error(", "Ready("}));
    store_.StopConvertThread();  // the thread has reported its end; this joins it
    return observer_.log.Lines();
  }
  int Renders() {
    int n = 0;
    for (const auto& l : stage_.log.Lines()) n += l.rfind("ToImage", 0) == 0;
    return n;
  }

  TempFolder dir_;
  std::string images_;
  Stage stage_;
  RecordingDocumentObserver observer_;
  CDocumentManager store_;
};

TEST_F(ConvertTest, OnePageDocumentIsRecordedAndReady) {
  // Without a stop the thread runs to its end; wait for the report.
  stage_.scripts[u"one.txt"] = Script{};
  store_.AddLocalDocument(u"one.txt", 5);
  store_.ResumeConvertThread();
  ASSERT_TRUE(observer_.log.WaitFor("Ready(one.txt,5,1)"));
  store_.StopConvertThread();
  EXPECT_EQ(observer_.log.Lines(), (std::vector<std::string>{"Convert(1,1)", "Ready(one.txt,5,1)"}));
  const std::string name = store_.GetPageImageFile(5, 1);
  EXPECT_EQ(name, content_name("one.txt1", ".gif"));
  EXPECT_EQ(read_file(images_ + name), "one.txt1");
  EXPECT_FALSE(file_exists(stage_.folder + "render1.gif"));  // moved, not copied
}

TEST_F(ConvertTest, FailuresReportTheirCodeAfterTheRetriesAndNoReady) {
  struct Case {
    const char* name;
    Script script;
    const char* heard;  // the last report
    int renders;
  };
  const Case cases[] = {
      {"OpenFails", Script{.opens = false}, "Error(d,1)", 0},
      {"NoPages", Script{.pages = 0}, "Error(d,2)", 0},
      {"FileNeverWritten", Script{.missingFiles = 9}, "Error(d,3)", 4},
      {"RendererAlwaysFails", Script{.falseRenders = 9}, "Error(d,3)", 4},
      {"FileOnlyAtThirdRender", Script{.missingFiles = 2}, "Ready(d,1,1)", 3},
      {"RendererFailsThenWorks", Script{.falseRenders = 1, .missingFiles = 1}, "Ready(d,1,1)", 3},
      {"FileCannotBeNamed", Script{.emptyFiles = true}, "Error(d,4)", 1},
      // A failure the front can name is reported as it is, and not tried again.
      {"OpenFailsWithAReason", Script{.opens = false, .failure = 5}, "Error(d,5)", 0},
      {"RenderFailsWithAReason", Script{.falseRenders = 9, .failure = 6}, "Error(d,6)", 1},
      // Refused before its first page: a document of more pages than the
      // protocol can number could never be announced.
      {"MorePagesThanADocumentMayHave", Script{.pages = 32768}, "Error(d,11)", 0},
  };
  for (const Case& c : cases) {
    observer_.log.Clear();
    stage_.log.Clear();
    const auto heard = Convert(u"d", 1, c.script);
    ASSERT_FALSE(heard.empty()) << c.name;
    EXPECT_EQ(heard.back(), c.heard) << c.name;
    EXPECT_EQ(Renders(), c.renders) << c.name;
    const bool failed = std::string(c.heard).rfind("Error", 0) == 0;
    for (const auto& line : heard) {
      if (failed) {
        EXPECT_NE(line.rfind("Ready", 0), 0u) << c.name;
      }
    }
  }
}

TEST_F(ConvertTest, IdenticalPagesShareOneImage) {
  const auto heard = Convert(u"same", 3, Script{.pages = 2, .identical = true});
  EXPECT_EQ(heard.back(), "Ready(same,3,2)");
  const std::string name = content_name("same", ".gif");
  EXPECT_EQ(store_.GetPageImageFile(3, 1), name);
  EXPECT_EQ(store_.GetPageImageFile(3, 2), name);
  EXPECT_EQ(list_folder(images_), name + "\n");
  EXPECT_FALSE(file_exists(stage_.folder + "render2.gif"));  // the duplicate was deleted
}

TEST_F(ConvertTest, StopDuringPageFiveOfTenKeepsFivePagesAndReportsNothingMore) {
  stage_.scripts[u"ten"] = Script{.pages = 10, .waitForStopAt = 5};
  store_.AddLocalDocument(u"ten", 8);
  store_.ResumeConvertThread();
  ASSERT_TRUE(stage_.log.WaitFor("ToImage(ten,5)"));
  store_.StopConvertThread();
  EXPECT_EQ(store_.CountDocumentPages(8), 5);
  const auto heard = observer_.log.Lines();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), "Convert(10,5)");  // neither an error nor ready
  EXPECT_FALSE(stage_.log.Has("ToImage(ten,6)"));
}

TEST_F(ConvertTest, StopBeforeResumeEndsTheThreadSilently) {
  stage_.scripts[u"never"] = Script{};
  store_.AddLocalDocument(u"never", 2);
  store_.StopConvertThread();
  EXPECT_TRUE(stage_.log.Lines().empty());
  EXPECT_TRUE(observer_.log.Lines().empty());
  store_.ResumeConvertThread();  // nothing left to resume
}

TEST_F(ConvertTest, SecondDocumentWaitsForTheFirstToEnd) {
  stage_.scripts[u"first"] = Script{.pages = 2, .waitForReleaseAt = 2};
  stage_.scripts[u"second"] = Script{};
  store_.AddLocalDocument(u"first", 1);
  store_.ResumeConvertThread();
  ASSERT_TRUE(stage_.log.WaitFor("ToImage(first,2)"));
  auto add = std::async(std::launch::async, [&] { store_.AddLocalDocument(u"second", 2); });
  stage_.release = true;
  add.get();
  // When the second document was queued, the first had ended and reported.
  EXPECT_TRUE(observer_.log.Has("Ready(first,1,2)"));
  store_.ResumeConvertThread();
  ASSERT_TRUE(observer_.log.WaitFor("Ready(second,2,1)"));
  store_.StopConvertThread();
  EXPECT_EQ(store_.CountDocumentPages(1), 2);
}

TEST_F(ConvertTest, DocumentNeverResumedGivesWayToTheNextOne) {
  stage_.scripts[u"first"] = Script{};
  stage_.scripts[u"second"] = Script{};
  store_.AddLocalDocument(u"first", 1);
  store_.AddLocalDocument(u"second", 2);
  store_.ResumeConvertThread();
  ASSERT_TRUE(observer_.log.WaitFor("Ready(second,2,1)"));
  store_.StopConvertThread();
  EXPECT_EQ(stage_.log.Lines().front(), "Open(second)");
  EXPECT_EQ(observer_.log.Lines(), (std::vector<std::string>{"Convert(1,1)", "Ready(second,2,1)"}));
}

}  // namespace
