#pragma once
// The store of everything the classroom shows on its whiteboard: the
// documents, their pages, each page's image file and whether it has been
// transferred, the drawings, scroll and pointer positions of every page, and
// which document and page are shown. It starts page-image transfers through
// its adapter, hears their progress as an IPageFileTransferObserver, converts
// the user's own documents on a thread of its own, and reports to the
// classroom window through IDocumentObserver.
//
// Threads: the UI thread calls everything; the image-transfer threads come
// in through the adapter; the conversion thread writes page-image entries.
// Locks, always in this order: the adapter's event lock, notifyLock_,
// documentLock_, pageImageLock_ (all recursive). observer_ is atomic;
// currentDocument_ is written and read by the UI thread (and read under
// documentLock_ by the transfer threads).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "module/DocumentManager/CFileTransferInterface.h"
#include "module/DocumentManager/CPageDraw.h"
#include "module/DocumentManager/IBoardView.h"
#include "module/DocumentManager/IConverterFront.h"
#include "module/DocumentManager/IDocumentObserver.h"
#include "module/DocumentManager/IPageFileTransferObserver.h"

namespace DocumentManager {

// The classroom's empty whiteboard: the service's document 0, of the one
// page 0. It is never listed among the documents and has no page image, but
// its page keeps drawings, scroll and pointer like any other page.
inline constexpr int32_t kWhiteboardDocument = 0;

struct PageImageEntry {
  std::string fileName;  // content name, UTF-8
  bool transferred = false;
  int32_t downloadCount = 0;
  // A keyed transfer was queued and has neither completed nor failed.
  bool pending = false;
};

struct PageRecord {
  std::list<CPageDraw> draws;
  int32_t scrollX = 0;
  int32_t scrollY = 0;
  int32_t cursorX = -1;
  int32_t cursorY = -1;
};

struct DocumentRecord {
  std::map<int32_t, PageRecord> pages;
  int32_t owner = 0;
  int32_t pageCount = 0;
  int32_t currentPage = 0;
  std::u16string path;
};

class CDocumentManager final : public IPageFileTransferObserver {
 public:
  using ConverterFactory = std::function<std::unique_ptr<IConverterFront>()>;

  // The program's one store, built on first use. DestroyInstance shuts it
  // down (conversion joined, image transfer ended) and frees it; the program
  // calls it before it returns from main, while the library still stands.
  static CDocumentManager& GetInstance();
  static void DestroyInstance();

  // Tests and GetInstance make stores; the factory makes the converter front
  // of each conversion (CFileConverter when none is given).
  explicit CDocumentManager(ConverterFactory factory = nullptr);
  ~CDocumentManager();
  CDocumentManager(const CDocumentManager&) = delete;
  CDocumentManager& operator=(const CDocumentManager&) = delete;

  bool Init(const std::u16string& imageFolder, const std::u16string& documentFolder, int32_t ownUserId);
  void Reset();
  // Stops the conversion and ends the image transfer; the store stays usable
  // for queries.
  void Shutdown();

  void SetObserver(IDocumentObserver* observer) { observer_.store(observer); }
  IDocumentObserver* GetObserver() const { return observer_.load(); }
  CFileTransferInterface& Transfer() { return transfer_; }
  int32_t CurrentDocument() const { return currentDocument_.load(); }
  void SetCurrentDocument(int32_t id) { currentDocument_.store(id); }
  const std::u16string& ImageFolder() const { return imageFolder_; }

  // Documents.
  void AddDocument(int32_t owner, int32_t document, int32_t pageCount, int32_t currentPage, const std::u16string& path);
  bool RemoveDocument(int32_t document);
  std::vector<std::pair<std::u16string, int32_t>> GetDocuments();
  int GetDocumentCount();
  int32_t GetDocumentOwner(int32_t document);
  int32_t GetPageCount(int32_t document);
  int32_t GetCurrentPage(int32_t document);
  std::u16string GetDocumentPath(int32_t document);
  bool HasPage(int32_t document, int32_t page);
  bool NeedsReconvert(int32_t document);
  void ChangeDocumentPage(int32_t document, int32_t page);

  // Pages and drawings.
  bool SetDocumentPage(int32_t document, int32_t page, int32_t scrollX, int32_t scrollY, int32_t cursorX,
                       int32_t cursorY, int32_t drawsCount, const std::string& imageFile, int32_t downloadCount);
  bool SetPageScrollPos(int32_t document, int32_t page, int32_t x, int32_t y);
  bool SetPageCursorPos(int32_t document, int32_t page, int32_t x, int32_t y);
  bool AddPageDraw(int32_t document, int32_t page, const std::string& record);
  bool ClearPageDraws(int32_t document, int32_t page);
  bool ShowCurrentPage(IBoardView* view);
  bool IsCurrentPage(int32_t document, int32_t page);

