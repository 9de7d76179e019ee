#pragma once
// How the transfer adapter reports image events of page images to the
// store. Every operation takes the page key ("12_3": document 12, page 3)
// that the store gave when it queued the transfer.
#include <string>

namespace DocumentManager {

class IPageFileTransferObserver {
 public:
  virtual void OnDownloadRequestSent(const std::string& key) = 0;
  virtual void OnDownloadProgress(const std::string& key, int percent) = 0;
  virtual void OnDownloadComplete(const std::string& key) = 0;
  virtual void OnUploadRequestSent(const std::string& key) = 0;
  virtual void OnUploadProgress(const std::string& key, int percent) = 0;
  virtual void OnUploadComplete(const std::string& key) = 0;
  // The library gave the download up (the server's data did not make the
  // named image): the page is no longer on its way.
  virtual void OnDownloadFailed(const std::string& key) = 0;

 protected:
  ~IPageFileTransferObserver() = default;
};

}  // namespace DocumentManager
