#pragma once
// A GET of a plain http:// address into a file without libcurl, for the
// update description fetched at every start: libcurl and the thirty
// libraries it brings (TLS, Kerberos, LDAP...) took longer to load than
// the rest of the start, and the login window waited for them. The HTTP
// itself is libevent's, which loads with the program at no cost to speak
// of. Anything else (https, a proxy to go through) is CUrlGetfile's.
#include <atomic>
#include <string>

struct PlainHttpLimits {
  int connectSeconds = 15;  // as CUrlGetfile's
  int idleSeconds = 30;     // no byte for this long ends the transfer
  long long maxBytes = 4 << 20;
};

// Whether PlainHttpGet fetches `url` as CUrlGetfile would: an http:// address
// and no proxy named in the environment.
bool PlainHttpSuits(const std::string& url);

// Fetches `url` into the file `path`, created or truncated, with
// CUrlGetfile's results: 0 on success, libcurl's code of the same failure
// otherwise (an answer other than 2xx is CURLE_HTTP_RETURNED_ERROR and
// leaves the file empty; a set `abort` is CURLE_ABORTED_BY_CALLBACK,
// looked at every 20 ms).
int PlainHttpGet(const std::string& url, const std::string& path, const std::atomic<bool>& abort,
                 const PlainHttpLimits& limits = {});
