#pragma once
// How the document store reports to the classroom window. Operations 0 to 5
// come from the image-transfer and conversion threads and only record or
// post the event; 6 and 7 (and OnPageKept) come without any lock of the
// store held and may call the store again; 11 to 14 come with the store's
// locks held, act on the board at once and must not call the store.
#include <cstdint>
#include <string>

namespace DocumentManager {

class IDocumentObserver {
 public:
  virtual void OnPageTransferStarted(bool download, int32_t document, int32_t page) = 0;
  virtual void OnPageTransferProgress(bool download, int32_t document, int32_t page, int percent) = 0;
  virtual void OnPageTransferDone(bool download, int32_t document, int32_t page) = 0;
  virtual void OnDocumentError(const std::u16string& path, int code) = 0;
  virtual void OnConvertProgress(int pageCount, int pagesDone) = 0;
  virtual void OnDocumentReady(const std::u16string& path, int32_t document, int pageCount) = 0;
  virtual void OnDocumentAdded(const std::u16string& path, int32_t document) = 0;
  virtual void OnDocumentRemoved(int32_t document, int32_t currentDocument) = 0;
  virtual void OnDocumentChanged(int32_t previousDocument, int32_t newDocument) = 0;
  virtual void OnPageChanged(int32_t previousPage, int32_t newPage) = 0;
  virtual void OnPageDrawsChanged() = 0;
  virtual void OnScrollPosChanged(int32_t x, int32_t y) = 0;
  virtual void OnCursorPosChanged(int32_t x, int32_t y) = 0;
  virtual void OnPageDrawAdded(const std::string& record) = 0;
  virtual void OnPageCleared() = 0;
  // The shown page's image will not arrive: its transfer could not be
  // queued, or the library gave the download up. Showing the page again
  // retries it.
  virtual void OnPageTransferFailed(bool download, int32_t document, int32_t page) = 0;
  // SetDocumentPage kept what the service told of a page (its image name,
  // or none yet). On the user-interface thread, no lock of the store held.
  virtual void OnPageKept(int32_t document, int32_t page) = 0;

 protected:
  ~IDocumentObserver() = default;
};

}  // namespace DocumentManager
