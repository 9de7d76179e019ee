/*
 * Runs the image transfer queue: callers push upload and download jobs onto two stacks, and a
 * worker thread repeatedly plans one step under job_lock_, connects with no lock held, then sends
 * a request or an image's packets. The stage thread moves jobs on as answers and packets arrive,
 * and check_timeouts starts stalled jobs over. Setting drop_connection_ makes the worker close the
 * link and reset both current jobs before it plans anything else. Finished jobs stay on their
 * stack until take_top pops them off the top. Every event reaches sink_ through raise.
 */
#include "picport/CImageTransferQueue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "picport/CIMImageTransferInterface.h"
#include "picport/ImageName.h"
#include "picport/PicportLog.h"
#include "socketlayer/SL_Crypto_MD5.h"
#include "socketlayer/SL_System.h"

CImageTransferQueue::CImageTransferQueue(CImageTransferLink* link, EventSink sink)
    : link_(link), sink_(std::move(sink)) {}

// The worker is stopped before clear so that it never holds a pointer to a job that clear
// destroys.
CImageTransferQueue::~CImageTransferQueue() {
  stop_worker();
  clear();
}

// A clock set for tests replaces the monotonic time, so every time-out can be driven by hand.
uint64_t CImageTransferQueue::now() const { return clock_ != nullptr ? clock_->now_ms() : platform::monotonic_ms(); }

void CImageTransferQueue::raise(const CImageFile* job, int event, int percent) {
  if (sink_) {
    sink_(job->key(), job->name(), event, percent);
  }
}

