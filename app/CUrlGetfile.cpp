/*
 * Downloads one http or https URL into a local file through a libcurl easy handle that each object
 * creates once and reuses. Download resets the handle, sets every option and runs the transfer on
 * the calling thread. libcurl then calls back into UrlGetfileCallbacks, which reach the object's
 * private fields: the write callback appends to m_file and counts m_received, and the progress
 * callback forwards to the virtual OnProgress and reads m_abort and m_idle. Afterwards the file is
 * flushed and closed, and a redirect answer or a failed write turns libcurl's success into an
 * error.
 */
#include "app/CUrlGetfile.h"

#include <curl/curl.h>

#include <mutex>

namespace {

// curl_global_init must run before any easy handle exists and must not run twice at once, so every
// constructor goes through this once_flag.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CUrlGetfile::CUrlGetfile() {
  InitCurlOnce();
  m_handle = curl_easy_init();
}

CUrlGetfile::~CUrlGetfile() {
  if (m_file) std::fclose(m_file);
  if (m_handle) curl_easy_cleanup(m_handle);
}

int CUrlGetfile::OnProgress(double, double) { return 0; }

void CUrlGetfile::SetTimeouts(long connectSeconds, long lowSpeedSeconds) {
  m_connectTimeout = connectSeconds;
  m_lowSpeedTime = lowSpeedSeconds;
}

// libcurl's callbacks, with exactly the types it calls them with.
struct UrlGetfileCallbacks {
  static size_t WriteToFile(char* data, size_t size, size_t count, void* self);
  static int Progress(void* self, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t);
};

// libcurl calls this for each chunk of size*count body bytes; any other return ends the transfer
// with CURLE_WRITE_ERROR. Since redirects are not followed, a 3xx answer's body is swallowed whole
// here and only remembered in m_discardBody.
size_t UrlGetfileCallbacks::WriteToFile(char* data, size_t size, size_t count, void* self) {
  auto* getter = static_cast<CUrlGetfile*>(self);
  // a redirect's body is not the file we asked for
  long status = 0;
  curl_easy_getinfo(getter->m_handle, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 300 && status < 400) {
    getter->m_discardBody = true;
    return size * count;
  }
  getter->m_received += static_cast<long long>(size * count);
  // With m_maxBytes 1000 and chunks of 600, the first chunk is written; the second brings
  // m_received to 1200, so 0 is returned and the file keeps 600 bytes.
  if (getter->m_maxBytes > 0 && getter->m_received > getter->m_maxBytes) return 0;
  return std::fwrite(data, size, count, getter->m_file) * size;
}

int UrlGetfileCallbacks::Progress(void* self, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* getter = static_cast<CUrlGetfile*>(self);
  getter->OnProgress(static_cast<double>(total), static_cast<double>(now));
  // A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK; Download sets m_idle to 0
  // before the transfer, so during it only a set m_abort stops it.
  return getter->m_abort.load() ? 1 : getter->m_idle.load();
}

int CUrlGetfile::Download(const char* url, const char* path, int resumeFrom, bool progress) {
  if (!url || !path) return kNullArgument;
  if (m_file) {
    std::fclose(m_file);
    m_file = nullptr;
  }
  m_file = std::fopen(path, "wb+");
  if (!m_file) return kCannotOpenFile;
  if (!m_handle) m_handle = curl_easy_init();
  if (!m_handle) {
    std::fclose(m_file);
    m_file = nullptr;
    return kNoHandle;
  }
  m_idle = 0;
  m_discardBody = false;
  m_received = 0;

  CURL* h = m_handle;
  curl_easy_reset(h);
  curl_easy_setopt(h, CURLOPT_URL, url);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &UrlGetfileCallbacks::WriteToFile);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  if (resumeFrom > 0) curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeFrom));
  curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from raising signals, which a program with several threads cannot share; the
  // timeouts below still apply.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // a server that accepts and then says nothing must not hold a worker forever
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, m_connectTimeout);
  // A transfer below 1 byte per second for m_lowSpeedTime seconds (30 by default) fails with
  // CURLE_OPERATION_TIMEDOUT.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, m_lowSpeedTime);
  if (progress) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &UrlGetfileCallbacks::Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  } else {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
  }

  CURLcode result = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // what stdio still held goes out here: a full disk says so now, and a
  // file cut short must not be taken for the whole of it
  const bool written = std::fflush(m_file) == 0;
  const bool closed = std::fclose(m_file) == 0;
  m_file = nullptr;
  m_idle = 1;
  // A 3xx ends the transfer successfully for libcurl, and FAILONERROR only catches 400 and above,
  // so both cases are reported as an HTTP error here.
  if (result == CURLE_OK && (m_discardBody || status >= 300)) return CURLE_HTTP_RETURNED_ERROR;
  if (result == CURLE_OK && !(written && closed)) return CURLE_WRITE_ERROR;
  return result;
}
