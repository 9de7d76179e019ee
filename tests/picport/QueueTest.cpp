// The transfer queue driven pass by pass: a recording link stands in for the
// connection and a manual clock for time, so order, retries and time-outs
// are seen without threads or sleeping.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PicportTestFiles.h"
#include "picport/CIMImageTransferInterface.h"
#include "picport/CImageTransferQueue.h"
#include "platform/ManualClock.h"

namespace {

class RecordingLink : public CImageTransferLink {
 public:
  int connect_to(const std::string& address, uint16_t port) override {
    ++connects;
    last_address = address;
    last_port = port;
    if (while_connecting) {
      while_connecting();
    }
    return refuse_connect ? -1 : 0;
  }
  int send_all(const char* data, int len) override {
    if (sends_left == 0) {
      return -1;
    }
    if (sends_left > 0) {
      --sends_left;
    }
    sent.emplace_back(data, data + len);
    return 0;
  }
  void close() override { ++closes; }
  void interrupt(bool) override {}

  // Commands of what was sent, with the name of each.
  std::vector<std::pair<int, std::string>> commands() const {
    std::vector<std::pair<int, std::string>> out;
    for (const ImageBuffer& b : sent) {
      ImageMessage m;
      image_parse_message(b.data(), static_cast<int>(b.size()), &m);
      out.emplace_back(m.command, m.name);
    }
    return out;
  }

  std::vector<ImageBuffer> sent;
  int connects = 0;
  int closes = 0;
  std::string last_address;
  uint16_t last_port = 0;
  bool refuse_connect = false;
  int sends_left = -1;  // -1: no limit
  std::function<void()> while_connecting;
};

struct Event {
  std::string key;
  std::string name;
  int code;
  int percent;
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << "{" << e.key << ", " << e.name.substr(0, 6) << ", " << e.code << ", " << e.percent << "}";
}

class QueueTest : public ::testing::Test {
 protected:
  static constexpr uint64_t kTimeout = 60000;

  QueueTest()
      : queue_(&link_, [this](const std::string& key, const std::string& name, int code, int percent) {
          events_.push_back({key, name, code, percent});
        }) {
    queue_.set_folder(dir_.path());
    queue_.set_clock(&clock_);
    queue_.set_request_timeout(kTimeout);
  }

  std::string add_image(size_t size, uint32_t seed) {
    std::string content = test_content(size, seed);
    std::string name = content_name(content, ".png");
    write_file(dir_.path() + name, content);
    return name;
  }

  // A packet as the server would send it.
  static ImageMessage packet(const std::string& name, const std::string& content, int count, int index,
                             ImageBuffer* storage) {
    size_t begin = static_cast<size_t>(index - 1) * IMAGE_PACKET_DATA_MAX;
    std::string piece = content.substr(begin, IMAGE_PACKET_DATA_MAX);
    *storage = image_build_data_packet(name, static_cast<uint16_t>(count), static_cast<uint16_t>(index), piece.data(),
                                       static_cast<int>(piece.size()));
    ImageMessage m;
    image_parse_message(storage->data(), static_cast<int>(storage->size()), &m);
    return m;
  }

  void feed(const std::string& name, const std::string& content, int count, std::vector<int> indexes) {
    for (int index : indexes) {
      ImageBuffer storage;
      queue_.on_packet(packet(name, content, count, index, &storage));
    }
  }

  std::vector<int> codes() const {
    std::vector<int> out;
    for (const Event& e : events_) {
      out.push_back(e.code);
    }
    return out;
  }

