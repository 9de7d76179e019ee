#pragma once
// The two job stacks and the worker that serves them, plus the operations the
// event stage applies when the server answers. Stacks are last in, first out:
// the most recently queued job of each kind is served first, but for the
// download the program prefers (the page on screen), and downloads wait
// while an upload is current.
//
// The worker sleeps whenever it has nothing to send: on an empty queue, and
// while the current jobs wait for the server. Whatever can give it work
// wakes it (a queued job, an answer, a time-out that starts a job over, a
// lost connection, stop); a failed connect or send is retried after
// kIdleSleepMs.
//
// Threads: queuing runs on the callers' threads; worker_pass on the worker
// thread; the on_* callbacks and check_timeouts on the stage thread (and
// on_connection_lost on the runner thread). job_lock_ guards current_*_, the
// request times and every job's state; queue_lock_ guards both stacks and is
// taken inside job_lock_ or alone. folder_, the time-outs and clock_ are set
// while the worker is stopped. stopping_ is an atomic flag.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "picport/CImageFile.h"
#include "picport/CImageTransferLink.h"
#include "platform/Clock.h"
#include "platform/CriticalSection.h"
#include "socketlayer/SL_WorkerThread.h"

class CImageTransferQueue {
 public:
  using EventSink = std::function<void(const std::string& key, const std::string& name, int event, int percent)>;

  static constexpr uint64_t kRequestTimeoutMs = 60000;
  // A download whose packets have begun to arrive and then stop for this
  // long has stalled: the server is not holding it back for an upload, the
  // connection carries nothing.
  static constexpr uint64_t kStallTimeoutMs = 10000;
  // A download that has begun must bring at least this many bytes a second,
  // measured over each window of kRateWindowMs: one that trickles (a byte
  // now and then, each keeping the stall time-out away) holds every later
  // image behind it, and is asked for again on a new connection instead.
  static constexpr uint64_t kMinimumBytesPerSecond = 1024;
  static constexpr uint64_t kRateWindowMs = 10000;
  // Requests of one download before it is given up as failed.
  static constexpr int kDownloadRequests = 3;
  static constexpr uint32_t kIdleSleepMs = 100;
  // Longest sleep without a wake-up: a bound, not a poll; every change that
  // gives the worker work wakes it at once.
  static constexpr uint32_t kLongestSleepMs = 1000;

  CImageTransferQueue(CImageTransferLink* link, EventSink sink);
  ~CImageTransferQueue();
  CImageTransferQueue(const CImageTransferQueue&) = delete;
  CImageTransferQueue& operator=(const CImageTransferQueue&) = delete;

  // The image folder as UTF-8, ending with a separator.
  void set_folder(std::string folder) { folder_ = std::move(folder); }
  const std::string& folder() const { return folder_; }
  void set_clock(const platform::Clock* clock) { clock_ = clock; }
  // Time without progress after which a current job is started over.
  void set_request_timeout(uint64_t ms) { request_timeout_ms_ = ms; }
  void set_stall_timeout(uint64_t ms) { stall_timeout_ms_ = ms; }

  int queue_upload(const std::string& key, const std::string& name, uint8_t type, const std::string& address,
                   uint16_t port);
  int queue_download(const std::string& key, const std::string& name, const std::string& address, uint16_t port);
  // The image the program needs first now (the page on screen): its queued
  // download goes ahead of every other, also of one already under way,
  // which is set aside (it keeps what it took and is asked for again later,
  // without that counting as a failed try). 0, IMAGE_RESULT_EXISTS when the
  // image is in the folder, IMAGE_RESULT_NOT_QUEUED when no download of it
  // is queued. Takes only the queue lock: callable under the caller's own locks.
  int prefer_download(const std::string& name);

  int start_worker();
  // Stops and joins the worker; a send in progress gives up at once.
  void stop_worker();
  // Drops every job without an event. Only with the worker stopped.
  void clear();

  // One pass of the worker. Returns true when both stacks are empty.
  bool worker_pass();

