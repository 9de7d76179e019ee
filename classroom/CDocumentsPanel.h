#pragma once
// The classroom window's document panel: the whiteboard and its outgoing
// drawing channel, the document tabs over it, the current page, and the
// document store's reports.
//
// Threads: everything runs on the user-interface thread except the
// IDocumentObserver operations, which the document store calls from its
// worker and transfer threads; those only post messages to the window or
// queue a task that the window's WM_CLASSROOM_RUN_TASK runs here.
// Ownership: the whiteboard and its channel are owned here, made at the
// window's set-up and destroyed at its tear-down; the panel is the store's
// observer in between.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "classroom/CClassroomPanel.h"
#include "module/DocumentManager/IDocumentObserver.h"
#include "platform/widgets/Dialogs.h"

namespace PageBoardView {
class CDocumentPageBoardView;
}
class IBoardSend_Imp;
class IDocumentWait;

class CDocumentsPanel final : public CClassroomPanel, public DocumentManager::IDocumentObserver {
 public:
  static constexpr int kDocumentLimit = 11;

  explicit CDocumentsPanel(CDlgClassRoom& window);
  ~CDocumentsPanel();

  // --- Set-up and tear-down ---
  // Tasks handed over by store threads run on the calling thread from now.
  void RunTasksOnThisThread();
  // Makes the whiteboard in its place and becomes the store's observer;
  // false when the board could not be made.
  bool CreateBoard();
  // Tabs for the documents the store holds, then the current page asked for.
  void ShowStoredDocuments();
  // The temporary whiteboard's tab, the last of the tab list.
  void AddWhiteboardTab();
  // A conversion still waited for is stopped and its page images dropped.
  void StopPendingConversion();
  // No longer the store's observer; queued tasks are dropped.
  void StopObserving();
  // The tabs forgotten and the whiteboard destroyed.
  void ReleaseBoard();

  // --- The store's reports (any thread) ---
  void OnPageTransferStarted(bool download, int32_t document, int32_t page) override;
  void OnPageTransferProgress(bool download, int32_t document, int32_t page, int percent) override;
  void OnPageTransferDone(bool download, int32_t document, int32_t page) override;
  void OnDocumentError(const std::u16string& path, int code) override;
  void OnConvertProgress(int pageCount, int pagesDone) override;
  void OnDocumentReady(const std::u16string& path, int32_t document, int pageCount) override;
  void OnDocumentAdded(const std::u16string& path, int32_t document) override;
  void OnDocumentRemoved(int32_t document, int32_t currentDocument) override;
  void OnDocumentChanged(int32_t previousDocument, int32_t newDocument) override;
  void OnPageChanged(int32_t previousPage, int32_t newPage) override;
  void OnPageDrawsChanged() override;
  void OnScrollPosChanged(int32_t x, int32_t y) override;
  void OnCursorPosChanged(int32_t x, int32_t y) override;
  void OnPageDrawAdded(const std::string& record) override;
  void OnPageCleared() override;
  void OnPageTransferFailed(bool download, int32_t document, int32_t page) override;
  void OnPageKept(int32_t document, int32_t page) override;
  // Message 2270: the oldest task a store thread handed over.
  void RunQueuedTask();