  TempFolder dir_;
  platform::ManualClock clock_;
  RecordingLink link_;
  std::vector<Event> events_;
  CImageTransferQueue queue_;
};

TEST_F(QueueTest, UploadRunsRequestPacketsAndFinalAnswer) {
  const std::string name = add_image(3 * 4044, 1);
  ASSERT_EQ(queue_.queue_upload("k", name, 1, "127.0.0.1", 40000), 0);

  queue_.worker_pass();
  ASSERT_EQ(link_.commands().size(), 1u);
  EXPECT_EQ(link_.commands()[0], std::make_pair(int{IMAGE_CMD_UPLOAD_REQ}, name));
  EXPECT_EQ(link_.last_port, 40000);  // above 32767: ports stay unsigned
  queue_.worker_pass();               // nothing until the server answers
  EXPECT_EQ(link_.sent.size(), 1u);

  queue_.on_upload_answer(name, IMAGE_UPLOAD_ACCEPTED);
  queue_.worker_pass();
  EXPECT_EQ(link_.sent.size(), 4u);
  EXPECT_EQ(queue_.job_state(name, true), IMAGE_JOB_ALL_SENT);

  queue_.on_upload_answer(name, IMAGE_UPLOAD_STORED);
  const std::vector<Event> expected = {
      {"k", name, IMAGE_EVENT_UPLOAD_STARTED, 0},    {"k", name, IMAGE_EVENT_UPLOAD_PROGRESS, 0},
      {"k", name, IMAGE_EVENT_UPLOAD_PROGRESS, 33},  {"k", name, IMAGE_EVENT_UPLOAD_PROGRESS, 66},
      {"k", name, IMAGE_EVENT_UPLOAD_PROGRESS, 100}, {"k", name, IMAGE_EVENT_UPLOAD_DONE, 0},
  };
  EXPECT_EQ(events_, expected);
  EXPECT_TRUE(queue_.worker_pass());  // the finished job leaves its stack
}

TEST_F(QueueTest, LatestUploadIsRequestedFirstAndDownloadsWaitBehindUploads) {
  const std::string first = add_image(100, 1);
  const std::string second = add_image(100, 2);
  const std::string wanted = content_name(test_content(100, 3), ".png");
  ASSERT_EQ(queue_.queue_upload("a", first, 1, "127.0.0.1", 1), 0);
  ASSERT_EQ(queue_.queue_upload("b", second, 1, "127.0.0.1", 1), 0);
  ASSERT_EQ(queue_.queue_download("c", wanted, "127.0.0.1", 1), 0);

  queue_.worker_pass();
  queue_.worker_pass();
  ASSERT_EQ(link_.commands().size(), 1u);
  EXPECT_EQ(link_.commands()[0].second, second);

  queue_.on_upload_answer(second, IMAGE_UPLOAD_ALREADY_STORED);
  queue_.worker_pass();
  ASSERT_EQ(link_.commands().size(), 2u);
  EXPECT_EQ(link_.commands()[1].second, first);

  queue_.on_upload_answer(first, IMAGE_UPLOAD_ALREADY_STORED);
  queue_.worker_pass();
  ASSERT_EQ(link_.commands().size(), 3u);
  EXPECT_EQ(link_.commands()[2], std::make_pair(int{IMAGE_CMD_DOWNLOAD_REQ}, wanted));
}

// A job taken up but not yet requested (its connect failed) gives way to a
// job queued meanwhile: the latest is still requested first.
TEST_F(QueueTest, AJobNotYetRequestedGivesWayToANewerOne) {
  const std::string first = add_image(100, 1);
  const std::string second = add_image(100, 2);
  const std::string third = content_name(test_content(100, 3), ".png");
  const std::string fourth = content_name(test_content(100, 4), ".png");
  link_.refuse_connect = true;
  ASSERT_EQ(queue_.queue_upload("a", first, 1, "127.0.0.1", 1), 0);
  queue_.worker_pass();
  ASSERT_EQ(queue_.queue_upload("b", second, 1, "127.0.0.1", 1), 0);
  link_.refuse_connect = false;
  queue_.worker_pass();
  ASSERT_EQ(link_.commands().size(), 1u);
  EXPECT_EQ(link_.commands()[0].second, second);
  queue_.on_upload_answer(second, IMAGE_UPLOAD_ALREADY_STORED);
  queue_.on_upload_answer(first, IMAGE_UPLOAD_ALREADY_STORED);  // not current: ignored
  queue_.worker_pass();
  ASSERT_EQ(link_.commands().size(), 2u);
  EXPECT_EQ(link_.commands()[1].second, first);
  queue_.on_upload_answer(first, IMAGE_UPLOAD_ALREADY_STORED);

  link_.refuse_connect = true;
  ASSERT_EQ(queue_.queue_download("c", third, "127.0.0.1", 1), 0);
  queue_.worker_pass();
  ASSERT_EQ(queue_.queue_download("d", fourth, "127.0.0.1", 1), 0);
  link_.refuse_connect = false;
  queue_.worker_pass();
  ASSERT_EQ(link_.commands().size(), 3u);
  EXPECT_EQ(link_.commands()[2], std::make_pair(int{IMAGE_CMD_DOWNLOAD_REQ}, fourth));
}

TEST_F(QueueTest, AnswersThatAreNotAcceptanceOrEndChangeNothing) {
  const std::string name = add_image(100, 1);
  const std::string other = add_image(100, 2);
  ASSERT_EQ(queue_.queue_upload("k", name, 1, "127.0.0.1", 1), 0);
  queue_.worker_pass();
  for (int32_t result : {1, -1, 7}) {
    queue_.on_upload_answer(name, result);
  }
  queue_.on_upload_answer(other, IMAGE_UPLOAD_STORED);  // late answer about another image
  EXPECT_EQ(queue_.job_state(name, true), IMAGE_JOB_REQUESTED);
  EXPECT_EQ(codes(), std::vector<int>{IMAGE_EVENT_UPLOAD_STARTED});
}

TEST_F(QueueTest, AcceptedUploadWithoutFinalAnswerIsRequestedAgainAfterTheTimeout) {
  const std::string name = add_image(5000, 1);
  ASSERT_EQ(queue_.queue_upload("k", name, 1, "127.0.0.1", 1), 0);
  queue_.worker_pass();
  queue_.on_upload_answer(name, IMAGE_UPLOAD_ACCEPTED);
  queue_.worker_pass();
  EXPECT_EQ(queue_.job_state(name, true), IMAGE_JOB_ALL_SENT);

  clock_.advance(kTimeout);
  queue_.check_timeouts();
  EXPECT_EQ(queue_.job_state(name, true), IMAGE_JOB_ALL_SENT);
  clock_.advance(1);
  queue_.check_timeouts();
  EXPECT_EQ(queue_.job_state(name, true), IMAGE_JOB_PREPARED);

  queue_.worker_pass();
  auto cmds = link_.commands();
  ASSERT_EQ(cmds.size(), 4u);
  EXPECT_EQ(cmds[3].first, IMAGE_CMD_UPLOAD_REQ);
}

TEST_F(QueueTest, SlowButMovingUploadIsNotStartedOver) {
  const std::string name = add_image(3 * 4044, 1);
  link_.sends_left = 2;  // the request and one packet, then the socket is full
  ASSERT_EQ(queue_.queue_upload("k", name, 1, "127.0.0.1", 1), 0);
  queue_.worker_pass();
  clock_.advance(kTimeout - 10);
  queue_.on_upload_answer(name, IMAGE_UPLOAD_ACCEPTED);
  clock_.advance(kTimeout - 10);
  queue_.worker_pass();  // one packet goes out
  clock_.advance(kTimeout - 10);
  queue_.check_timeouts();  // long past the request, but not past the last progress
  EXPECT_EQ(queue_.job_state(name, true), IMAGE_JOB_ACCEPTED);
  clock_.advance(20);
  queue_.check_timeouts();
  EXPECT_EQ(queue_.job_state(name, true), IMAGE_JOB_PREPARED);
}

TEST_F(QueueTest, ConnectionLossMidUploadRestartsItFromTheRequest) {
  const std::string name = add_image(3 * 4044, 1);
  ASSERT_EQ(queue_.queue_upload("k", name, 1, "127.0.0.1", 1), 0);
  link_.sends_left = 2;
  queue_.worker_pass();
  queue_.on_upload_answer(name, IMAGE_UPLOAD_ACCEPTED);
  queue_.worker_pass();  // the second packet fails
  EXPECT_EQ(queue_.job_state(name, true), IMAGE_JOB_ACCEPTED);

  queue_.on_connection_lost();
  EXPECT_EQ(queue_.job_state(name, true), IMAGE_JOB_PREPARED);
  link_.sends_left = -1;
  queue_.worker_pass();
  auto cmds = link_.commands();
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[2].first, IMAGE_CMD_UPLOAD_REQ);
}