  // Stage callbacks.
  void on_upload_answer(const std::string& name, int32_t result);
  void on_packet(const ImageMessage& packet);
  void check_timeouts();
  // The connection to the image server was lost (not closed by us).
  void on_connection_lost();
  // Bytes arrived on the connection (runner thread): a download whose first
  // packet is only part here has begun all the same.
  void on_bytes(size_t n) {
    bytes_time_.store(now(), std::memory_order_relaxed);
    bytes_received_.fetch_add(n, std::memory_order_release);
  }

  bool stopping() const { return stopping_.load(std::memory_order_acquire); }
  // Passes the worker has made since it started (for tests).
  uint64_t worker_passes() const { return passes_.load(std::memory_order_acquire); }
  // For tests: the state of the job of that name on its stack, or -1.
  int job_state(const std::string& name, bool upload);
  size_t job_count();

 private:
  enum class StepKind { none, upload_request, upload_data, download_request };
  struct Step {
    StepKind kind = StepKind::none;
    CImageFile* job = nullptr;
  };

  Step plan_step();
  // Sets the current download aside for the one preferred, if another is
  // under way; true when it did (the connection is to be dropped first).
  bool set_aside_for_preferred();
  CImageFile* take_top(std::vector<std::unique_ptr<CImageFile>>& stack);
  // Each true when it got its step done (sent what it had to).
  bool run_upload_request(CImageFile* job);
  bool run_upload_data(CImageFile* job);
  bool run_download_request(CImageFile* job);
  // Writes a complete download to a temporary file, checks it against its
  // name and renames it into place. 0 or a negative reason.
  int store_download(CImageFile* job);
  bool image_present(const std::string& name) const;
  void raise(const CImageFile* job, int event, int percent);
  uint64_t now() const;
  // Gives the worker something to look at: wakes it if it sleeps.
  void wake();
  uint64_t wake_count();
  // Sleeps until woken after `seen`, stopped, or `ms` have passed.
  void sleep_unless_woken(uint64_t seen, uint32_t ms);
  static unsigned worker_proc(void* arg);

  CImageTransferLink* link_;
  EventSink sink_;
  const platform::Clock* clock_ = nullptr;
  std::string folder_ = "./";
  uint64_t request_timeout_ms_ = kRequestTimeoutMs;
  uint64_t stall_timeout_ms_ = kStallTimeoutMs;

  platform::CriticalSection queue_lock_;
  std::vector<std::unique_ptr<CImageFile>> upload_stack_;
  std::vector<std::unique_ptr<CImageFile>> download_stack_;

  platform::CriticalSection job_lock_;
  CImageFile* current_upload_ = nullptr;
  CImageFile* current_download_ = nullptr;
  uint64_t upload_time_ = 0;                // last progress of the current upload
  uint64_t download_time_ = 0;              // last progress of the current download
  uint64_t download_bytes_at_request_ = 0;  // bytes_received_ when the current download was asked for
  bool rate_window_open_ = false;           // the current download's rate is being measured
  uint64_t rate_window_start_ = 0;
  uint64_t rate_window_bytes_ = 0;           // bytes_received_ at the window's start
  std::atomic<uint64_t> bytes_time_{0};      // when bytes last arrived
  std::atomic<uint64_t> bytes_received_{0};  // bytes read from the connection
  std::string preferred_;                    // under queue_lock_: the image wanted first, not yet seen to

  std::atomic<bool> stopping_{false};
  // A job timed out: its connection is not to be trusted, the worker ends it
  // (as a loss) before it sends anything else.
  std::atomic<bool> drop_connection_{false};
  SL_WorkerThread worker_;

  std::mutex wake_lock_;
  std::condition_variable wake_cv_;
  uint64_t wakes_ = 0;  // under wake_lock_
  // Worker thread: what its last pass did.
  bool progressed_ = false;
  bool retry_ = false;
  std::atomic<uint64_t> passes_{0};
};