  // --- Pages and tabs ---
  void RequestDocumentPage();
  void OnDocRestoreFailed();
  // Message 2260: shows the current page.
  void OnPageChanged();
  void OnDocDownloadState(WPARAM direction, LPARAM state);
  void OnOpenDocument();
  void OnClearPageDraw();
  void OnPrevPage();
  void OnNextPage();
  void GoToTypedPage();
  // The page list under the page box: the chosen page turned to.
  void OnPageList(duPlugin* control);
  void OnDocTabClick(const std::u16string& tabName);
  void OnDocTabMenu(const std::u16string& tabName);
  void OnCloseDocument();
  // The service's answer (its code) to the oldest announcement of a document
  // opened here not yet answered: a refused document is dropped.
  void AddDocumentAnswered(int code);
  void AddDocumentTab(const std::u16string& tabName, const std::u16string& filePath);
  void SelectTab(const std::u16string& tabName);
  // The tab of the document shown, or the whiteboard's when none is.
  void SelectShownTab();
  // 0 first, 1 previous, 2 next, 3 last.
  void ScrollDocumentTabs(int how);
  // The window's size changed: a strip of another width is fitted again
  // around the shown document's tab.
  void OnStripResized();
  // Converts `path` as `document` while a wait of its own shows the
  // progress over the window, and returns at once; `done` is told, from the
  // window's loop while its visit lasts, whether it was converted, and why
  // not when the converter said (a failure or a cancel drops its page
  // images). Nothing is told once the window has gone: the conversion goes
  // with it.
  void ConvertDocument(const std::u16string& path, int32_t document,
                       std::function<void(bool converted, const std::u16string& error)> done);
  // The id of the document being converted for opening (0: none).
  int32_t PendingDocument() const { return conversion_ ? conversion_->document : 0; }
  // Document tabs, in creation order.
  const std::vector<std::u16string>& DocumentTabs() const { return docTabs_; }
  PageBoardView::CDocumentPageBoardView* Board() const { return board_.get(); }

 private:
  // Asks the service to turn to `page` of the current document; a page whose
  // image is not known here is asked for first and turned to once known.
  // Nothing for a page outside the document.
  void ChangePageTo(int page);
  // The page asked for has been told of: turned to, or the user told that
  // its image is not there yet.
  void TurnToAskedPage(int32_t document, int32_t page);
  // The turn request for `page` of `document`, with the images known here.
  void SendChangePage(int32_t document, int32_t page);
  // The file chooser's answer: the document converted and announced.
  void OpenChosenDocument(const platform::FileDialogAnswer& answer);
  void FitDocumentTabs(duPlugin* keep);
  // The tab of the document shown, or the whiteboard's when none is.
  std::u16string ShownTabName() const;
  // Whether `tab` is shown whole within the strip.
  bool TabInView(duPlugin* tab);
  // Fits the strip around `tab` unless it is shown whole already.
  void ScrollTabIntoView(duPlugin* tab);
  void ReplayPageDraw(const std::string& record);
  // Work of the store's reports that touches windows runs on the
  // user-interface thread: at once there, else queued with a posted
  // WM_CLASSROOM_RUN_TASK that runs it.
  bool OnUiThread() const;
  void RunOnUiThread(std::function<void()> task);
  // Queued and posted, also from the user-interface thread: run after the
  // message being handled.
  void RunLater(std::function<void()> task);
  void DropQueuedTasks();

  std::unique_ptr<PageBoardView::CDocumentPageBoardView> board_;
  std::shared_ptr<IBoardSend_Imp> boardSend_;  // comes with the outgoing drawing channel
  std::vector<std::u16string> docTabs_;
  // The strip's width when the tabs were last fitted (-1: never).
  int stripWidth_ = -1;
  int32_t menuDocumentId_ = 0;
  // The conversion under way (one at a time), and its own wait.
  struct Conversion {
    int32_t document = 0;
    std::u16string path;
    std::weak_ptr<IDocumentWait> wait;
    std::u16string error;  // what the converter said went wrong
  };
  std::optional<Conversion> conversion_;
  // Documents announced to the service and not yet answered, oldest first.
  std::deque<int32_t> announced_;
  // A turn to a page whose image was asked of the service: the page the
  // document was at when it was asked.
  struct PendingTurn {
    int32_t document;
    int32_t page;
    int32_t from;
  };
  std::optional<PendingTurn> pendingTurn_;
  // Turns asked of the service and not yet told back, oldest first: the
  // next click turns on from the last of them, not from the page shown.
  struct AskedTurn {
    int32_t document;
    int32_t page;
    uint64_t at;  // MessageClock time of the request
  };
  std::deque<AskedTurn> askedTurns_;
  // The page a click turns on from: the last turn asked and not yet told
  // back, else the page shown.
  int32_t ExpectedPage(int32_t document);
  // The service told of a turn to `page` of `document`: the turns asked up
  // to it are done; one nobody here asked for ends the others.
  void TurnTold(int32_t document, int32_t page);
  std::atomic<DWORD> uiThread_{0};
  std::mutex tasksLock_;
  std::deque<std::function<void()>> tasks_;  // under tasksLock_
};
