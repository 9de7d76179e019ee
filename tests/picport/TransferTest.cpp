// Uploads and downloads through the loopback image server, including every
// fault the server can inject. Time-outs are shortened through the manager's
// settings; waits are bounded and end as soon as the awaited event arrives.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "ImageServerProcess.h"
#include "PicportTestFiles.h"
#include "RecordingObserver.h"
#include "picport/CImageTransferManager.h"
#include "picport/ImageName.h"
#include "platform/Text.h"

namespace {

constexpr uint64_t kShortTimeoutMs = 400;

class TransferTest : public ::testing::Test {
 protected:
  // Sets the request time-out on the shared manager before the observer starts on the temporary
  // folder. The manager is one instance for every test, so TearDown puts the defaults back. The
  // ASSERT here ends only this helper, not the calling test.
  void start(uint64_t request_timeout_ms = kShortTimeoutMs) {
    CImageTransferManager::instance().set_request_timeout(request_timeout_ms);
    ASSERT_EQ(observer_.init(platform::utf8_to_utf16(dir_.path()).c_str(), 4194304, 300000, 4096, 0, 5, "image"), 0);
  }
  // Stops the observer first, then restores both time-outs that tests may change, so no setting
  // carries into the next test.
  void TearDown() override {
    observer_.fini();
    CImageTransferManager::instance().set_request_timeout(CImageTransferQueue::kRequestTimeoutMs);
    CImageTransferManager::instance().set_connect_timeout(CImageTransferConnection::kConnectTimeoutMs);
  }

  // An image in the client's folder; returns its name.
  std::string local_image(size_t size, uint32_t seed) {
    // The file is saved under a name made from its content, so it passes the name-against-digest
    // check in expect_folder_sound.
    std::string content = test_content(size, seed);
    std::string name = content_name(content, ".png");
    write_file(dir_.path() + name, content);
    return name;
  }

  // Every file in the client's folder is a whole image under its own name.
  void expect_folder_sound() {
    // Looks only at the top level of the client folder. A file without a valid image name, or
    // whose digest does not match its name, fails the test, so a partial or stray download shows
    // up here.
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      const std::string file = e.path().filename().string();
      std::string hex;
      ASSERT_TRUE(image_name_is_valid(file)) << "stray file " << file;
      ASSERT_EQ(image_file_md5(e.path().string(), 1 << 23, &hex), 0);
      EXPECT_TRUE(image_name_matches_digest(file, hex)) << "corrupt file " << file;
    }
  }

  TempFolder dir_;
  RecordingObserver observer_;
};

TEST_F(TransferTest, UploadThenDownloadWithProgress) {
  ImageServerProcess server;
  start();
  // 3 * 4044 - 7 = 12125 bytes. The expected lists below have three progress steps for it: 33, 66
  // and 100.
  const std::string content = test_content(3 * 4044 - 7, 1);
  write_file(dir_.path() + "page001_1.png", content);
  char name[44] = {};
  // The file is saved under an arbitrary name, and the call writes the job's name into the buffer.
  // Every later lookup, on the server and in the client folder, goes by that name.
  ASSERT_EQ(observer_.upload_imagefile("page-1", platform::utf8_to_utf16(dir_.path() + "page001_1.png").c_str(), name,
                                       sizeof name, 1, 1, "127.0.0.1", server.image_port()),
            0);
  ASSERT_TRUE(observer_.wait_for(name, IMAGE_EVENT_UPLOAD_DONE));
  EXPECT_EQ(observer_.codes_for(name),
            (std::vector<std::pair<int, int>>{{3, 0}, {5, 0}, {5, 33}, {5, 66}, {5, 100}, {1, 0}}));
  EXPECT_EQ(read_file(server.image_store() + name), content);

  // With the client's copy removed, the read at the end can only see what the download wrote.
  std::filesystem::remove(dir_.path() + name);
  ASSERT_EQ(observer_.downdload_imagefile("page-1", name, "127.0.0.1", server.image_port()), 0);
  ASSERT_TRUE(observer_.wait_for(name, IMAGE_EVENT_DOWNLOAD_DONE));
  auto codes = observer_.codes_for(name);
  using Codes = std::vector<std::pair<int, int>>;
  // The first six recorded codes belong to the upload and were checked above, so only the
  // download's codes, from the seventh on, are compared.
  EXPECT_EQ(Codes(codes.begin() + 6, codes.end()),
            (std::vector<std::pair<int, int>>{{4, 0}, {6, 33}, {6, 66}, {2, 100}}));
  EXPECT_EQ(read_file(dir_.path() + name), content);
  for (const ImageEvent& e : observer_.events()) {
    EXPECT_EQ(e.key, "page-1");
  }
}