// The link reports a loss it finds while connecting (the worker's own send
// had failed) before it connects again: the data step planned before it must
// not go out on the new connection.
TEST_F(QueueTest, LossFoundWhileConnectingStopsThePlannedStep) {
  const std::string name = add_image(3 * 4044, 1);
  ASSERT_EQ(queue_.queue_upload("k", name, 1, "127.0.0.1", 1), 0);
  link_.sends_left = 2;
  queue_.worker_pass();
  queue_.on_upload_answer(name, IMAGE_UPLOAD_ACCEPTED);
  queue_.worker_pass();  // the second packet fails
  ASSERT_EQ(link_.sent.size(), 2u);

  link_.sends_left = -1;
  link_.while_connecting = [this] { queue_.on_connection_lost(); };
  queue_.worker_pass();
  EXPECT_EQ(link_.sent.size(), 2u);
  EXPECT_EQ(queue_.job_state(name, true), IMAGE_JOB_PREPARED);
  link_.while_connecting = nullptr;
  queue_.worker_pass();
  auto cmds = link_.commands();
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[2].first, IMAGE_CMD_UPLOAD_REQ);
}

TEST_F(QueueTest, UnreachableServerKeepsTheJobWithoutEvents) {
  const std::string name = add_image(100, 1);
  link_.refuse_connect = true;
  ASSERT_EQ(queue_.queue_upload("k", name, 1, "127.0.0.1", 1), 0);
  queue_.worker_pass();
  queue_.worker_pass();
  EXPECT_EQ(link_.connects, 2);
  EXPECT_TRUE(link_.sent.empty());
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(queue_.job_state(name, true), IMAGE_JOB_PREPARED);
}

