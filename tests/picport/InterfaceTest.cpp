// The exported interface without a server: naming and placing files,
// the checks made when transfers are queued, and the life cycle.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "PicportTestFiles.h"
#include "RecordingObserver.h"
#include "picport/CImageTransferManager.h"
#include "platform/Text.h"

namespace {

class InterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    images_ = std::string(dir_.path()) + "images";
    ::mkdir(images_.c_str(), 0700);
    // Without the trailing separator: the library adds it.
    ASSERT_EQ(observer_.init(platform::utf8_to_utf16(images_).c_str(), 4194304, 300000, 4096, 0, 5, "image"), 0);
    images_ += "/";
  }
  void TearDown() override { observer_.fini(); }

  std::string source(const std::string& file, const std::string& content) {
    write_file(dir_.path() + file, content);
    return dir_.path() + file;
  }

  int name_file(const std::string& path, char* out, size_t size, uint8_t mode) {
    return observer_.get_imagefile_name(platform::utf8_to_utf16(path).c_str(), out, size, mode);
  }

  TempFolder dir_;
  std::string images_;
  RecordingObserver observer_;
};

TEST_F(InterfaceTest, NamingModesLeaveNameCopyOrMove) {
  const std::string content = test_content(5000, 1);
  const std::string expected = content_name(content, ".png");
  const std::string a = source("a.png", content);
  char out[40] = {};

  EXPECT_EQ(name_file(a, out, sizeof out, 0), 0);
  EXPECT_EQ(std::string(out), expected);
  EXPECT_EQ(list_folder(images_), "");  // mode 0 only reads

  EXPECT_EQ(name_file(a, out, sizeof out, 2), 0);  // copy
  EXPECT_TRUE(file_exists(a));
  EXPECT_EQ(read_file(images_ + expected), content);

  const std::string b = source("b.png", content);
  std::memset(out, 0, sizeof out);
  EXPECT_EQ(name_file(b, out, sizeof out, 1), IMAGE_RESULT_EXISTS);
  EXPECT_EQ(std::string(out), expected);  // the name is given all the same
  EXPECT_TRUE(file_exists(b));            // and the second file stays where it is
  EXPECT_EQ(name_file(b, out, sizeof out, 0), 0);

  const std::string c = source("c", test_content(10, 2));
  EXPECT_EQ(name_file(c, out, sizeof out, 1), 0);  // move; no extension
  EXPECT_EQ(std::strlen(out), 32u);
  EXPECT_FALSE(file_exists(c));
  EXPECT_TRUE(file_exists(images_ + out));
}

TEST_F(InterfaceTest, FailedCopyOrMoveLeavesTheSourceAndNoImage) {
  observer_.fini();
  const std::string missing = dir_.path() + "no-such-folder/";
  ASSERT_EQ(observer_.init(platform::utf8_to_utf16(missing).c_str(), 0, 0, 0, 0, 0, nullptr), 0);
  const std::string a = source("a.png", "content");
  char out[44] = {};
  EXPECT_EQ(name_file(a, out, sizeof out, 1), IMAGE_RESULT_COPY_FAILED);
  EXPECT_EQ(name_file(a, out, sizeof out, 2), IMAGE_RESULT_COPY_FAILED);
  EXPECT_EQ(std::string(out), content_name("content", ".png"));
  EXPECT_EQ(read_file(a), "content");
  EXPECT_FALSE(file_exists(missing));
}

TEST_F(InterfaceTest, NameNeverRunsPastTheCallersBuffer) {
  const std::string path = source("long.abcdefghij", "x");  // a 43-byte name
  char out[48];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(name_file(path, out, 40, 0), IMAGE_RESULT_BAD_NAME);
  EXPECT_EQ(out[0], '\0');
  for (size_t i = 1; i < sizeof out; ++i) {
    ASSERT_EQ(out[i], '#') << "byte " << i << " written";
  }
  EXPECT_EQ(name_file(path, out, 44, 0), 0);
  EXPECT_EQ(std::strlen(out), 43u);

  // An extension that no image name may carry is refused before any copy.
  EXPECT_EQ(name_file(source("x.abcdefghijk", "x"), out, sizeof out, 1), IMAGE_RESULT_BAD_NAME);
  EXPECT_EQ(name_file(source("y.p g", "y"), out, sizeof out, 1), IMAGE_RESULT_BAD_NAME);
  EXPECT_EQ(list_folder(images_), "");
}

TEST_F(InterfaceTest, NamingRefusesWhatIsNotAnImageFile) {
  ::mkdir((dir_.path() + "folder.png").c_str(), 0700);
  struct Case {
    std::string path;
    int expected;
  } cases[] = {
      {source("max.png", std::string(4194304, 'm')), 0},
      {source("over.png", std::string(4194305, 'o')), IMAGE_RESULT_TOO_LARGE},
      {source("empty.png", ""), IMAGE_RESULT_EMPTY},
      {dir_.path() + "missing.png", IMAGE_RESULT_NO_FILE},
      {dir_.path() + "folder.png", IMAGE_RESULT_NO_FILE},
  };
  for (const Case& c : cases) {
    char out[44] = {};
    EXPECT_EQ(name_file(c.path, out, sizeof out, 1), c.expected) << c.path;
  }
  EXPECT_EQ(list_folder(images_), content_name(std::string(4194304, 'm'), ".png") + "\n");
}