  // Page images.
  static std::string MakePageKey(int32_t document, int32_t page);
  static void ParsePageKey(const std::string& key, int32_t& document, int32_t& page);
  std::string GetPageImageFile(int32_t document, int32_t page);
  int32_t GetPageDownloadCount(int32_t document, int32_t page);
  int32_t IncrementPageDownloadCount(int32_t document, int32_t page);
  int32_t DecrementPageDownloadCount(int32_t document, int32_t page);
  int CountDocumentPages(int32_t document);
  void RemovePageImages(int32_t document);
  // A document given up (its conversion failed, or the service refused it):
  // its page-image entries go, and so do the files in the image folder that
  // no other entry names.
  void DropPageImages(int32_t document);
  std::vector<std::string> GetPageList();
  void TransferPageImage(const std::string& name, int32_t document, int32_t page);
  bool RequestPageTransfer(const std::string& key, const std::string& name, bool download);
  void StartPageTransfer(const std::string& name, bool download);
  bool IsPageTransferPending(int32_t document, int32_t page);

  // Local documents (the conversion thread).
  void AddLocalDocument(const std::u16string& path, int32_t document);
  void ResumeConvertThread();
  void StopConvertThread();
  bool NameImageFile(const std::u16string& imagePath, std::string& name);
  // What the teacher is told of a conversion that failed with `code`: with
  // the converter's account of the file when the last failure was that.
  std::u16string FailureText(int code);
  // Whether the conversion was asked to stop (read by converters that can
  // cut a long page short).
  bool ConvertStopRequested() const { return job_ && !job_->run.load(); }

  // IPageFileTransferObserver
  void OnDownloadRequestSent(const std::string& key) override;
  void OnDownloadProgress(const std::string& key, int percent) override;
  void OnDownloadComplete(const std::string& key) override;
  void OnUploadRequestSent(const std::string& key) override;
  void OnUploadProgress(const std::string& key, int percent) override;
  void OnUploadComplete(const std::string& key) override;
  void OnDownloadFailed(const std::string& key) override;

 private:
  // One conversion: its queue, flags and start gate. The thread waits at the
  // gate until resumed; a stop clears the run flag and opens the gate.
  struct ConvertJob {
    std::vector<std::pair<std::u16string, int32_t>> queue;
    std::atomic<bool> run{true};
    // Set with run cleared: kills a helper program of the conversion at once.
    std::atomic<bool> stop{false};
    bool notifyReady = true;
    std::mutex gateLock;
    std::condition_variable gate;
    bool gateOpen = false;
    std::thread thread;
    void Open();
  };

  void ConvertThreadProc(ConvertJob* job);
  void ConvertQueue(ConvertJob* job);
  int ConvertDocument(ConvertJob* job, const std::u16string& path, int32_t document, int& pageCount);
  int ConvertFailed(const IConverterFront& front, int otherwise);
  // Other participants' page images are downloaded, one's own uploaded;
  // one's own image that is not in the image folder (the document was
  // converted on another computer) can only be fetched.
  bool DownloadFlag(const DocumentRecord& doc, const std::string& name) const;
  PageRecord* FindPage(int32_t document, int32_t page);
  void ReportTransfer(const std::string& key, bool download, int kind, int percent);
  // The shown page's image is not here: asks for it again when no transfer
  // of it is under way (the last one failed, or the image arrived and has
  // gone from the folder since). Under the document lock.
  void RetryPageImage(int32_t document, int32_t page, bool download);
  void MarkTransferEnded(const std::string& key, bool transferred);

  std::atomic<IDocumentObserver*> observer_{nullptr};
  CFileTransferInterface transfer_;
  std::map<std::string, PageImageEntry> pageImages_;
  std::recursive_mutex pageImageLock_;
  std::map<int32_t, DocumentRecord> documents_;
  // The whiteboard's one page, under documentLock_; `whiteboardTold_` once
  // the service has told what it holds (its drawings come after).
  PageRecord whiteboard_;
  bool whiteboardTold_ = false;
  std::recursive_mutex documentLock_;
  std::atomic<int32_t> currentDocument_{-1};
  std::unique_ptr<ConvertJob> job_;  // UI thread
  std::recursive_mutex notifyLock_;
  bool initialised_ = false;
  std::u16string imageFolder_;
  std::u16string documentFolder_;
  int32_t ownUserId_ = 0;
  ConverterFactory factory_;
  std::mutex failureLock_;
  int failureCode_ = CONVERT_OK;
  std::u16string failureDetail_;
};

}  // namespace DocumentManager
