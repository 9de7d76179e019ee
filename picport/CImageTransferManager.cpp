/*
 * Holds the library's single process-wide state: the transfer queue, the connection and the event
 * stage, started by init and stopped in order by shutdown. Queue events reach the registered
 * observer through deliver. The delivering_ count, kept under observer_lock_, lets init, fini and
 * release wait until no other thread is inside handle_event before they replace or drop the
 * observer. init_lock_ serialises those three calls. An image is named by the hex text from
 * image_file_md5 plus its extension.
 */
#include "picport/CImageTransferManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "picport/CIMImageTransferInterface.h"
#include "picport/ImageName.h"
#include "picport/PicportLog.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "socketlayer/SL_Socket.h"

namespace {

// Deliveries under way on this thread: a handler that ends the library
// waits only for the other threads'.
thread_local int t_delivering = 0;

// Turns the wide folder path into a native path ending in '/'. Null or empty gives "./", so names
// are joined onto the current directory.
std::string folder_path(const char16_t* folder) {
  std::string path = folder != nullptr ? platform::native_path(platform::utf16_to_utf8(folder)) : std::string();
  if (path.empty()) {
    return "./";
  }
  if (path.back() != '/') {
    path += '/';  // the folder and the name are joined directly
  }
  return path;
}

// Copies through a temporary file in the folder, so a failed copy never
// leaves a partial image under its name.
int copy_file(const std::string& source, const std::string& target) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    return -1;
  }
  // mkstemp replaces the XXXXXX with a unique name beside the target, so the later rename stays on
  // one file system and replaces the target in one step.
  std::string temp = target + ".partXXXXXX";
  int out = ::mkstemp(temp.data());
  if (out < 0) {
    ::close(in);
    return -1;
  }
  char block[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // Writes until the whole block is out; a write of 0, or an error other than EINTR, stops the
    // copy.
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(out, block + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) {
        continue;
      }
      ok = w > 0;
      done += w > 0 ? w : 0;
    }
    if (!ok) {
      break;
    }
  }
  ::close(in);
  // The data is synced and the file closed before the rename, and a failure of either fails the
  // copy, so the target only ever appears complete.
  ok = ::fsync(out) == 0 && ok;
  ok = ::close(out) == 0 && ok;
  if (ok && ::rename(temp.c_str(), target.c_str()) == 0) {
    return 0;
  }
  ::unlink(temp.c_str());
  return -1;
}

std::string text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

}  // namespace

CImageTransferManager& CImageTransferManager::instance() {
  static CImageTransferManager manager;
  return manager;
}

CImageTransferManager::CImageTransferManager()
    : queue_(&connection_, [this](const std::string& key, const std::string& name, int event, int percent) {
        deliver(key, name, event, percent);
      }) {}

CImageTransferManager::~CImageTransferManager() { fini(); }

std::string CImageTransferManager::folder() const { return queue_.folder(); }

// The observer is taken and delivering_ raised under the lock, but handle_event runs without the
// lock, so a handler can call back into the library.
void CImageTransferManager::deliver(const std::string& key, const std::string& name, int event, int percent) {
  CIMImageTransferInterface* observer = nullptr;
  {
    std::lock_guard<std::mutex> lock(observer_lock_);
    if (!events_on_ || observer_ == nullptr) {
      return;
    }
    observer = observer_;
    ++delivering_;
  }
  ++t_delivering;
  observer->handle_event(key.c_str(), name.c_str(), event, percent);
  --t_delivering;
  std::lock_guard<std::mutex> lock(observer_lock_);
  --delivering_;
  delivered_.notify_all();
}

void CImageTransferManager::wait_for_deliveries(std::unique_lock<std::mutex>& lock) {
  // delivering_ counts every thread, t_delivering only this one. With 2 deliveries running and 1
  // of them on this thread, the wait ends once the other thread's delivery finishes.
  delivered_.wait(lock, [this] { return delivering_ <= t_delivering; });
}

int CImageTransferManager::init(CIMImageTransferInterface* observer, const char16_t* image_folder) {
  std::lock_guard<std::mutex> guard(init_lock_);
  {
    std::unique_lock<std::mutex> lock(observer_lock_);
    // the one replaced hears nothing once init returns
    const bool replaced = observer_ != nullptr && observer_ != observer;
    observer_ = observer;
    events_on_ = true;
    if (replaced) {
      wait_for_deliveries(lock);
    }
  }
  // A later init only swaps the observer; the folder and time-outs set by the first init stay.
  if (initialised()) {
    return 0;
  }
  sl_socket_init(2, 2);
  queue_.set_folder(folder_path(image_folder));
  queue_.set_clock(clock_);
  queue_.set_request_timeout(request_timeout_ms_);
  queue_.set_stall_timeout(stall_timeout_ms_);
  queue_.start_worker();
  connection_.start([this] { queue_.on_connection_lost(); });
  stage_.set_clock(clock_);
  stage_.set_thread_name("image-stage");
  stage_.open(1, 10000, 64, 1);
  initialised_.store(true, std::memory_order_release);
  return 0;
}

