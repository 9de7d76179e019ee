#pragma once
// The program's adapter onto the image-transfer library: knows the image
// servers of the current classroom, offers the store short calls for page
// images and screenshots, and turns the library's image events into calls of
// the store's IPageFileTransferObserver.
//
// Threads: the service endpoints are written by the UI thread and read by any
// caller under endpointLock_ (a leaf lock, so queuing takes no lock that the
// event path holds). handle_event comes on the library's worker and stage
// threads, or on the caller's thread for an image already present; eventLock_
// serialises it and is held while the store runs, so it comes before every
// lock of the store.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "module/DocumentManager/IPageFileTransferObserver.h"
#include "picport/CIMImageTransferInterface.h"

namespace DocumentManager {

// The buffer the program hands the library for an image name.
inline constexpr size_t IMAGE_NAME_BUFFER = 40;

// A short reason for a result of the library, for the log.
const char* TransferResultText(int result);

// Whether `name` is a content name the library would accept (32 hexadecimal
// digits, then nothing or a dot and 1 to 10 letters or digits). Names from
// the server are joined to the image folder only after this check.
bool IsImageFileName(const std::string& name);

class CFileTransferInterface : public CIMImageTransferInterface {
 public:
  CFileTransferInterface();
  ~CFileTransferInterface();
  CFileTransferInterface(const CFileTransferInterface&) = delete;
  CFileTransferInterface& operator=(const CFileTransferInterface&) = delete;

  void SetObserver(IPageFileTransferObserver* observer);

  // The two servers from the classroom information.
  void SetImageService(const std::string& address, int port);
  void SetScreenShotService(const std::string& address, int port);

  // init with the program's values, and fini.
  int Init(const std::u16string& imageFolder);
  int Fini();

  int UploadFile(const std::string& name);
  int UploadPage(const std::string& name, const std::string& key);
  int DownloadPage(const std::string& name, const std::string& key);
  int DownloadFile(const std::string& name);
  // The image of the page on screen goes ahead of the other downloads.
  int PreferDownload(const std::string& name);
  // Names and moves the screenshot into the image folder (deleting it when
  // the same image is already there) and queues its upload.
  int UploadScreenShot(const std::u16string& path, std::string& name);

  int handle_event(const char* key, const char* image_name, int event, int percent) override;

  // Whether another thread is delivering an event at this moment.
  bool DeliveringElsewhere();

  // While one of these lives on a thread, events that the library reports
  // synchronously on that thread (an image already present) are held and
  // delivered when it ends. The store makes one before it takes its locks,
  // so the held events arrive after the locks are released and the lock
  // order (this adapter's lock first) is kept.
  class EventDeferral {
   public:
    explicit EventDeferral(CFileTransferInterface& adapter);
    ~EventDeferral();
    EventDeferral(const EventDeferral&) = delete;
    EventDeferral& operator=(const EventDeferral&) = delete;

   private:
    CFileTransferInterface* adapter_;
  };

 private:
  struct Endpoint {
    std::string address;
    uint16_t port = 0;
  };
  Endpoint ImageService() const;
  Endpoint ScreenShotService() const;
  void Deliver(const std::string& key, const std::string& name, int event, int percent);

  mutable std::mutex endpointLock_;
  Endpoint imageService_;
  Endpoint screenShotService_;
  std::recursive_mutex eventLock_;
  IPageFileTransferObserver* observer_ = nullptr;
};

}  // namespace DocumentManager