TEST_F(TransferTest, ScreenshotsGoToTheirOwnServerAndSwitchingServersWorks) {
  ImageServerProcess server;
  ImageServerProcess second;
  start();
  const std::string page = local_image(5000, 2);
  const std::string shot = local_image(6000, 3);
  ASSERT_EQ(observer_.upload_imagefile("p", page.c_str(), 1, "127.0.0.1", server.image_port()), 0);
  ASSERT_TRUE(observer_.wait_for(page, IMAGE_EVENT_UPLOAD_DONE));
  // The same client uploads under the screen_shot key to the server's screenshot port. The checks
  // below expect that file in the shot store and not in the image store.
  ASSERT_EQ(observer_.upload_imagefile("screen_shot", shot.c_str(), 1, "127.0.0.1", server.shot_port()), 0);
  ASSERT_TRUE(observer_.wait_for(shot, IMAGE_EVENT_UPLOAD_DONE));
  // The same page goes to a second server, so the client must switch servers between jobs.
  ASSERT_EQ(observer_.upload_imagefile("p", page.c_str(), 1, "127.0.0.1", second.image_port()), 0);
  ASSERT_TRUE(observer_.wait_for_any(page, {IMAGE_EVENT_UPLOAD_DONE}));
  EXPECT_TRUE(file_exists(server.image_store() + page));
  EXPECT_TRUE(file_exists(server.shot_store() + shot));
  EXPECT_FALSE(file_exists(server.image_store() + shot));
  // The second server has it only once the second upload has finished.
  for (int i = 0; i < 3000 && !file_exists(second.image_store() + page); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(file_exists(second.image_store() + page));
}

TEST_F(TransferTest, LossOnTheFirstConnectionRestartsTheUploadAtOnce) {
  // The time-out is far away: only the reported loss can bring the upload back.
  ImageServerProcess server({"--fault", "close-upload"});
  start(CImageTransferQueue::kRequestTimeoutMs * 10);
  const std::string name = local_image(3 * 4044, 4);
  ASSERT_EQ(observer_.upload_imagefile("k", name.c_str(), 1, "127.0.0.1", server.image_port()), 0);
  ASSERT_TRUE(observer_.wait_for(name, IMAGE_EVENT_UPLOAD_DONE));
  // Each UPLOAD_STARTED code is one attempt. Two means the attempt the server cut off plus exactly
  // one restart.
  int requests = 0;
  for (auto [code, percent] : observer_.codes_for(name)) {
    requests += code == IMAGE_EVENT_UPLOAD_STARTED;
  }
  EXPECT_EQ(requests, 2);
}

// Holds the fault the server is started with, the direction of the job, and the event the job must
// end with.
struct FaultCase {
  const char* fault;
  bool upload;
  int outcome;  // the event that ends the job
};

// Lets gtest print a case in failure output as, for example, "corrupt download".
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.fault << (c.upload ? " upload" : " download"); }

