/*
 * Performs one HTTP GET on its own libevent loop, writing a 2xx body into a file and turning each
 * outcome into a libcurl result code. A Transfer shared by all callbacks carries the file, the
 * limits and the result. Callbacks leave a result that is already set alone, so the first outcome
 * wins. The loop runs until OnDone, an oversized body, the abort flag or the connect countdown
 * breaks it. Then the connection is freed, the file is flushed and closed, and the code is chosen.
 */
#include "app/PlainHttpGet.h"

#include <curl/curl.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>
#include <event2/buffer.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/CUrlGetfile.h"

namespace {

struct Transfer {
  event_base* base = nullptr;
  std::FILE* file = nullptr;
  const std::atomic<bool>* abort = nullptr;
  long long maxBytes = 0;
  long long received = 0;
  // -1 means no outcome yet; OnChunk and OnError ignore events once it is 0 or more.
  int result = -1;  // set when the request ends
  bool aborted = false;
  bool writeFailed = false;
  bool answered = false;  // the answer's head has come
  int connectTicks = 0;   // ticks left for it to come
};

bool Success(int status) { return status >= 200 && status < 300; }

// Returning 0 lets libevent go on with the answer; once `answered` is set, OnTick stops counting
// down.
int OnHead(evhttp_request*, void* arg) {
  static_cast<Transfer*>(arg)->answered = true;
  return 0;
}

// Body bytes as they come; only a 2xx answer's body lands in the file.
void OnChunk(evhttp_request* request, void* arg) {
  auto* t = static_cast<Transfer*>(arg);
  if (t->result >= 0) return;
  evbuffer* body = evhttp_request_get_input_buffer(request);
  const size_t n = evbuffer_get_length(body);
  if (!Success(evhttp_request_get_response_code(request))) {
    // A non-2xx body is drained unwritten, so the file stays empty.
    evbuffer_drain(body, n);
    return;
  }
  t->received += static_cast<long long>(n);
  // A maxBytes of 0 disables the check. With 4194304 and 4194000 already received, a 1000-byte
  // chunk makes 4195000: that chunk is dropped unwritten and the loop ends.
  if (t->maxBytes > 0 && t->received > t->maxBytes) {
    // (libevent refuses a longer body too, a chunked one only at its end)
    evbuffer_drain(body, n);
    t->result = CURLE_FILESIZE_EXCEEDED;
    event_base_loopbreak(t->base);
    return;
  }
  // Pullup makes the buffered bytes contiguous for a single fwrite. A failed write only sets a
  // flag, and the transfer goes on to report CURLE_WRITE_ERROR at the end.
  const unsigned char* bytes = evbuffer_pullup(body, static_cast<ssize_t>(n));
  if (n && std::fwrite(bytes, 1, n, t->file) != n) t->writeFailed = true;
  evbuffer_drain(body, n);
}

void OnDone(evhttp_request* request, void* arg) {
  auto* t = static_cast<Transfer*>(arg);
  if (request) OnChunk(request, arg);  // what the last read left
  if (t->result < 0) {
    const int status = request ? evhttp_request_get_response_code(request) : 0;
    // Status 0 means no answer line: with bytes already received it is a receive error, otherwise
    // the connection failed.
    if (status == 0)
      t->result = t->received > 0 ? CURLE_RECV_ERROR : CURLE_COULDNT_CONNECT;
    else if (!Success(status))
      t->result = CURLE_HTTP_RETURNED_ERROR;
    else
      t->result = t->writeFailed ? CURLE_WRITE_ERROR : CURLE_OK;
  }
  event_base_loopbreak(t->base);
}

// Only records the code; this callback does not break the loop itself.
void OnError(evhttp_request_error error, void* arg) {
  auto* t = static_cast<Transfer*>(arg);
  if (t->result >= 0) return;
  switch (error) {
    case EVREQ_HTTP_TIMEOUT:
      t->result = CURLE_OPERATION_TIMEDOUT;
      break;
    case EVREQ_HTTP_DATA_TOO_LONG:
      t->result = CURLE_FILESIZE_EXCEEDED;
      break;
    case EVREQ_HTTP_INVALID_HEADER:
      t->result = CURLE_WEIRD_SERVER_REPLY;
      break;
    case EVREQ_HTTP_REQUEST_CANCEL:
      t->result = CURLE_ABORTED_BY_CALLBACK;
      break;
    default:
      t->result = t->received > 0 ? CURLE_RECV_ERROR : CURLE_COULDNT_CONNECT;
      break;
  }
}

void OnTick(evutil_socket_t, short, void* arg) {
  auto* t = static_cast<Transfer*>(arg);
  // The abort flag is checked before the countdown, so it wins even after the head has come.
  if (t->abort->load()) {
    t->aborted = true;
    event_base_loopbreak(t->base);
  } else if (!t->answered && --t->connectTicks < 0) {
    t->result = CURLE_OPERATION_TIMEDOUT;
    event_base_loopbreak(t->base);
  }
}

}  // namespace

