/*
 * Each recorder turns an interface call into a text line with Line and U8, then appends it to its
 * own CallLog. The log's condition variable wakes any test thread blocked in one of the wait
 * methods. Calls may arrive from other threads while a test reads, so every CallLog member takes
 * the same mutex. Tests match whole lines with Has or WaitFor, or match the leading call name with
 * the prefix waits. Clear empties the log between steps but does not wake waiters.
 */
#pragma once
// Recording stand-ins for the store's neighbours: the whiteboard view, the
// classroom window's document observer and the adapter's observer. Each
// call becomes one line of text; tests wait for a line with a bound.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "module/DocumentManager/IBoardView.h"
#include "module/DocumentManager/IDocumentObserver.h"
#include "module/DocumentManager/IPageFileTransferObserver.h"
#include "platform/Text.h"

// Lines are kept in arrival order and never deduplicated, so a repeated call shows up twice.
class CallLog {
 public:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    // notify_all wakes every waiter so each re-checks its own predicate against the new line.
    cv_.notify_all();
  }
  // Returns a copy taken under the lock, so the caller can iterate while other threads keep
  // adding.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }
  bool Has(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : lines_)
      if (l == line) return true;
    return false;
  }
  // The predicate is checked first against lines already present, so a line added before the wait
  // began still counts. Returns false only if the limit passes without a whole-line match.
  bool WaitFor(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [&] {
      for (const auto& l : lines_)
        if (l == line) return true;
      return false;
    });
  }
  // Waits until some line starts with one of the prefixes.
  bool WaitForAnyPrefix(std::vector<std::string> prefixes, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [&] {
      for (const auto& l : lines_)
        for (const auto& p : prefixes)
          if (l.rfind(p, 0) == 0) return true;
      return false;
    });
  }
  // Waits for a line that starts with `prefix`; returns it, or "".
  std::string WaitForPrefix(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string found;
    // found is set only when the predicate succeeds, so a timeout leaves it empty; the first
    // matching line in arrival order wins.
    cv_.wait_for(lock, limit, [&] {
      for (const auto& l : lines_)
        if (l.rfind(prefix, 0) == 0) {
          found = l;
          return true;
        }
      return false;
    });
    return found;
  }

 private:
  // Guards lines_ and pairs with cv_; each CallLog member locks it before touching lines_.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

template <typename... A>
std::string Line(const char* name, A&&... args) {
  std::ostringstream s;
  s << name << "(";
  const char* sep = "";
  ((s << sep << args, sep = ","), ...);
  s << ")";
  return s.str();
}

// Converts UTF-16 paths and text to UTF-8 so they can be streamed into the std::string log lines.
inline std::string U8(const std::u16string& s) { return platform::utf16_to_utf8(s); }

class RecordingView : public DocumentManager::IBoardView {
 public:
  CallLog log;
  bool LoadPageImage(std::u16string path) override {
    log.Add(Line("LoadPageImage", U8(path)));
    // Reports success for any non-empty path, whether or not a file exists.
    return !path.empty();
  }
  void DrawText(uint32_t colour, std::u16string face, int16_t height, int left, int top, int right, int bottom,
                std::u16string text, uint8_t send) override {
    // uint8_t values are cast to int so they print as numbers rather than characters; bool
    // arguments elsewhere print as 1 or 0.
    log.Add(Line("DrawText", colour, U8(face), height, left, top, right, bottom, U8(text), int(send)));
  }
  int DrawLine(uint8_t transparent, uint32_t colour, int16_t width, int x1, int y1, int x2, int y2, uint8_t intoBoard,
               uint8_t send) override {
    log.Add(Line("DrawLine", int(transparent), colour, width, x1, y1, x2, y2, int(intoBoard), int(send)));
    return 0;
  }
  int ShowCursor(int x, int y, uint8_t send) override {
    log.Add(Line("ShowCursor", x, y, int(send)));
    return 0;
  }
  void DrawMark(int x, int y, uint8_t send) override { log.Add(Line("DrawMark", x, y, int(send))); }
  int Erase(uint8_t send, int x, int y, int x2, int y2) override {
    log.Add(Line("Erase", int(send), x, y, x2, y2));
    return 0;
  }
  // Tracking calls are answered with 0 and not logged, so no test can wait on them.
  int TrackRectangle(int, uint8_t, int, int, int, int, int, int, int, int, int, int) override { return 0; }
  int TrackEllipse(int, uint8_t, int, int, int, int, int, int, int, int, int, int) override { return 0; }
};