TEST_F(InterfaceTest, PresentImageIsReportedOnTheCallingThreadAndMissingUploadIsRefused) {
  const std::string content = test_content(100, 3);
  const std::string name = content_name(content, ".png");
  write_file(images_ + name, content);

  EXPECT_EQ(observer_.downdload_imagefile("key", name.c_str(), "127.0.0.1", 1), IMAGE_RESULT_EXISTS);
  auto events = observer_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, IMAGE_EVENT_DOWNLOAD_DONE);
  EXPECT_EQ(events[0].percent, 0);
  EXPECT_EQ(events[0].key, "key");
  EXPECT_EQ(events[0].thread, std::this_thread::get_id());

  const std::string absent = content_name("absent", ".png");
  EXPECT_EQ(observer_.upload_imagefile("key", absent.c_str(), 1, "127.0.0.1", 1), IMAGE_RESULT_NO_FILE);
  EXPECT_EQ(observer_.upload_imagefile("key", "../../x.png", 1, "127.0.0.1", 1), IMAGE_RESULT_BAD_NAME);
  EXPECT_EQ(observer_.downdload_imagefile("key", "../../x.png", "127.0.0.1", 1), IMAGE_RESULT_BAD_NAME);
  EXPECT_EQ(observer_.count(), 1u);
  EXPECT_EQ(CImageTransferManager::instance().queue().job_count(), 0u);
}

// The program's handler can wait on one thread for a lock that another
// thread holds while it queues an image already present, whose event comes
// at once on that second thread. The second event must reach its handler
// while the first is still in its own, or the two threads wait for each
// other for ever.
TEST_F(InterfaceTest, AnEventOnOneThreadIsNotHeldBackByAHandlerOnAnother) {
  class WaitingObserver : public CIMImageTransferInterface {
   public:
    int handle_event(const char*, const char* name, int, int) override {
      std::unique_lock<std::mutex> lock(mutex_);
      if (std::string(name) == first_) {
        in_first_ = true;
        cv_.notify_all();
        // a bound, so that the fault fails the test rather than hanging it
        second_seen_in_first_ = cv_.wait_for(lock, std::chrono::seconds(10), [&] { return second_; });
      } else {
        second_ = true;
        cv_.notify_all();
      }
      return 0;
    }
    std::string first_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool in_first_ = false;
    bool second_ = false;
    bool second_seen_in_first_ = false;
  } waiting;
  const std::string first = content_name(test_content(100, 7), ".png");
  const std::string second = content_name(test_content(100, 8), ".png");
  write_file(images_ + first, test_content(100, 7));
  write_file(images_ + second, test_content(100, 8));
  waiting.first_ = first;
  ASSERT_EQ(waiting.init(platform::utf8_to_utf16(images_).c_str(), 0, 0, 0, 0, 0, nullptr), 0);

  auto other =
      std::async(std::launch::async, [&] { return waiting.downdload_imagefile("1_1", first.c_str(), "127.0.0.1", 1); });
  {
    std::unique_lock<std::mutex> lock(waiting.mutex_);
    ASSERT_TRUE(waiting.cv_.wait_for(lock, std::chrono::seconds(30), [&] { return waiting.in_first_; }));
  }
  EXPECT_EQ(waiting.downdload_imagefile("1_2", second.c_str(), "127.0.0.1", 1), IMAGE_RESULT_EXISTS);
  EXPECT_EQ(other.get(), IMAGE_RESULT_EXISTS);
  EXPECT_TRUE(waiting.second_seen_in_first_);
  EXPECT_EQ(waiting.fini(), 0);
}

TEST_F(InterfaceTest, LifeCycle) {
  // A second init only changes who hears the events.
  RecordingObserver other;
  const std::string content = test_content(100, 4);
  const std::string name = content_name(content, ".png");
  write_file(images_ + name, content);
  ASSERT_EQ(other.init(u"/elsewhere/", 0, 0, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(CImageTransferManager::instance().folder(), images_);
  EXPECT_EQ(other.downdload_imagefile("k", name.c_str(), "127.0.0.1", 1), IMAGE_RESULT_EXISTS);
  EXPECT_EQ(other.count(), 1u);
  EXPECT_EQ(observer_.count(), 0u);

  // Nothing is queued, and nothing heard, outside init..fini.
  EXPECT_EQ(other.fini(), 0);
  EXPECT_EQ(other.downdload_imagefile("k", name.c_str(), "127.0.0.1", 1), IMAGE_RESULT_NOT_READY);
  EXPECT_EQ(other.count(), 1u);
}

}  // namespace
