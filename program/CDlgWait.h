#pragma once
// A waiting window: the update check, the login connection, entering a
// classroom, opening a document and the line detection each run in a window
// of their own (no wait borrows another's). It shows without a loop of its
// own (Show), as every dialog of the program does.
// At most one worker per run; each run has a generation, so a result that a
// worker of an earlier run posts late is told apart and ignored. Workers are
// always joined: a cancel asks the running one to stop (aborting its
// transfer or closing its socket), and a stopped one is joined at the next
// run, or at the program's end once its window has gone.
#include "program/WaitAnimation.h"
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/CUserInfo.h"
#include "platform/gfx/Image.h"
#include "app/skin/SkinDialog.h"

class CUrlGetfile;
class CRoomSession;

inline constexpr int WAIT_MODE_UPDATE = 1;
inline constexpr int WAIT_MODE_LOGIN = 2;
inline constexpr int WAIT_MODE_ENTER_ROOM = 3;
inline constexpr int WAIT_MODE_OPEN_DOCUMENT = 4;
inline constexpr int WAIT_MODE_DETECT_LINE = 2027;

class CDlgWait : public CSkinDialog {
 public:
  CDlgWait();
  ~CDlgWait() override;

  int mode = 0;
  // Before it shows: the wait of an entry into `visit` (mode 3), whose
  // server the worker connects to while the visit lasts.
  void ForVisit(std::weak_ptr<CRoomSession> visit) {
    mode = WAIT_MODE_ENTER_ROOM;
    session_ = std::move(visit);
  }
  // The run ended by the user's cancel (its button, Escape), not by a
  // failure; a failure without a text is no cancel.
  bool CancelledByUser() const { return cancelledByUser_; }

  std::u16string GetErrorText() const;
  void SetErrorText(const std::u16string& text);
  void SetText(const std::u16string& text);
  // Its window while it is open, else null.
  HWND Window() const;
  // Posts `message` with `value` to its window while it is open.
  void Post(UINT message, WPARAM value);
  // The new text is shown at once.
  void ShowProgress(const std::u16string& text);
  void CloseWithResult(int result);
  void Cancel() { CloseWithResult(0); }
  // The generation of the run showing now (0 before the first run).
  uint64_t Generation() const { return generation_; }
  // Joins every worker that has been stopped, of every wait window; the
  // program calls it at exit.
  static void ReapWorkers();
  // The text shown in the progress line, for tests.
  std::u16string ProgressText() const;

  // The generation travels in lParam of WM_NET_RESULT posted by workers;
  // senders outside the dialog post lParam 0 (meaning "the current run").
  static void PostResult(HWND wait, int result, uint64_t generation);

  // What a worker shares with the dialog: the stop request and the failure
  // text, read by the dialog only after the worker was joined.
  struct Run {
    uint64_t generation = 0;
    int mode = 0;
    HWND target = nullptr;
    std::atomic<bool> stop{false};
    std::mutex lock;
    CUrlGetfile* transfer = nullptr;  // under lock
    std::u16string errorText;         // written by the worker
    // Mode 3: the classroom server the network line leads to, if any.
    std::optional<RoomServerAddress> roomServer;
  };

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  void OnBeforeAttach() override;
  BOOL OnInitDialog() override;
  void OnTimer();
  void OnProgress();
  void OnWorkerDone(WPARAM wParam, LPARAM lParam);
  void UserCancel(const char* how);
  void StartWorker(void (*body)(const std::shared_ptr<Run>&));
  void StopWorker(bool succeeded = false);

  mutable std::mutex textLock_;
  std::u16string errorText_;
  std::u16string progressText_;
  uint64_t generation_ = 0;
  std::shared_ptr<Run> run_;
  std::thread worker_;
  bool cancelledByUser_ = false;
  std::weak_ptr<CRoomSession> session_;  // the visit entered (mode 3)
  CWaitAnimation animation_;
};

// The update description fetched ahead of the update wait, so the transfer
// overlaps the start-up instead of standing between it and the login window.
// The update wait then takes its result, or waits for what is left of it.
void StartUpdateDownload();
// True once the early transfer is over, with its result (0: fetched);
// waits up to `waitMs` for it to end.
bool UpdateDownloadDone(int* result, int waitMs = 0);
// Aborts the early transfer if it still runs, and joins it.
void StopUpdateDownload();
// Where the update description is fetched from.
std::string UpdateDescriptionUrl();

// Worker bodies, public for tests.
void UpdateCheckWorker(const std::shared_ptr<CDlgWait::Run>& run);
void LoginConnectWorker(const std::shared_ptr<CDlgWait::Run>& run);
void RoomConnectWorker(const std::shared_ptr<CDlgWait::Run>& run);
void LineListWorker(const std::shared_ptr<CDlgWait::Run>& run);