void CImageTransferManager::shutdown() {
  if (!initialised()) {
    return;
  }
  {
    // Whatever is still running from here on reports nothing.
    std::unique_lock<std::mutex> lock(observer_lock_);
    events_on_ = false;
    wait_for_deliveries(lock);
  }
  // The worker goes first so nothing writes while the connection closes.
  queue_.stop_worker();
  connection_.stop();
  stage_.close();
  queue_.clear();
  sl_socket_fini();
  initialised_.store(false, std::memory_order_release);
}

// Also clears the observer when the library was not running, since shutdown then returns without
// waiting, and waits out deliveries on other threads.
int CImageTransferManager::fini() {
  std::lock_guard<std::mutex> guard(init_lock_);
  shutdown();
  std::unique_lock<std::mutex> lock(observer_lock_);
  observer_ = nullptr;
  wait_for_deliveries(lock);
  return 0;
}

// Only the current observer's destruction shuts the library down; any other object returns at
// once.
void CImageTransferManager::release(CIMImageTransferInterface* object) {
  std::lock_guard<std::mutex> guard(init_lock_);
  {
    std::unique_lock<std::mutex> lock(observer_lock_);
    if (observer_ != object) {
      return;
    }
    observer_ = nullptr;
    // the object is going: no handler of it may still be running
    wait_for_deliveries(lock);
  }
  shutdown();
}

// Packs handle, callback and message into three pointer-sized slots, in the order
// CCallBackSedaStage::handle_event reads them. Returns -1 when the stage refuses the event, and
// the caller then keeps the message.
int CImageTransferManager::push_message(CImageTransferHandle* handle, ImageStageCallback callback, void* message) {
  SL_Seda_EventRecord<SEDA_EVENT_RPC_MESSAGE_LENGTH> event{};
  event.head.type = SEDA_EVENT_RPC_MESSAGE;
  event.head.length = SEDA_EVENT_RPC_MESSAGE_LENGTH;
  sl_seda_event_put(&event.head, 0, handle);
  sl_seda_event_put(&event.head, static_cast<int>(sizeof(void*)), callback);
  sl_seda_event_put(&event.head, static_cast<int>(2 * sizeof(void*)), message);
  return stage_.push_event(&event.head, -1) < 0 ? -1 : 0;
}

void CImageTransferManager::connection_closed(SL_Socket_Handler* handler, uint32_t generation) {
  connection_.closed(handler, generation);
}

int CImageTransferManager::get_imagefile_name(const char16_t* source, char* out, size_t out_size, uint8_t mode) {
  // out is emptied first, so every failure leaves an empty string when the buffer has room.
  if (out != nullptr && out_size > 0) {
    out[0] = '\0';
  }
  if (source == nullptr) {
    return IMAGE_RESULT_NO_FILE;
  }
  const std::string path = platform::native_path(platform::utf16_to_utf8(source));
  int result = image_file_check(path, IMAGE_SIZE_MAX, nullptr);
  if (result != 0) {
    return result;
  }
  std::string hex;
  result = image_file_md5(path, IMAGE_SIZE_MAX, &hex);
  if (result != 0) {
    return result;
  }
  const std::string name = hex + image_path_extension(path);
  if (!image_name_is_valid(name)) {
    picport_log(IMAGE_LOG_WARNING, "cannot name %s: its extension does not fit an image name", path.c_str());
    return IMAGE_RESULT_BAD_NAME;
  }
  // A name that does not fit with its terminating zero is reported as a bad name: a 36-character
  // name needs an out_size of at least 37.
  if (out == nullptr || name.size() + 1 > out_size) {
    return IMAGE_RESULT_BAD_NAME;
  }
  std::memcpy(out, name.c_str(), name.size() + 1);
  if (mode == 0) {
    return 0;
  }
  return place_image(path, name, mode);
}

int CImageTransferManager::place_image(const std::string& source, const std::string& name, uint8_t mode) {
  const std::string target = queue_.folder() + name;
  struct stat st {};
  // lstat counts any entry under the name, even a dangling link, as an existing image, and then
  // nothing is moved or copied.
  if (::lstat(target.c_str(), &st) == 0) {
    return IMAGE_RESULT_EXISTS;
  }
  if (mode == 1) {
    if (::rename(source.c_str(), target.c_str()) == 0) {
      return 0;
    }
    // rename across file systems fails with EXDEV; only then is the move done as a copy followed
    // by removing the source.
    if (errno != EXDEV) {
      return IMAGE_RESULT_COPY_FAILED;
    }
    // Another file system: copy, then remove the source.
    if (copy_file(source, target) != 0) {
      return IMAGE_RESULT_COPY_FAILED;
    }
    ::unlink(source.c_str());
    return 0;
  }
  return copy_file(source, target) == 0 ? 0 : IMAGE_RESULT_COPY_FAILED;
}

int CImageTransferManager::upload(const char* key, const char* name, uint8_t type, const char* address, uint16_t port) {
  if (!initialised()) {
    return IMAGE_RESULT_NOT_READY;
  }
  return queue_.queue_upload(text(key), text(name), type, text(address), port);
}

int CImageTransferManager::download(const char* key, const char* name, const char* address, uint16_t port) {
  if (!initialised()) {
    return IMAGE_RESULT_NOT_READY;
  }
  return queue_.queue_download(text(key), text(name), text(address), port);
}

int CImageTransferManager::prefer(const char* name) {
  if (!initialised()) {
    return IMAGE_RESULT_NOT_READY;
  }
  return queue_.prefer_download(text(name));
}