class FaultTest : public TransferTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, EveryFaultEndsInARetryOrAReportedFailure) {
  const FaultCase& c = GetParam();
  std::vector<std::string> args = {"--fault", c.fault};
  // The delay case starts the server with a 20 ms delay option instead of a --fault name.
  if (std::string(c.fault) == "delay") {
    args = {"--delay-ms", "20"};
  }
  ImageServerProcess server(args);
  start();
  const std::string content = test_content(2 * 4044 + 100, 5);
  const std::string name = content_name(content, ".png");
  // An upload starts from the client folder. A download starts from a copy placed straight into
  // the server's store.
  if (c.upload) {
    write_file(dir_.path() + name, content);
    ASSERT_EQ(observer_.upload_imagefile("k", name.c_str(), 1, "127.0.0.1", server.image_port()), 0);
  } else {
    write_file(server.image_store() + name, content);
    ASSERT_EQ(observer_.downdload_imagefile("k", name.c_str(), "127.0.0.1", server.image_port()), 0);
  }
  const int done = c.upload ? IMAGE_EVENT_UPLOAD_DONE : IMAGE_EVENT_DOWNLOAD_DONE;
  // The wait ends on the job's success event or on a download failure. Whichever event it returns
  // must be the case's outcome.
  EXPECT_EQ(observer_.wait_for_any(name, {done, IMAGE_EVENT_DOWNLOAD_FAILED}), c.outcome);
  // An upload must always land whole on the server. A download must either deliver the whole
  // content or leave no file under its name.
  if (c.upload) {
    EXPECT_EQ(read_file(server.image_store() + name), content);
  } else if (c.outcome == IMAGE_EVENT_DOWNLOAD_DONE) {
    EXPECT_EQ(read_file(dir_.path() + name), content);
  } else {
    EXPECT_FALSE(file_exists(dir_.path() + name));
  }
  expect_folder_sound();
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest,
                         ::testing::Values(FaultCase{"no-final", true, IMAGE_EVENT_UPLOAD_DONE},
                                           FaultCase{"close-upload", true, IMAGE_EVENT_UPLOAD_DONE},
                                           FaultCase{"answer-1", true, IMAGE_EVENT_UPLOAD_DONE},
                                           FaultCase{"answer-minus1", true, IMAGE_EVENT_UPLOAD_DONE},
                                           FaultCase{"short-answer", true, IMAGE_EVENT_UPLOAD_DONE},
                                           FaultCase{"delay", true, IMAGE_EVENT_UPLOAD_DONE},
                                           FaultCase{"close-download", false, IMAGE_EVENT_DOWNLOAD_DONE},
                                           FaultCase{"wrong-name", false, IMAGE_EVENT_DOWNLOAD_DONE},
                                           FaultCase{"skip-index", false, IMAGE_EVENT_DOWNLOAD_DONE},
                                           FaultCase{"bad-length", false, IMAGE_EVENT_DOWNLOAD_DONE},
                                           FaultCase{"silent", false, IMAGE_EVENT_DOWNLOAD_DONE},
                                           FaultCase{"delay", false, IMAGE_EVENT_DOWNLOAD_DONE},
                                           FaultCase{"corrupt", false, IMAGE_EVENT_DOWNLOAD_FAILED},
                                           FaultCase{"oversize", false, IMAGE_EVENT_DOWNLOAD_FAILED}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           // Parameter names may hold only letters, digits and underscores, so
                           // each '-' becomes '_'. For example, the upload case answer-minus1
                           // becomes upload_answer_minus1.
                           std::string n = std::string(info.param.upload ? "upload_" : "download_") + info.param.fault;
                           for (char& ch : n) {
                             ch = ch == '-' ? '_' : ch;
                           }
                           return n;
                         });

