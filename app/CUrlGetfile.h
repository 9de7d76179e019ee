#pragma once
// The program's one download class: an HTTP GET of a URL into a local file.
#include <atomic>
#include <cstdio>

typedef void CURL;

// Used by one worker thread at a time; only m_idle is read by libcurl's
// progress call on that same thread, and it is atomic so another thread may
// set it to abort a transfer.
class CUrlGetfile {
 public:
  // Results besides libcurl's own codes.
  static constexpr int kNullArgument = -1;
  static constexpr int kCannotOpenFile = -2;
  static constexpr int kNoHandle = -3;

  // Limits every transfer has: how long a connection may take to open, and
  // how long it may stay below the lowest speed before it is given up.
  static constexpr long kDefaultConnectTimeoutSeconds = 15;
  static constexpr long kDefaultLowSpeedSeconds = 30;
  static constexpr long kLowSpeedBytesPerSecond = 1;

  CUrlGetfile();
  virtual ~CUrlGetfile();
  CUrlGetfile(const CUrlGetfile&) = delete;
  CUrlGetfile& operator=(const CUrlGetfile&) = delete;

  // Fetches `url` (http or https) into the file `path`, created or
  // truncated. 0 on success; an answer other than 2xx is a failure
  // (CURLE_HTTP_RETURNED_ERROR) and leaves the file empty. The file stays on
  // disk whatever the result, holding what was received.
  int Download(const char* url, const char* path, int resumeFrom, bool progress);

  // Called during a download with progress on; the base does nothing.
  virtual int OnProgress(double total, double now);

  void SetTimeouts(long connectSeconds, long lowSpeedSeconds);

  // Ends a running or the next download with CURLE_ABORTED_BY_CALLBACK, from
  // any thread; progress reporting must be on. Cleared by ResetAbort.
  void Abort() { m_abort = true; }
  void ResetAbort() { m_abort = false; }
  // A body longer than this fails the download (0: no limit).
  void SetMaxBytes(long long bytes) { m_maxBytes = bytes; }

 private:
  friend struct UrlGetfileCallbacks;

  std::atomic<int> m_idle{1};
  std::atomic<bool> m_abort{false};
  long long m_maxBytes = 0;
  long long m_received = 0;
  FILE* m_file = nullptr;
  CURL* m_handle = nullptr;
  bool m_discardBody = false;
  long m_connectTimeout = kDefaultConnectTimeoutSeconds;
  long m_lowSpeedTime = kDefaultLowSpeedSeconds;
};