// Only a regular file counts: a directory with the image's name does not make the image present.
bool CImageTransferQueue::image_present(const std::string& name) const {
  struct stat st {};
  return ::stat((folder_ + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int CImageTransferQueue::queue_upload(const std::string& key, const std::string& name, uint8_t type,
                                      const std::string& address, uint16_t port) {
  if (!image_name_is_valid(name)) {
    picport_log(IMAGE_LOG_WARNING, "upload refused: \"%s\" is not an image name", name.c_str());
    return IMAGE_RESULT_BAD_NAME;
  }
  const std::string path = folder_ + name;
  // The file is checked and prepared before the queue lock is taken, so reading a large image
  // never blocks the worker or other callers.
  int result = image_file_check(path, IMAGE_SIZE_MAX, nullptr);
  if (result != 0) {
    return result;
  }
  auto job = std::make_unique<CImageFile>(name, key, type, address, port);
  result = job->prepare_upload(path);
  if (result != 0) {
    return result;
  }
  {
    std::lock_guard<platform::CriticalSection> q(queue_lock_);
    upload_stack_.push_back(std::move(job));
  }
  wake();
  return 0;
}

int CImageTransferQueue::queue_download(const std::string& key, const std::string& name, const std::string& address,
                                        uint16_t port) {
  if (!image_name_is_valid(name)) {
    picport_log(IMAGE_LOG_WARNING, "download refused: \"%s\" is not an image name", name.c_str());
    return IMAGE_RESULT_BAD_NAME;
  }
  // An image already in the folder queues nothing: its DOWNLOAD_DONE event comes at once, on the
  // calling thread, before the return.
  if (image_present(name)) {
    if (sink_) {
      sink_(key, name, IMAGE_EVENT_DOWNLOAD_DONE, 0);
    }
    return IMAGE_RESULT_EXISTS;
  }
  // A second download of the same name is queued as well; plan_step later finds the image present
  // and finishes it with DONE instead of asking again.
  auto job = std::make_unique<CImageFile>(name, key, 0, address, port);
  {
    std::lock_guard<platform::CriticalSection> q(queue_lock_);
    download_stack_.push_back(std::move(job));
  }
  wake();
  return 0;
}

// Only finished jobs on the top are popped; a finished job below an unfinished one stays on the
// stack until it reaches the top.
CImageFile* CImageTransferQueue::take_top(std::vector<std::unique_ptr<CImageFile>>& stack) {
  std::lock_guard<platform::CriticalSection> q(queue_lock_);
  while (!stack.empty()) {
    if (stack.back()->state == IMAGE_JOB_FINISHED) {
      stack.pop_back();
      continue;
    }
    return stack.back().get();
  }
  return nullptr;
}

int CImageTransferQueue::prefer_download(const std::string& name) {
  if (!image_name_is_valid(name)) {
    return IMAGE_RESULT_BAD_NAME;
  }
  if (image_present(name)) {
    return IMAGE_RESULT_EXISTS;
  }
  {
    std::lock_guard<platform::CriticalSection> q(queue_lock_);
    if (std::none_of(download_stack_.begin(), download_stack_.end(),
                     [&](const auto& job) { return job->name() == name; })) {
      return IMAGE_RESULT_NOT_QUEUED;
    }
    // The worker moves it ahead under the job lock, where the jobs' states
    // may be read.
    preferred_ = name;
  }
  wake();
  return 0;
}

// Runs under job_lock_ from plan_step and takes queue_lock_ inside it, keeping the lock order.
// preferred_ is swapped out first, so a name with no unfinished download is forgotten, not
// retried.
bool CImageTransferQueue::set_aside_for_preferred() {
  std::string wanted;
  {
    std::lock_guard<platform::CriticalSection> q(queue_lock_);
    wanted.swap(preferred_);
    if (wanted.empty()) {
      return false;
    }
    // The newest unfinished download of the image goes on top, where the
    // next job is taken from.
    size_t at = download_stack_.size();
    while (at > 0 &&
           (download_stack_[at - 1]->name() != wanted || download_stack_[at - 1]->state == IMAGE_JOB_FINISHED)) {
      --at;
    }
    if (at == 0) {
      return false;
    }
    const auto top = download_stack_.begin() + static_cast<std::ptrdiff_t>(at - 1);
    std::rotate(top, top + 1, download_stack_.end());
  }
  CImageFile* job = current_download_;
  // A job in any state other than REQUESTED has sent nothing to the server, so plan_step's re-take
  // from the top is enough.
  if (job == nullptr || job->name() == wanted || job->state != IMAGE_JOB_REQUESTED) {
    return false;  // taken from the top next, or already the one under way
  }
  // Its bytes still on their way would come before the wanted image's on
  // the same connection: the connection goes, and the job waits its turn
  // again with what it has taken, its request not counted as a failed try.
  picport_log(IMAGE_LOG_INFO, "download of %s set aside: %s is wanted first", job->name().c_str(), wanted.c_str());
  job->state = IMAGE_JOB_NEW;
  // This undoes the count added in run_download_request, so the set-aside request does not bring
  // the job closer to kDownloadRequests.
  --job->requests;
  current_download_ = nullptr;
  drop_connection_.store(true, std::memory_order_release);
  return true;
}

CImageTransferQueue::Step CImageTransferQueue::plan_step() {
  std::lock_guard<platform::CriticalSection> j(job_lock_);
  // A job set aside, or one that timed out, leaves its connection behind
  // before anything more is sent.
  if (set_aside_for_preferred() || drop_connection_.load(std::memory_order_acquire)) {
    // progressed_ makes the worker start its next pass at once; that pass closes the connection
    // before any step is planned.
    progressed_ = true;
    return {};
  }
  // A current job whose request has not gone out yet (its connect failed)
  // is not committed to: a job queued since then comes first, as the
  // latest job always does.
  if (current_upload_ == nullptr || current_upload_->state == IMAGE_JOB_PREPARED) {
    current_upload_ = take_top(upload_stack_);
  }
  if (current_upload_ != nullptr) {
    if (current_upload_->state == IMAGE_JOB_PREPARED) {
      return {StepKind::upload_request, current_upload_};
    }
    if (current_upload_->state == IMAGE_JOB_ACCEPTED) {
      return {StepKind::upload_data, current_upload_};
    }
  }
  // A download in REQUESTED stays current and yields no step: it waits for packets or for
  // check_timeouts.
  if (current_download_ == nullptr || current_download_->state == IMAGE_JOB_NEW) {
    current_download_ = take_top(download_stack_);
  }
  if (current_upload_ == nullptr && current_download_ != nullptr) {
    CImageFile* job = current_download_;
    // Checked before any request, so a duplicate queued download, or an image stored by another
    // job, finishes without going to the server.
    if (image_present(job->name())) {
      job->state = IMAGE_JOB_FINISHED;
      current_download_ = nullptr;
      raise(job, IMAGE_EVENT_DOWNLOAD_DONE, 0);
    } else if (job->state == IMAGE_JOB_NEW && job->requests >= kDownloadRequests) {
      picport_log(IMAGE_LOG_WARNING, "download of %s given up: %d requests did not bring it", job->name().c_str(),
                  job->requests);
      job->state = IMAGE_JOB_FINISHED;
      current_download_ = nullptr;
      raise(job, IMAGE_EVENT_DOWNLOAD_FAILED, 0);
    } else if (job->state == IMAGE_JOB_NEW) {
      return {StepKind::download_request, job};
    }
  }
  return {};
}

bool CImageTransferQueue::worker_pass() {
  // progressed_ and retry_ are reset each pass; worker_proc reads them after the pass to choose
  // between running again at once, a short sleep or a long one.
  passes_.fetch_add(1, std::memory_order_acq_rel);
  progressed_ = false;
  retry_ = false;
  if (drop_connection_.exchange(false, std::memory_order_acq_rel)) {
    link_->close();
    on_connection_lost();
  }
  Step step = plan_step();
  if (step.kind != StepKind::none) {
    // Connecting may wait; the job lock stays free meanwhile so the stage
    // thread and shutdown are never held up by an unreachable server.
    if (link_->connect_to(step.job->address(), step.job->port()) != 0) {
      retry_ = true;
    } else {
      bool done = false;
      switch (step.kind) {
        case StepKind::upload_request:
          done = run_upload_request(step.job);
          break;
        case StepKind::upload_data:
          done = run_upload_data(step.job);
          break;
        case StepKind::download_request:
          done = run_download_request(step.job);
          break;
        case StepKind::none:
          break;
      }
      // A step that returns true, including one that found its job changed, is followed by another
      // pass at once. A failed send waits kIdleSleepMs instead.
      progressed_ = done;
      retry_ = !done;
    }
  }
  std::lock_guard<platform::CriticalSection> q(queue_lock_);
  return upload_stack_.empty() && download_stack_.empty();
}

bool CImageTransferQueue::run_upload_request(CImageFile* job) {
  std::lock_guard<platform::CriticalSection> j(job_lock_);
  // Between plan_step and this call, the stage thread may have answered, timed out or replaced the
  // job, so its state is checked again under the lock.
  if (current_upload_ != job || job->state != IMAGE_JOB_PREPARED) {
    return true;  // planned again from its new state
  }
  ImageBuffer req = image_build_upload_req(job->name(), static_cast<uint32_t>(job->file_size()), job->type());
  if (link_->send_all(req.data(), static_cast<int>(req.size())) != 0) {
    return false;
  }
  // upload_time_ starts the request time-out that check_timeouts measures from here.
  upload_time_ = now();
  job->state = IMAGE_JOB_REQUESTED;
  raise(job, IMAGE_EVENT_UPLOAD_STARTED, 0);
  return true;
}

bool CImageTransferQueue::run_upload_data(CImageFile* job) {
  const auto& packets = job->packets();
  const int n = static_cast<int>(packets.size());
  for (int i = 0; i < n; ++i) {
    // The lock is taken per packet so answers and time-outs are applied
    // between packets of a large image.
    std::lock_guard<platform::CriticalSection> j(job_lock_);
    if (current_upload_ != job || job->state != IMAGE_JOB_ACCEPTED || stopping()) {
      return true;
    }
    const ImageBuffer& p = packets[static_cast<size_t>(i)];
    if (link_->send_all(p.data(), static_cast<int>(p.size())) != 0) {
      return false;
    }
    upload_time_ = now();
    // Progress counts packets sent: with n = 4 the events carry 25, 50, 75 and 100. With n = 0 the
    // loop is skipped and the job goes straight to ALL_SENT.
    raise(job, IMAGE_EVENT_UPLOAD_PROGRESS, (i + 1) * 100 / n);
  }
  std::lock_guard<platform::CriticalSection> j(job_lock_);
  if (current_upload_ == job && job->state == IMAGE_JOB_ACCEPTED) {
    job->state = IMAGE_JOB_ALL_SENT;
    // The time is taken again so the wait for the stored answer gets a full request time-out.
    upload_time_ = now();
  }
  return true;
}

bool CImageTransferQueue::run_download_request(CImageFile* job) {
  std::lock_guard<platform::CriticalSection> j(job_lock_);
  if (current_download_ != job || current_upload_ != nullptr || job->state != IMAGE_JOB_NEW) {
    return true;
  }
  ImageBuffer req = image_build_download_req(job->name());
  if (link_->send_all(req.data(), static_cast<int>(req.size())) != 0) {
    return false;
  }
  download_time_ = now();
  // The byte count at the request is the baseline check_timeouts uses to tell whether anything has
  // arrived since.
  download_bytes_at_request_ = bytes_received_.load(std::memory_order_acquire);
  rate_window_open_ = false;
  job->state = IMAGE_JOB_REQUESTED;
  ++job->requests;
  raise(job, IMAGE_EVENT_DOWNLOAD_STARTED, 0);
  return true;
}

void CImageTransferQueue::on_upload_answer(const std::string& name, int32_t result) {
  std::lock_guard<platform::CriticalSection> j(job_lock_);
  CImageFile* job = current_upload_;
  // A late answer about an image that is no longer current must not finish
  // another one.
  if (job == nullptr || (!name.empty() && name != job->name())) {
    return;
  }
  if (result == IMAGE_UPLOAD_ACCEPTED) {
    // Only the first acceptance counts; a repeated one while packets are sent is ignored.
    if (job->state != IMAGE_JOB_REQUESTED) {
      return;
    }
    job->state = IMAGE_JOB_ACCEPTED;
    upload_time_ = now();
    raise(job, IMAGE_EVENT_UPLOAD_PROGRESS, 0);
    wake();
  } else if (result == IMAGE_UPLOAD_ALREADY_STORED || result == IMAGE_UPLOAD_STORED) {
    job->state = IMAGE_JOB_FINISHED;
    current_upload_ = nullptr;
    raise(job, IMAGE_EVENT_UPLOAD_DONE, 0);
    wake();
  }
}

void CImageTransferQueue::on_packet(const ImageMessage& packet) {
  std::lock_guard<platform::CriticalSection> j(job_lock_);
  CImageFile* job = current_download_;
  if (job == nullptr) {
    return;
  }
  // A packet of the image is progress, also one taken before: after a new
  // request the server sends again from the first.
  if (packet.name == job->name()) {
    download_time_ = now();
  }
  // take_packet returns 0 for a packet it does not take, a negative value for an image announced
  // as too large, and a positive value when it took the packet.
  int taken = job->take_packet(packet);
  if (taken == 0) {
    return;
  }
  if (taken < 0) {
    picport_log(IMAGE_LOG_WARNING, "download of %s refused: the server announces more than %lld bytes",
                job->name().c_str(), static_cast<long long>(IMAGE_SIZE_MAX));
    job->state = IMAGE_JOB_FINISHED;
    current_download_ = nullptr;
    raise(job, IMAGE_EVENT_DOWNLOAD_FAILED, 0);
    wake();
    return;
  }
  download_time_ = now();
  // For example, index 3 of count 4 gives 75.
  const int percent = packet.index * 100 / packet.count;
  if (!job->download_complete()) {
    raise(job, IMAGE_EVENT_DOWNLOAD_PROGRESS, percent);
    return;
  }
  // The job is finished and no longer current before it is stored, so a failed store raises
  // DOWNLOAD_FAILED and is not asked for again.
  job->state = IMAGE_JOB_FINISHED;
  current_download_ = nullptr;
  if (store_download(job) == 0) {
    raise(job, IMAGE_EVENT_DOWNLOAD_DONE, percent);
  } else {
    raise(job, IMAGE_EVENT_DOWNLOAD_FAILED, 0);
  }
  wake();
}

int CImageTransferQueue::store_download(CImageFile* job) {
  const std::string target = folder_ + job->name();
  // The temporary file lives in the image folder itself, so the rename only replaces the name and
  // readers never see a partly written image.
  std::string temp = target + ".partXXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    picport_log(IMAGE_LOG_WARNING, "download of %s not stored: cannot create a file in the image folder (%d)",
                job->name().c_str(), errno);
    return -1;
  }
  SL_Crypto_MD5 md5;
  md5.init();
  bool ok = true;
  for (const ImageBuffer& data : job->packets()) {
    md5.update(reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    size_t done = 0;
    while (ok && done < data.size()) {
      ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      // Short writes are continued, and an interrupted write is retried. A zero-byte write counts
      // as a failure, so the loop cannot spin.
      if (n < 0 && errno == EINTR) {
        continue;
      }
      ok = n > 0;
      done += n > 0 ? static_cast<size_t>(n) : 0;
    }
  }
  // fsync runs before the rename, so the image's name appears only once its bytes are on disk.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  unsigned char digest[SL_Crypto_MD5::kDigestSize];
  // The MD5 covers every packet in order and is compared with the image's name, so a corrupted
  // image is removed rather than stored.
  bool digest_ok = md5.final(digest) == 0 && image_name_matches_digest(job->name(), image_md5_hex(digest));
  if (!ok) {
    picport_log(IMAGE_LOG_WARNING, "download of %s not stored: writing the image failed", job->name().c_str());
  } else if (!digest_ok) {
    picport_log(IMAGE_LOG_WARNING, "download of %s not stored: its content does not match its name",
                job->name().c_str());
  } else if (::rename(temp.c_str(), target.c_str()) != 0) {
    picport_log(IMAGE_LOG_WARNING, "download of %s not stored: rename failed (%d)", job->name().c_str(), errno);
    ok = false;
  } else {
    return 0;
  }
  ::unlink(temp.c_str());
  return -1;
}

void CImageTransferQueue::check_timeouts() {
  std::lock_guard<platform::CriticalSection> j(job_lock_);
  const uint64_t t = now();
  // A job that timed out is asked for again on a new connection: the one it
  // waited on may carry nothing any more (a network that stalls midway), and
  // a request sent on it would wait there for ever.
  if (current_download_ != nullptr && current_download_->state == IMAGE_JOB_REQUESTED) {
    CImageFile* job = current_download_;
    const uint64_t received = bytes_received_.load(std::memory_order_acquire);
    // bytes while an upload is current may be its answers, not this image
    const bool alone = current_upload_ == nullptr;
    // While an upload is current, bytes on the connection may be its answers, so they do not count
    // as this download arriving.
    const bool arrived = alone && received != download_bytes_at_request_;
    const bool begun = job->taken() > 0 || arrived;
    const uint64_t last =
        arrived ? std::max(download_time_, bytes_time_.load(std::memory_order_relaxed)) : download_time_;
    std::string why;
    // A download that has begun may be silent for stall_timeout_ms_ (10000 ms by default), one
    // that has not for request_timeout_ms_ (60000 ms). For example, a request at t = 0 with
    // nothing back times out as unanswered at t = 60001.
    if (t - last > (begun ? stall_timeout_ms_ : request_timeout_ms_)) {
      why = begun ? "stalled" : "unanswered";
    } else if (!begun || !alone) {
      rate_window_open_ = false;
    } else if (!rate_window_open_) {
      // measured from when it is first seen moving, with every byte since the request
      rate_window_open_ = true;
      rate_window_start_ = t;
      // The window's baseline is the count at the request, so the first window also counts the
      // bytes that arrived before it opened.
      rate_window_bytes_ = download_bytes_at_request_;
    } else if (t - rate_window_start_ >= kRateWindowMs) {
      const uint64_t got = received - rate_window_bytes_;
      // With kRateWindowMs at 10000 and 1024 bytes a second, a 10000 ms window needs 10240 bytes:
      // 8000 bytes gives "too slow", while enough bytes slide the window forward.
      if (got * 1000 < kMinimumBytesPerSecond * (t - rate_window_start_)) {
        why =
            "too slow (" + std::to_string(got) + " bytes in " + std::to_string((t - rate_window_start_) / 1000) + " s)";
      } else {
        rate_window_start_ = t;
        rate_window_bytes_ = received;
      }
    }
    if (!why.empty()) {
      picport_log(IMAGE_LOG_INFO, "download of %s %s: asking again on a new connection", job->name().c_str(),
                  why.c_str());
      // Unlike a set-aside download, a timed-out request still counts toward kDownloadRequests.
      job->state = IMAGE_JOB_NEW;
      current_download_ = nullptr;
      drop_connection_.store(true, std::memory_order_release);
      wake();
    }
  }
  // Any state from REQUESTED on, in the state enum's order, is waiting on the server. A time-out
  // restarts the whole upload from its request.
  if (current_upload_ != nullptr && current_upload_->state >= IMAGE_JOB_REQUESTED &&
      t - upload_time_ > request_timeout_ms_) {
    picport_log(IMAGE_LOG_INFO, "upload of %s unanswered: starting it again on a new connection",
                current_upload_->name().c_str());
    current_upload_->state = IMAGE_JOB_PREPARED;
    current_upload_ = nullptr;
    drop_connection_.store(true, std::memory_order_release);
    wake();
  }
}

// Also called by the worker after it closes the link itself. The current jobs go back to their
// first states and requests is left as it is.
void CImageTransferQueue::on_connection_lost() {
  std::lock_guard<platform::CriticalSection> j(job_lock_);
  if (current_upload_ != nullptr) {
    current_upload_->state = IMAGE_JOB_PREPARED;
    current_upload_ = nullptr;
  }
  if (current_download_ != nullptr) {
    current_download_->state = IMAGE_JOB_NEW;
    current_download_ = nullptr;
  }
  wake();
}

// The counter changes under the lock, so a worker that read wake_count before its pass sees the
// change and does not sleep through it.
void CImageTransferQueue::wake() {
  {
    std::lock_guard<std::mutex> lock(wake_lock_);
    ++wakes_;
  }
  wake_cv_.notify_all();
}

uint64_t CImageTransferQueue::wake_count() {
  std::lock_guard<std::mutex> lock(wake_lock_);
  return wakes_;
}

void CImageTransferQueue::sleep_unless_woken(uint64_t seen, uint32_t ms) {
  std::unique_lock<std::mutex> lock(wake_lock_);
  // A stopped worker also ends the wait, so stop_worker's join never waits for the full sleep.
  wake_cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return wakes_ != seen || !worker_.is_running(); });
}

