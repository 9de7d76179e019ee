/*
 * Adapts the image-transfer library to the program. Init hooks the library's log and starts it.
 * The upload and download calls copy the current server endpoint under its own lock and pass it
 * on, and handle_event turns library events into observer calls. An event reported on a thread
 * that holds an EventDeferral for this adapter is queued in a thread-local list rather than
 * delivered, and the outermost deferral's destructor delivers that list once the depth reaches
 * zero. Deliver, SetObserver and the destructor all take eventLock_, so observer calls never
 * overlap and never see the observer being swapped.
 */
#include "module/DocumentManager/CFileTransferInterface.h"

#include <unistd.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "app/Logging.h"
#include "module/DocumentManager/DocsLog.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace DocumentManager {
namespace {

// The image-transfer library's lines go into the program's log under a
// logger of their own.
LUMORA_MODULE_LOG(PicportLog, "picport")

void ToProgramLog(int level, const char* line) {
  // Only warnings keep their level; every other level from the library is logged as info.
  if (level == IMAGE_LOG_WARNING) {
    LOG4CPLUS_WARN(PicportLog(), line);
  } else {
    LOG4CPLUS_INFO(PicportLog(), line);
  }
}

// Key and name are copied into strings, so a held event stays usable after handle_event has
// returned.
struct HeldEvent {
  std::string key;
  std::string name;
  int event;
  int percent;
};

// The deferral of this thread: which adapter, how deeply nested, and what it
// holds. Trivially destructible on purpose: a thread-local with a destructor
// registers it on its first use under the dynamic loader's lock, so the
// transfer's thread would wait out any library another thread is loading.
// What is held belongs to the outermost deferral, which frees it.
struct ThreadDeferral {
  CFileTransferInterface* adapter = nullptr;
  int depth = 0;
  // Created on the first held event and freed by the outermost deferral; a raw pointer rather than
  // a vector member keeps the struct free of a destructor.
  std::vector<HeldEvent>* held = nullptr;
};
static_assert(std::is_trivially_destructible_v<ThreadDeferral>);
thread_local ThreadDeferral t_deferral;

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Listed codes get their own text; any other positive code reads as a failed read, and zero or
// negative ones as unknown.
const char* TransferResultText(int result) {
  switch (result) {
    case IMAGE_RESULT_OK:
      return "queued";
    case IMAGE_RESULT_COPY_FAILED:
      return "the copy or move into the image folder failed";
    case IMAGE_RESULT_EXISTS:
      return "the image is already in the image folder";
    case IMAGE_RESULT_NO_FILE:
      return "the file is missing or unreadable";
    case IMAGE_RESULT_BAD_NAME:
      return "not an image name";
    case IMAGE_RESULT_TOO_LARGE:
      return "the file is larger than 4 MB";
    case IMAGE_RESULT_EMPTY:
      return "the file is empty";
    case IMAGE_RESULT_NOT_READY:
      return "the image transfer is not running";
    case IMAGE_RESULT_NOT_QUEUED:
      return "no transfer of the image waits";
    default:
      return result > 0 ? "reading the file failed" : "unknown result";
  }
}

bool IsImageFileName(const std::string& name) {
  // For example, 32 hexadecimal digits alone pass. Adding ".jpg" gives 36 characters and passes.
  // "…." with nothing after the dot is 33 characters and fails, and an extension of 11 characters
  // makes 44 and fails.
  if (name.size() < 32) return false;
  for (size_t i = 0; i < 32; ++i)
    if (!IsHex(name[i])) return false;
  if (name.size() == 32) return true;
  if (name[32] != '.' || name.size() < 34 || name.size() > 43) return false;
  for (size_t i = 33; i < name.size(); ++i)
    if (!IsAlnum(name[i])) return false;
  return true;
}

CFileTransferInterface::CFileTransferInterface() = default;

// Taking the lock makes the destructor wait for a delivery already running on another thread
// before the adapter goes.
CFileTransferInterface::~CFileTransferInterface() {
  std::lock_guard<std::recursive_mutex> lock(eventLock_);
  observer_ = nullptr;
}

void CFileTransferInterface::SetObserver(IPageFileTransferObserver* observer) {
  std::lock_guard<std::recursive_mutex> lock(eventLock_);
  observer_ = observer;
}

void CFileTransferInterface::SetImageService(const std::string& address, int port) {
  std::lock_guard<std::mutex> lock(endpointLock_);
  imageService_ = {address, static_cast<uint16_t>(port)};
}

void CFileTransferInterface::SetScreenShotService(const std::string& address, int port) {
  std::lock_guard<std::mutex> lock(endpointLock_);
  screenShotService_ = {address, static_cast<uint16_t>(port)};
}

CFileTransferInterface::Endpoint CFileTransferInterface::ImageService() const {
  std::lock_guard<std::mutex> lock(endpointLock_);
  return imageService_;
}

CFileTransferInterface::Endpoint CFileTransferInterface::ScreenShotService() const {
  std::lock_guard<std::mutex> lock(endpointLock_);
  return screenShotService_;
}

int CFileTransferInterface::Init(const std::u16string& imageFolder) {
  set_log_hook(&ToProgramLog);
  return init(imageFolder.c_str(), 4194304, 300000, 4096, 0, 5, "image");
}

int CFileTransferInterface::Fini() { return fini(); }

int CFileTransferInterface::UploadFile(const std::string& name) {
  // The endpoint is copied and the lock released before the library call, so endpointLock_ is
  // never held while queuing.
  const Endpoint e = ImageService();
  return upload_imagefile("", name.c_str(), 1, e.address.c_str(), e.port);
}

int CFileTransferInterface::UploadPage(const std::string& name, const std::string& key) {
  LOG4CPLUS_TRACE(DocsLog(), "upload file filename=" << name << " key=" << key);
  const Endpoint e = ImageService();
  return upload_imagefile(key.c_str(), name.c_str(), 1, e.address.c_str(), e.port);
}

int CFileTransferInterface::DownloadPage(const std::string& name, const std::string& key) {
  LOG4CPLUS_TRACE(DocsLog(), "download file filename=" << name << " key=" << key);
  const Endpoint e = ImageService();
  return downdload_imagefile(key.c_str(), name.c_str(), e.address.c_str(), e.port);
}

int CFileTransferInterface::DownloadFile(const std::string& name) {
  LOG4CPLUS_TRACE(DocsLog(), "download file filename=" << name);
  const Endpoint e = ImageService();
  return downdload_imagefile("", name.c_str(), e.address.c_str(), e.port);
}

int CFileTransferInterface::PreferDownload(const std::string& name) {
  const int result = prefer_imagefile(name.c_str());
  if (result == IMAGE_RESULT_OK) LOG4CPLUS_TRACE(DocsLog(), "download of " << name << " goes first");
  return result;
}

int CFileTransferInterface::UploadScreenShot(const std::u16string& path, std::string& name) {
  // Zeroed so the buffer holds a terminated string even when naming fails.
  char buffer[IMAGE_NAME_BUFFER] = {};
  const int named = get_imagefile_name(path.c_str(), buffer, sizeof buffer, 1);
  // With EXISTS the same image is already in the folder, so the screenshot file itself is deleted
  // and its upload still goes ahead under the returned name. Any other failure is only logged.
  if (named == IMAGE_RESULT_EXISTS) {
    ::unlink(platform::native_path(platform::utf16_to_utf8(path)).c_str());
  } else if (named != IMAGE_RESULT_OK) {
    LOG4CPLUS_WARN(DocsLog(), "screenshot not placed: " << TransferResultText(named));
  }
  name = buffer;
  const Endpoint e = ScreenShotService();
  return upload_imagefile("screen_shot", name.c_str(), 1, e.address.c_str(), e.port);
}

int CFileTransferInterface::handle_event(const char* key, const char* image_name, int event, int percent) {
  const std::string k = key ? key : "";
  const std::string n = image_name ? image_name : "";
  // Held only when this thread's active deferral belongs to this adapter; events of another
  // adapter are delivered at once. Either way the library gets 0.
  if (t_deferral.adapter == this && t_deferral.depth > 0) {
    if (t_deferral.held == nullptr) t_deferral.held = new std::vector<HeldEvent>();
    t_deferral.held->push_back({k, n, event, percent});
    return 0;
  }
  Deliver(k, n, event, percent);
  return 0;
}

bool CFileTransferInterface::DeliveringElsewhere() {
  // The mutex is recursive, so this thread's own hold does not count: the try fails only while
  // another thread holds it.
  std::unique_lock<std::recursive_mutex> lock(eventLock_, std::try_to_lock);
  return !lock.owns_lock();
}

void CFileTransferInterface::Deliver(const std::string& key, const std::string& name, int event, int percent) {
  std::lock_guard<std::recursive_mutex> lock(eventLock_);
  // Without an observer the event is dropped, and that includes held events delivered later.
  if (observer_ == nullptr) return;
  switch (event) {
    case IMAGE_EVENT_UPLOAD_DONE:
      observer_->OnUploadComplete(key);
      break;
    case IMAGE_EVENT_DOWNLOAD_DONE:
      observer_->OnDownloadComplete(key);
      LOG4CPLUS_TRACE(DocsLog(), "download ok file:" << name << ",key:" << key);
      break;
    case IMAGE_EVENT_UPLOAD_STARTED:
      observer_->OnUploadRequestSent(key);
      break;
    case IMAGE_EVENT_DOWNLOAD_STARTED:
      observer_->OnDownloadRequestSent(key);
      break;
    case IMAGE_EVENT_UPLOAD_PROGRESS:
      observer_->OnUploadProgress(key, percent);
      break;
    case IMAGE_EVENT_DOWNLOAD_PROGRESS:
      observer_->OnDownloadProgress(key, percent);
      break;
    case IMAGE_EVENT_DOWNLOAD_FAILED:
      LOG4CPLUS_WARN(DocsLog(), "download failed file:" << name << ",key:" << key);
      observer_->OnDownloadFailed(key);
      break;
    default:
      break;
  }
}

// A deferral made while another adapter's deferral is active on this thread keeps adapter_ null
// and does nothing, either when made or when destroyed.
CFileTransferInterface::EventDeferral::EventDeferral(CFileTransferInterface& adapter) : adapter_(nullptr) {
  // One adapter per thread at a time; a nested deferral of the same adapter
  // leaves the delivery to the outermost one.
  if (t_deferral.adapter == nullptr || t_deferral.adapter == &adapter) {
    t_deferral.adapter = &adapter;
    ++t_deferral.depth;
    adapter_ = &adapter;
  }
}

CFileTransferInterface::EventDeferral::~EventDeferral() {
  // An inner deferral only decrements the depth. The outermost one takes ownership of the list and
  // clears the thread-local state before delivering, so an event raised during delivery on this
  // thread goes straight through instead of onto the list being freed.
  if (adapter_ == nullptr || --t_deferral.depth > 0) return;
  const std::unique_ptr<std::vector<HeldEvent>> held(t_deferral.held);
  t_deferral.held = nullptr;
  t_deferral.adapter = nullptr;
  if (held)
    for (const HeldEvent& e : *held) adapter_->Deliver(e.key, e.name, e.event, e.percent);
}

}  // namespace DocumentManager