TEST_F(QueueTest, DownloadTakesOnlyTheNextPacketOfItsImage) {
  const std::string content = test_content(3 * 4044 - 5, 9);
  const std::string name = content_name(content, ".jpg");
  ASSERT_EQ(queue_.queue_download("k", name, "127.0.0.1", 1), 0);
  queue_.worker_pass();
  EXPECT_EQ(link_.commands().at(0), std::make_pair(int{IMAGE_CMD_DOWNLOAD_REQ}, name));

  const std::string other = content_name("other", ".jpg");
  ImageBuffer storage;
  queue_.on_packet(packet(other, content, 3, 1, &storage));  // another image
  feed(name, content, 3, {2});                               // skips one
  feed(name, content, 3, {1, 1, 2});                         // a repeat is not taken twice
  EXPECT_FALSE(file_exists(dir_.path() + name));
  feed(name, content, 3, {3});

  const std::vector<Event> expected = {
      {"k", name, IMAGE_EVENT_DOWNLOAD_STARTED, 0},
      {"k", name, IMAGE_EVENT_DOWNLOAD_PROGRESS, 33},
      {"k", name, IMAGE_EVENT_DOWNLOAD_PROGRESS, 66},
      {"k", name, IMAGE_EVENT_DOWNLOAD_DONE, 100},
  };
  EXPECT_EQ(events_, expected);
  EXPECT_EQ(read_file(dir_.path() + name), content);
  EXPECT_EQ(list_folder(dir_.path()), name + "\n");  // no temporary file left
}

TEST_F(QueueTest, DownloadThatDoesNotMatchItsNameIsNeverStored) {
  const std::string content = test_content(5000, 9);
  const std::string name = content_name(content, ".jpg");
  std::string corrupt = content;
  corrupt[4100] ^= 1;
  ASSERT_EQ(queue_.queue_download("k", name, "127.0.0.1", 1), 0);
  queue_.worker_pass();
  feed(name, corrupt, 2, {1, 2});
  EXPECT_EQ(codes(), (std::vector<int>{IMAGE_EVENT_DOWNLOAD_STARTED, IMAGE_EVENT_DOWNLOAD_PROGRESS,
                                       IMAGE_EVENT_DOWNLOAD_FAILED}));
  EXPECT_EQ(list_folder(dir_.path()), "");
  EXPECT_TRUE(queue_.worker_pass());  // the failed job is gone
}

TEST_F(QueueTest, DownloadAnnouncingMoreThanFourMegabytesIsRefused) {
  const std::string content = test_content(100, 9);
  const std::string name = content_name(content, ".jpg");
  ASSERT_EQ(queue_.queue_download("k", name, "127.0.0.1", 1), 0);
  queue_.worker_pass();
  feed(name, content, IMAGE_PACKET_COUNT_MAX + 1, {1});
  EXPECT_EQ(codes().back(), IMAGE_EVENT_DOWNLOAD_FAILED);
  EXPECT_EQ(list_folder(dir_.path()), "");
}