class RecordingDocumentObserver : public DocumentManager::IDocumentObserver {
 public:
  CallLog log;
  // Runs inside OnPageTransferStarted, on the calling thread.
  std::function<void()> onStarted;

  void OnPageTransferStarted(bool download, int32_t d, int32_t p) override {
    log.Add(Line("Started", download, d, p));
    // The hook runs after the line is added, so a thread waiting on Started may wake before the
    // hook finishes.
    if (onStarted) onStarted();
  }
  void OnPageTransferProgress(bool download, int32_t d, int32_t p, int percent) override {
    log.Add(Line("Progress", download, d, p, percent));
  }
  void OnPageTransferDone(bool download, int32_t d, int32_t p) override { log.Add(Line("Done", download, d, p)); }
  void OnDocumentError(const std::u16string& path, int code) override { log.Add(Line("Error", U8(path), code)); }
  void OnConvertProgress(int count, int done) override { log.Add(Line("Convert", count, done)); }
  void OnDocumentReady(const std::u16string& path, int32_t d, int count) override {
    log.Add(Line("Ready", U8(path), d, count));
  }
  void OnDocumentAdded(const std::u16string& path, int32_t d) override { log.Add(Line("Added", U8(path), d)); }
  void OnDocumentRemoved(int32_t d, int32_t current) override { log.Add(Line("Removed", d, current)); }
  void OnDocumentChanged(int32_t from, int32_t to) override { log.Add(Line("DocumentChanged", from, to)); }
  void OnPageChanged(int32_t from, int32_t to) override { log.Add(Line("PageChanged", from, to)); }
  void OnPageDrawsChanged() override { log.Add("DrawsChanged()"); }
  void OnScrollPosChanged(int32_t x, int32_t y) override { log.Add(Line("Scroll", x, y)); }
  void OnCursorPosChanged(int32_t x, int32_t y) override { log.Add(Line("Cursor", x, y)); }
  // Only the record's length is logged, not its bytes.
  void OnPageDrawAdded(const std::string& record) override { log.Add(Line("DrawAdded", record.size())); }
  void OnPageCleared() override { log.Add("Cleared()"); }
  void OnPageTransferFailed(bool download, int32_t d, int32_t p) override { log.Add(Line("Failed", download, d, p)); }
  // apart from the log: every page told of is kept, which the log's cases
  // do not look at
  std::vector<std::string> kept;
  // Kept lines go to kept rather than log, so no wait method can observe them.
  void OnPageKept(int32_t d, int32_t p) override { kept.push_back(Line("Kept", d, p)); }
};

// Keys are streamed unchanged, so a test can wait on the prefix "DownloadSent(" before it knows
// the key and read the key back from the returned line.
class RecordingTransferObserver : public DocumentManager::IPageFileTransferObserver {
 public:
  CallLog log;
  void OnDownloadRequestSent(const std::string& key) override { log.Add(Line("DownloadSent", key)); }
  void OnDownloadProgress(const std::string& key, int percent) override {
    log.Add(Line("DownloadProgress", key, percent));
  }
  void OnDownloadComplete(const std::string& key) override { log.Add(Line("DownloadComplete", key)); }
  void OnUploadRequestSent(const std::string& key) override { log.Add(Line("UploadSent", key)); }
  void OnUploadProgress(const std::string& key, int percent) override { log.Add(Line("UploadProgress", key, percent)); }
  void OnUploadComplete(const std::string& key) override { log.Add(Line("UploadComplete", key)); }
  void OnDownloadFailed(const std::string& key) override { log.Add(Line("DownloadFailed", key)); }
};
