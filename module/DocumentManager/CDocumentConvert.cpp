// The conversion thread of the document store: the user's own document is
// rendered page by page, each page image named by its content and moved into
// the image folder, recorded as its page's entry, and the first two pages
// are uploaded.
#include <sys/stat.h>
#include <unistd.h>

#include "app/Logging.h"
#include "module/DocumentManager/CDocumentManager.h"
#include "module/DocumentManager/CFileConverter.h"
#include "module/DocumentManager/ConvertFailure.h"
#include "module/DocumentManager/DocsLog.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Thread.h"

namespace DocumentManager {
namespace {

bool ImageExists(const std::u16string& path) {
  struct stat st {};
  return !path.empty() && ::stat(platform::native_path(platform::utf16_to_utf8(path)).c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

// A page is rendered at most this often before the conversion gives up.
constexpr int kRenderTries = 4;

}  // namespace

void CDocumentManager::ConvertJob::Open() {
  std::lock_guard<std::mutex> lock(gateLock);
  gateOpen = true;
  gate.notify_all();
}

void CDocumentManager::AddLocalDocument(const std::u16string& path, int32_t document) {
  // Only one conversion runs at a time: both would share the image folder's
  // names and the observer's wait. An earlier thread that was never resumed
  // would wait for ever, so it is stopped; a running one is waited for.
  if (job_) {
    bool resumed;
    {
      std::lock_guard<std::mutex> lock(job_->gateLock);
      resumed = job_->gateOpen;
    }
    if (!resumed) {
      job_->run.store(false);
      job_->stop.store(true);
    }
    job_->Open();
    if (job_->thread.joinable()) job_->thread.join();
    job_.reset();
  }
  auto job = std::make_unique<ConvertJob>();
  job->queue.emplace_back(path, document);
  ConvertJob* raw = job.get();
  job->thread = std::thread([this, raw] { ConvertThreadProc(raw); });
  job_ = std::move(job);
}

void CDocumentManager::ResumeConvertThread() {
  if (job_) job_->Open();
}

void CDocumentManager::StopConvertThread() {
  if (!job_) return;
  job_->run.store(false);
  job_->stop.store(true);
  job_->Open();
  if (job_->thread.joinable()) job_->thread.join();
  job_.reset();
}

void CDocumentManager::ConvertThreadProc(ConvertJob* job) {
  platform::set_current_thread_name("convert");
  {
    std::unique_lock<std::mutex> lock(job->gateLock);
    job->gate.wait(lock, [job] { return job->gateOpen; });
  }
  ConvertQueue(job);
}

void CDocumentManager::ConvertQueue(ConvertJob* job) {
  if (job->queue.empty()) return;
  int code = CONVERT_OK;
  int pageCount = 0;
  bool converted = false;
  for (const auto& [path, document] : job->queue) {
    if (!job->run.load()) break;
    code = ConvertDocument(job, path, document, pageCount);
    converted = true;
    // A stopped conversion was given up by the window: nothing to report.
    // Its wait has ended already, so a ready report posted now would be
    // taken by the next document's wait as that document's success, and
    // would name pages that were never made.
    if (!job->run.load()) return;
    if (code != CONVERT_OK) {
      LOG4CPLUS_WARN(DocsLog(), "conversion of " << platform::utf16_to_utf8(platform::readable_path(path))
                                                 << " failed with " << code);
      if (IDocumentObserver* o = observer_.load()) o->OnDocumentError(path, code);
    }
  }
  if (!converted || !job->run.load()) return;
  if (job->notifyReady && code == CONVERT_OK) {
    if (IDocumentObserver* o = observer_.load())
      o->OnDocumentReady(job->queue.front().first, job->queue.front().second, pageCount);
  }
}

std::u16string CDocumentManager::FailureText(int code) {
  std::lock_guard<std::mutex> lock(failureLock_);
  return ConvertFailureText(code, code == failureCode_ ? failureDetail_ : std::u16string());
}

// The code of a failed conversion, with the converter's account of it kept
// for the text the teacher is told.
int CDocumentManager::ConvertFailed(const IConverterFront& front, int otherwise) {
  const int code = front.FailureCode() ? front.FailureCode() : otherwise;
  std::lock_guard<std::mutex> lock(failureLock_);
  failureCode_ = code;
  failureDetail_ = front.FailureCode() ? front.FailureDetail() : std::u16string();
  return code;
}

int CDocumentManager::ConvertDocument(ConvertJob* job, const std::u16string& path, int32_t document, int& pageCount) {
  std::unique_ptr<IConverterFront> front = factory_ ? factory_() : std::make_unique<CFileConverter>();
  front->SetWorkFolder(documentFolder_);
  front->SetStopFlag(&job->stop);
  pageCount = 0;
  if (!front->Open(path, pageCount)) return ConvertFailed(*front, CONVERT_OPEN_FAILED);
  if (pageCount < 1) return CONVERT_NO_PAGES;
  // Refused before the first page: such a document could not be announced,
  // and its pages would fill the disk for nothing.
  if (pageCount > kMaxDocumentPages) {
    LOG4CPLUS_WARN(DocsLog(), platform::utf16_to_utf8(path) << " has " << pageCount << " pages, more than the "
                                                            << kMaxDocumentPages << " a document may have");
    return CONVERT_TOO_MANY_PAGES;
  }

  std::string first, second;
  for (int page = 1; page <= pageCount && job->run.load(); ++page) {
    std::u16string image;
    bool made = false;
    // A renderer can fail now and succeed on the next try (a busy helper
    // program, a file that appears late); both failures are tried again.
    // A failure the converter can name will not pass with another try.
    for (int attempt = 0; attempt < kRenderTries && !made && !front->FailureCode(); ++attempt) {
      image.clear();
      made = front->ToImage(page, image) && ImageExists(image);
    }
    if (!made) {
      LOG4CPLUS_WARN(DocsLog(), "page " << page << " of " << platform::utf16_to_utf8(path) << " gave no image after "
                                        << kRenderTries << " tries");
      return ConvertFailed(*front, CONVERT_NO_IMAGE);
    }
    std::string name;
    if (!NameImageFile(image, name)) return CONVERT_NAMING_FAILED;
    if (page == 1) first = name;
    if (page == 2) second = name;
    std::lock_guard<std::recursive_mutex> images(pageImageLock_);
    pageImages_[MakePageKey(document, page)] = PageImageEntry{name, false, 0, false};
    if (IDocumentObserver* o = observer_.load()) o->OnConvertProgress(pageCount, page);
  }
  if (!first.empty()) transfer_.UploadFile(first);
  if (!second.empty()) transfer_.UploadFile(second);
  return CONVERT_OK;
}

bool CDocumentManager::NameImageFile(const std::u16string& imagePath, std::string& name) {
  char buffer[IMAGE_NAME_BUFFER] = {};
  const int result = transfer_.get_imagefile_name(imagePath.c_str(), buffer, sizeof buffer, 1);
  if (result == IMAGE_RESULT_OK) {
    name = buffer;
    return true;
  }
  if (result == IMAGE_RESULT_EXISTS) {
    name = buffer;
    ::unlink(platform::native_path(platform::utf16_to_utf8(imagePath)).c_str());
    return true;
  }
  LOG4CPLUS_WARN(DocsLog(),
                 "page image " << platform::utf16_to_utf8(imagePath) << " not placed: " << TransferResultText(result));
  return false;
}

}  // namespace DocumentManager