unsigned CImageTransferQueue::worker_proc(void* arg) {
  auto* self = static_cast<CImageTransferQueue*>(arg);
  while (self->worker_.is_running()) {
    // Read before the pass: a wake-up during it is not slept through.
    const uint64_t seen = self->wake_count();
    self->worker_pass();
    if (self->progressed_) {
      continue;
    }
    // A failed connect or send retries after kIdleSleepMs; a worker with nothing to do sleeps up
    // to kLongestSleepMs unless woken.
    self->sleep_unless_woken(seen, self->retry_ ? kIdleSleepMs : kLongestSleepMs);
  }
  self->worker_.finish();
  return 0;
}

int CImageTransferQueue::start_worker() {
  // Flags left by an earlier stop or time-out are cleared before the thread starts, so the new
  // worker's first pass neither gives up nor drops a connection.
  stopping_.store(false, std::memory_order_release);
  drop_connection_.store(false, std::memory_order_release);
  link_->interrupt(false);
  return worker_.start(&CImageTransferQueue::worker_proc, this, "image-queue") < 0 ? -1 : 0;
}

void CImageTransferQueue::stop_worker() {
  // The order lets a send in progress give up through the interrupt, ends the run loop, and then
  // wakes a sleeping worker so that join returns promptly.
  stopping_.store(true, std::memory_order_release);
  link_->interrupt(true);
  worker_.stop();
  wake();
  worker_.join();
}

void CImageTransferQueue::clear() {
  // The locks are taken job first, then queue, the same order plan_step uses. The current pointers
  // are cleared before the stacks destroy the jobs they point to.
  std::lock_guard<platform::CriticalSection> j(job_lock_);
  std::lock_guard<platform::CriticalSection> q(queue_lock_);
  current_upload_ = nullptr;
  current_download_ = nullptr;
  upload_stack_.clear();
  download_stack_.clear();
}

int CImageTransferQueue::job_state(const std::string& name, bool upload) {
  std::lock_guard<platform::CriticalSection> j(job_lock_);
  std::lock_guard<platform::CriticalSection> q(queue_lock_);
  // The oldest job of that name wins, finished or not.
  for (const auto& job : upload ? upload_stack_ : download_stack_) {
    if (job->name() == name) {
      return job->state;
    }
  }
  return -1;
}

size_t CImageTransferQueue::job_count() {
  std::lock_guard<platform::CriticalSection> q(queue_lock_);
  return upload_stack_.size() + download_stack_.size();
}