// While the server owes the final answer the worker has nothing to send: it
// sleeps instead of planning nothing over and over.
TEST_F(TransferTest, WorkerSleepsWhileAnAnswerIsOutstanding) {
  ImageServerProcess server({"--fault", "no-final"});
  start(CImageTransferQueue::kRequestTimeoutMs);
  const std::string a = local_image(3 * 4044, 9);
  ASSERT_EQ(observer_.upload_imagefile("k", a.c_str(), 1, "127.0.0.1", server.image_port()), 0);
  CImageTransferQueue& queue = CImageTransferManager::instance().queue();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls every millisecond, for at most 20 seconds, until the job reaches IMAGE_JOB_ALL_SENT. The
  // server never sends its final answer, so the job should stay in that state.
  while (queue.job_state(a, true) != IMAGE_JOB_ALL_SENT && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(queue.job_state(a, true), IMAGE_JOB_ALL_SENT);
  const uint64_t before = queue.worker_passes();
  // Not a wait for an event: the interval over which passes are counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // At most three passes in 500 ms allows a few wake-ups. A worker looping without sleeping would
  // count far more.
  const uint64_t passes = queue.worker_passes() - before;
  EXPECT_LE(passes, 3u) << "the worker spun while waiting for the server";
  EXPECT_EQ(queue.job_state(a, true), IMAGE_JOB_ALL_SENT);
}

TEST_F(TransferTest, FiniWithQueuedJobsReportsNothingAndInitStartsEmpty) {
  // The server never accepts: the uploads stay queued.
  ImageServerProcess server({"--fault", "answer-1:1000"});
  start(CImageTransferQueue::kRequestTimeoutMs);
  const std::string a = local_image(100, 6);
  const std::string b = local_image(100, 7);
  // Two uploads, plus a download of a name that was never placed in the server's store, make three
  // jobs.
  ASSERT_EQ(observer_.upload_imagefile("k", a.c_str(), 1, "127.0.0.1", server.image_port()), 0);
  ASSERT_EQ(observer_.upload_imagefile("k", b.c_str(), 1, "127.0.0.1", server.image_port()), 0);
  ASSERT_EQ(observer_.downdload_imagefile("k", content_name("c", ".png").c_str(), "127.0.0.1", server.image_port()), 0);
  // Which upload goes out first depends on whether the worker took up the
  // first before the second was queued; either way one is waiting for the
  // server's acceptance and the others are queued when fini comes.
  ASSERT_NE(observer_.wait_for_first({a, b}, IMAGE_EVENT_UPLOAD_STARTED), "");
  // These are the events heard so far. Nothing may be added by fini, by the restart, or by the
  // worker passes that follow it.
  const size_t heard = observer_.count();
  EXPECT_EQ(observer_.fini(), 0);
  EXPECT_EQ(CImageTransferManager::instance().queue().job_count(), 0u);
  start();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a few worker passes
  EXPECT_EQ(observer_.count(), heard);
}

// A loopback listener whose accept queue is full: further connects get no
// answer until they give up.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zero port left by a{} lets bind pick a free loopback port, which getsockname reads back
    // before it is stored.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len);
    ::listen(fd_, 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // A second socket connects once and is never accepted. Its connection stays in the listener's
    // accept queue, which with the backlog of 0 leaves later connects unanswered.
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(filler_, reinterpret_cast<sockaddr*>(&a), len);
  }
  ~SilentListener() {
    ::close(filler_);
    ::close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  int filler_ = -1;
  uint16_t port_ = 0;
};

TEST_F(TransferTest, UnansweredConnectHoldsNeitherTheJobLockNorFini) {
  using Clock = std::chrono::steady_clock;
  SilentListener listener;
  // 3000 ms keeps the connect pending well past the 200 ms sleep below, so the checks run while
  // the worker is still connecting.
  CImageTransferManager::instance().set_connect_timeout(3000);
  start();
  const std::string name = local_image(100, 8);
  ASSERT_EQ(observer_.upload_imagefile("k", name.c_str(), 1, "127.0.0.1", listener.port()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the worker is connecting

  // The job lock is free meanwhile: answers and time-outs are not held up.
  auto t0 = Clock::now();
  EXPECT_EQ(CImageTransferManager::instance().queue().job_state(name, true), IMAGE_JOB_PREPARED);
  // 2500 ms is under the 3000 ms connect time-out, so a job_state call that had to wait for the
  // connect to end would exceed it.
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(2500));

  // Shutdown waits at most for the connect time-out.
  t0 = Clock::now();
  EXPECT_EQ(observer_.fini(), 0);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(20));
  EXPECT_EQ(observer_.count(), 0u);
}

}  // namespace