TEST_F(QueueTest, StalledDownloadIsRequestedAgainAndKeepsItsPackets) {
  const std::string content = test_content(3 * 4044, 5);
  const std::string name = content_name(content, ".png");
  ASSERT_EQ(queue_.queue_download("k", name, "127.0.0.1", 1), 0);
  queue_.worker_pass();
  feed(name, content, 3, {1});
  clock_.advance(kTimeout + 1);
  queue_.check_timeouts();
  queue_.worker_pass();
  EXPECT_EQ(link_.commands().size(), 2u);
  feed(name, content, 3, {1, 2, 3});  // the server starts over; packet 1 is not taken again
  EXPECT_EQ(read_file(dir_.path() + name), content);

  // A loss resets a current download the same way.
  const std::string second = content_name(test_content(10, 6), ".png");
  ASSERT_EQ(queue_.queue_download("k2", second, "127.0.0.1", 1), 0);
  queue_.worker_pass();
  queue_.on_connection_lost();
  EXPECT_EQ(queue_.job_state(second, false), IMAGE_JOB_NEW);
}

// A download whose packets stop midway is asked for again after the stall
// time, on a new connection (the one it waited on carries nothing); one that
// has not begun may be held back by the server and gets the request time.
TEST_F(QueueTest, DownloadThatStopsMidwayIsAskedAgainOnANewConnection) {
  constexpr uint64_t kStall = CImageTransferQueue::kStallTimeoutMs;
  const struct {
    const char* what;
    int packets_before;  // taken before the server went quiet
    bool part;           // and part of the next one read
    uint64_t quiet;      // then this long without a byte
    bool asked_again;
  } cases[] = {
      {"stopped after a packet, past the stall time", 1, false, kStall + 1, true},
      {"stopped after a packet, within the stall time", 1, false, kStall, false},
      {"stopped inside the first packet, past the stall time", 0, true, kStall + 1, true},
      {"stopped inside the second packet, within the stall time", 1, true, kStall, false},
      {"nothing yet, past the stall time", 0, false, kStall + 1, false},
      {"nothing yet, past the request time", 0, false, kTimeout + 1, true},
  };
  uint32_t seed = 40;
  for (const auto& c : cases) {
    const std::string content = test_content(3 * 4044, ++seed);
    const std::string name = content_name(content, ".png");
    const size_t sent = link_.sent.size();
    const int closes = link_.closes;
    ASSERT_EQ(queue_.queue_download("k", name, "127.0.0.1", 1), 0);
    queue_.worker_pass();
    for (int i = 1; i <= c.packets_before; ++i) {
      clock_.advance(kTimeout - 1);  // slow, but moving
      queue_.on_bytes(100);
      feed(name, content, 3, {i});
    }
    if (c.part) {
      clock_.advance(kStall - 1);
      queue_.on_bytes(100);
    }
    clock_.advance(c.quiet);
    queue_.check_timeouts();
    queue_.worker_pass();
    EXPECT_EQ(link_.sent.size() - sent, c.asked_again ? 2u : 1u) << c.what;
    EXPECT_EQ(link_.closes - closes, c.asked_again ? 1 : 0) << c.what;
    // the server sends it all again: what was taken is kept, the rest taken
    feed(name, content, 3, {1, 2, 3});
    EXPECT_EQ(read_file(dir_.path() + name), content) << c.what;
  }
}