bool PlainHttpSuits(const std::string& url) {
  if (url.rfind("http://", 0) != 0) return false;
  // libcurl goes through these; a start that went straight past the proxy
  // would fail where it would not
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
    if (const char* value = std::getenv(name); value && *value) return false;
  return true;
}

int PlainHttpGet(const std::string& url, const std::string& path, const std::atomic<bool>& abort,
                 const PlainHttpLimits& limits) {
  std::unique_ptr<evhttp_uri, decltype(&evhttp_uri_free)> uri(evhttp_uri_parse(url.c_str()), &evhttp_uri_free);
  const char* scheme = uri ? evhttp_uri_get_scheme(uri.get()) : nullptr;
  const char* host = uri ? evhttp_uri_get_host(uri.get()) : nullptr;
  if (!scheme || std::string(scheme) != "http" || !host || !*host) return CURLE_URL_MALFORMAT;
  // The parser gives -1 for an address without a port.
  const int port = evhttp_uri_get_port(uri.get()) < 0 ? 80 : evhttp_uri_get_port(uri.get());
  std::string target =
      evhttp_uri_get_path(uri.get()) && *evhttp_uri_get_path(uri.get()) ? evhttp_uri_get_path(uri.get()) : "/";
  // The query is kept and any fragment is dropped.
  if (const char* query = evhttp_uri_get_query(uri.get())) target += std::string("?") + query;

  Transfer t;
  t.abort = &abort;
  t.maxBytes = limits.maxBytes;
  t.file = std::fopen(path.c_str(), "wb");
  // The file is created or truncated before any network work, so it exists even when the fetch
  // later fails.
  if (!t.file) return CUrlGetfile::kCannotOpenFile;
  std::unique_ptr<event_base, decltype(&event_base_free)> base(event_base_new(), &event_base_free);
  evhttp_connection* connection =
      base ? evhttp_connection_base_new(base.get(), nullptr, host, static_cast<ev_uint16_t>(port)) : nullptr;
  if (!connection) {
    std::fclose(t.file);
    return CURLE_FAILED_INIT;
  }
  t.base = base.get();
  evhttp_connection_set_retries(connection, 0);
  // no byte for this long ends the transfer; the answer's head has to come
  // within the connect limit (counted by the tick)
  evhttp_connection_set_timeout(connection, limits.idleSeconds);
  evhttp_connection_set_max_body_size(connection, static_cast<ev_ssize_t>(limits.maxBytes));
  constexpr int kTickMs = 20;
  // The default 15 s at 20 ms per tick gives 15000 / 20 = 750 ticks.
  t.connectTicks = limits.connectSeconds * 1000 / kTickMs;
  evhttp_request* request = evhttp_request_new(&OnDone, &t);
  evhttp_request_set_header_cb(request, &OnHead);
  evhttp_request_set_chunked_cb(request, &OnChunk);
  evhttp_request_set_error_cb(request, &OnError);
  evkeyvalq* headers = evhttp_request_get_output_headers(request);
  // An IPv6 literal contains ':' and is bracketed: host "::1" on port 8080 gives "[::1]:8080".
  std::string authority = std::string(host).find(':') != std::string::npos ? "[" + std::string(host) + "]" : host;
  if (port != 80) authority += ":" + std::to_string(port);
  evhttp_add_header(headers, "Host", authority.c_str());
  evhttp_add_header(headers, "Connection", "close");
  evhttp_add_header(headers, "Accept", "*/*");
  event* tick = event_new(base.get(), -1, EV_PERSIST, &OnTick, &t);
  const timeval every{0, kTickMs * 1000};
  event_add(tick, &every);
  const bool sent = evhttp_make_request(connection, request, EVHTTP_REQ_GET, target.c_str()) == 0;
  // Returns once a callback breaks the loop.
  if (sent) event_base_dispatch(base.get());
  event_free(tick);
  evhttp_connection_free(connection);  // also ends a request still under way
  // as CUrlGetfile: what stdio still held failing to reach the disk fails the fetch
  const bool written = std::fflush(t.file) == 0;
  const bool closed = std::fclose(t.file) == 0;
  // A request that was never sent counts as a failed connection, whatever else happened.
  if (!sent) return CURLE_COULDNT_CONNECT;
  // An abort outranks any result already recorded.
  if (t.aborted) return CURLE_ABORTED_BY_CALLBACK;
  // A failed flush or close turns only a success into a write error.
  if (t.result == CURLE_OK && !(written && closed)) return CURLE_WRITE_ERROR;
  // A loop that ended with no outcome recorded is reported as a receive error.
  return t.result < 0 ? CURLE_RECV_ERROR : t.result;
}