// Each request of a download that brings nothing is a try; after the last
// one the download fails, and a new one of the image starts afresh.
TEST_F(QueueTest, DownloadIsGivenUpAfterItsLastRequestAndCanBeQueuedAgain) {
  const std::string content = test_content(3 * 4044, 7);
  const std::string name = content_name(content, ".png");
  ASSERT_EQ(queue_.queue_download("k", name, "127.0.0.1", 1), 0);
  for (int request = 1; request <= CImageTransferQueue::kDownloadRequests; ++request) {
    queue_.worker_pass();
    ASSERT_EQ(link_.sent.size(), static_cast<size_t>(request));
    feed(name, content, 3, {request == 1 ? 1 : 2});  // a packet, then the connection stalls
    clock_.advance(CImageTransferQueue::kStallTimeoutMs + 1);
    queue_.check_timeouts();
  }
  queue_.worker_pass();
  EXPECT_EQ(link_.sent.size(), static_cast<size_t>(CImageTransferQueue::kDownloadRequests));
  EXPECT_EQ(codes().back(), IMAGE_EVENT_DOWNLOAD_FAILED);
  EXPECT_EQ(list_folder(dir_.path()), "");

  ASSERT_EQ(queue_.queue_download("k", name, "127.0.0.1", 1), 0);
  queue_.worker_pass();
  EXPECT_EQ(link_.sent.size(), static_cast<size_t>(CImageTransferQueue::kDownloadRequests) + 1);
  feed(name, content, 3, {1, 2, 3});
  EXPECT_EQ(codes().back(), IMAGE_EVENT_DOWNLOAD_DONE);
  EXPECT_EQ(read_file(dir_.path() + name), content);
}

// A download that trickles, each byte in time to keep the stall time-out
// away, would hold every image behind it for hours: one that brings less
// than the minimum rate over a window is asked for again on a new
// connection. The first window counts every byte since the request.
TEST_F(QueueTest, ADownloadBelowTheMinimumRateIsAskedAgainOnANewConnection) {
  constexpr size_t kAtRate = CImageTransferQueue::kMinimumBytesPerSecond * 5;  // a read every 5 s
  constexpr size_t kFirst = 3000;
  const struct {
    const char* what;
    std::vector<size_t> reads;  // bytes read every 5 s after the first 3000
    size_t asked_again_after;   // that read; 0: never
  } cases[] = {
      {"a byte every five seconds", {1, 1, 1}, 2},
      {"the rate exactly", {kAtRate - kFirst / 2, kAtRate - kFirst / 2, kAtRate, kAtRate}, 0},
      {"just under the rate", {kAtRate - kFirst / 2, kAtRate - kFirst / 2 - 1}, 2},
      {"at the rate, then trickling", {kAtRate - kFirst / 2, kAtRate - kFirst / 2, 1, 1, 1}, 4},
  };
  uint32_t seed = 60;
  for (const auto& c : cases) {
    const std::string name = content_name(test_content(100, ++seed), ".png");
    const size_t sent = link_.sent.size();
    const int closes = link_.closes;
    ASSERT_EQ(queue_.queue_download("k", name, "127.0.0.1", 1), 0);
    queue_.worker_pass();
    queue_.on_bytes(kFirst);
    queue_.check_timeouts();
    size_t asked_after = 0;
    for (size_t i = 0; i < c.reads.size() && asked_after == 0; ++i) {
      clock_.advance(5000);
      queue_.on_bytes(c.reads[i]);
      queue_.check_timeouts();
      queue_.worker_pass();
      if (link_.sent.size() - sent > 1) asked_after = i + 1;
    }
    EXPECT_EQ(asked_after, c.asked_again_after) << c.what;
    EXPECT_EQ(link_.closes - closes, c.asked_again_after ? 1 : 0) << c.what;
    queue_.clear();
  }
}

// The page on screen goes first: the image preferred is asked for next,
// ahead of newer ones, and the download of another image under way is set
// aside on a connection of its own (what it took is kept, and its request
// does not count as a failed try).
TEST_F(QueueTest, ThePreferredImageGoesAheadOfADownloadUnderWay) {
  const std::string shown_content = test_content(2 * 4044, 71), old_content = test_content(3 * 4044, 72);
  const std::string shown = content_name(shown_content, ".png"), old = content_name(old_content, ".png");
  const std::string newer = content_name(test_content(100, 73), ".png");
  const std::string here = add_image(100, 74);
  ASSERT_EQ(queue_.queue_download("shown", shown, "127.0.0.1", 1), 0);
  ASSERT_EQ(queue_.queue_download("old", old, "127.0.0.1", 1), 0);
  queue_.worker_pass();
  feed(old, old_content, 3, {1});
  ASSERT_EQ(queue_.queue_download("newer", newer, "127.0.0.1", 1), 0);

  EXPECT_EQ(queue_.prefer_download(here), IMAGE_RESULT_EXISTS);
  EXPECT_EQ(queue_.prefer_download(content_name(test_content(100, 75), ".png")), IMAGE_RESULT_NOT_QUEUED);
  EXPECT_EQ(queue_.prefer_download(old), 0);  // the one under way: nothing changes
  queue_.worker_pass();
  EXPECT_EQ(link_.closes, 0);
  EXPECT_EQ(link_.sent.size(), 1u);

  EXPECT_EQ(queue_.prefer_download(shown), 0);
  queue_.worker_pass();
  queue_.worker_pass();
  EXPECT_EQ(link_.closes, 1);
  ASSERT_EQ(link_.commands().size(), 2u);
  EXPECT_EQ(link_.commands()[1], std::make_pair(int{IMAGE_CMD_DOWNLOAD_REQ}, shown));
  EXPECT_EQ(queue_.job_state(old, false), IMAGE_JOB_NEW);
  feed(shown, shown_content, 2, {1, 2});
  EXPECT_EQ(read_file(dir_.path() + shown), shown_content);

  // then the one set aside (it was preferred last before), with all its
  // tries left: three that stall before it is given up
  int requests_of_old = 0;
  for (int pass = 0; pass < 20 && codes().back() != IMAGE_EVENT_DOWNLOAD_FAILED; ++pass) {
    const size_t sent = link_.sent.size();
    queue_.worker_pass();
    if (link_.sent.size() > sent && link_.commands().back().second == old) {
      ++requests_of_old;
      feed(old, old_content, 3, {1, 2});  // the server starts over; it stalls after packet 2
      clock_.advance(CImageTransferQueue::kStallTimeoutMs + 1);
      queue_.check_timeouts();
    }
  }
  EXPECT_EQ(requests_of_old, CImageTransferQueue::kDownloadRequests);
  EXPECT_EQ(queue_.job_state(newer, false), IMAGE_JOB_NEW) << "the newest waits behind the ones preferred";
}

TEST_F(QueueTest, QueuingChecksNamesAndFiles) {
  const std::string present = add_image(100, 1);
  const std::string absent = content_name("absent", ".png");
  write_file(dir_.path() + content_name("e", ".png"), "");
  struct Case {
    std::string name;
    int upload;
    int download;
  } cases[] = {
      {"../../etc/passwd", IMAGE_RESULT_BAD_NAME, IMAGE_RESULT_BAD_NAME},
      {present.substr(0, 32) + "/../x", IMAGE_RESULT_BAD_NAME, IMAGE_RESULT_BAD_NAME},
      {"", IMAGE_RESULT_BAD_NAME, IMAGE_RESULT_BAD_NAME},
      {absent, IMAGE_RESULT_NO_FILE, 0},
      {content_name("e", ".png"), IMAGE_RESULT_EMPTY, IMAGE_RESULT_EXISTS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(queue_.queue_upload("k", c.name, 1, "127.0.0.1", 1), c.upload) << c.name;
    EXPECT_EQ(queue_.queue_download("k", c.name, "127.0.0.1", 1), c.download) << c.name;
  }
  EXPECT_EQ(queue_.job_count(), 1u);  // only the download of the absent image
  EXPECT_EQ(events_, (std::vector<Event>{{"k", content_name("e", ".png"), IMAGE_EVENT_DOWNLOAD_DONE, 0}}));

  // A present image is reported on the caller's thread and never queued.
  events_.clear();
  EXPECT_EQ(queue_.queue_download("p", present, "127.0.0.1", 1), IMAGE_RESULT_EXISTS);
  EXPECT_EQ(events_, (std::vector<Event>{{"p", present, IMAGE_EVENT_DOWNLOAD_DONE, 0}}));
  EXPECT_EQ(queue_.job_count(), 1u);
}

TEST_F(QueueTest, ClearDropsEveryJobWithoutAnEvent) {
  ASSERT_EQ(queue_.queue_upload("k", add_image(100, 1), 1, "127.0.0.1", 1), 0);
  ASSERT_EQ(queue_.queue_download("k", content_name("x", ".png"), "127.0.0.1", 1), 0);
  queue_.worker_pass();
  events_.clear();
  queue_.clear();
  EXPECT_EQ(queue_.job_count(), 0u);
  EXPECT_TRUE(queue_.worker_pass());
  EXPECT_TRUE(events_.empty());
}

}  // namespace
