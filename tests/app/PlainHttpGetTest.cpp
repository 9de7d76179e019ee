// The start's plain HTTP fetch gives what libcurl's download gives for the
// same answers: the same file, success and failure alike.
#include "app/PlainHttpGet.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "LoopbackHttpServer.h"
#include "app/CUrlGetfile.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Encodes `body` for chunked transfer in pieces of 1000 bytes, each preceded by its size in hex
// and followed by CRLF, and ends with a zero-size chunk. For 5500 bytes that gives five "3e8"
// chunks, one "1f4" chunk of 500 bytes, then "0\r\n\r\n".
std::string Chunked(const std::string& body) {
  std::string out;
  for (size_t at = 0; at < body.size(); at += 1000) {
    const std::string piece = body.substr(at, 1000);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out += size + piece + "\r\n";
  }
  return out + "0\r\n\r\n";
}

TEST(PlainHttpGet, AnswersAsLibcurlDoes) {
  const std::string big = LoopbackHttpServer::Body(3 * 1024 * 1024 + 17);
  const std::string pieces = LoopbackHttpServer::Body(5500);
  LoopbackHttpServer server({
      {"/JudgeUpdate.xml", LoopbackHttpServer::Answer(200, "OK", "<JudgeUpdate last_version=\"2.5.0.3\"/>")},
      {"/big.bin", LoopbackHttpServer::Answer(200, "OK", big)},
      {"/empty", LoopbackHttpServer::Answer(200, "OK", "")},
      {"/q?v=1", LoopbackHttpServer::Answer(200, "OK", "with a query")},
      {"/chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + Chunked(pieces)},
      {"/moved",
       LoopbackHttpServer::Answer(301, "Moved Permanently", "<a href=/x>moved</a>", "Location: /JudgeUpdate.xml\r\n")},
      {"/found", LoopbackHttpServer::Answer(302, "Found", "elsewhere", "Location: /big.bin\r\n")},
      {"/gone", LoopbackHttpServer::Answer(410, "Gone", "gone page")},
      {"/broken", LoopbackHttpServer::Answer(500, "Internal Server Error", "stack trace")},
  });
  // libcurl's answers to these are UrlGetfile's own table; here the plain
  // fetch must give the same result and leave the same file
  TempDir dir;
  // Passed as the abort flag and never set, so none of these fetches is cut short.
  const std::atomic<bool> never{false};
  CUrlGetfile curl;
  // "/missing" has no entry in the server's map, so it gets the server's 404 answer.
  for (const char* path : {"/JudgeUpdate.xml", "/big.bin", "/empty", "/q?v=1", "/chunked", "/missing", "/moved",
                           "/found", "/gone", "/broken"}) {
    const fs::path plain = dir.path() / "plain", byCurl = dir.path() / "curl";
    // Stale content is written before every fetch, so the file comparison below also shows that
    // the plain fetch leaves the file as libcurl's download leaves its own, on failures too.
    dir.write("plain", "left over from before");
    const int result = PlainHttpGet(server.Url(path), plain.string(), never);
    EXPECT_EQ(result, curl.Download(server.Url(path).c_str(), byCurl.c_str(), 0, false)) << path;
    EXPECT_TRUE(TempDir::read(byCurl) == TempDir::read(plain)) << path;
    if (std::string(path) == "/big.bin") {
      EXPECT_TRUE(TempDir::read(plain) == big);
    }
    if (std::string(path) == "/chunked") {
      EXPECT_TRUE(TempDir::read(plain) == pieces);
    }
  }
  // A full disk: an answer small enough to stay in stdio's buffer until the
  // end is refused there, not reported as fetched.
  for (const char* path : {"/JudgeUpdate.xml", "/big.bin"}) {
    // On Linux, /dev/full opens normally but fails every write with ENOSPC. Both the small and the
    // large answer must therefore come back as CURLE_WRITE_ERROR from both fetchers.
    EXPECT_EQ(PlainHttpGet(server.Url(path), "/dev/full", never), CURLE_WRITE_ERROR) << path;
    EXPECT_EQ(curl.Download(server.Url(path).c_str(), "/dev/full", 0, false), CURLE_WRITE_ERROR) << path;
  }
}

TEST(PlainHttpGet, FailuresAreSaidAndNothingHangs) {
  LoopbackHttpServer server(
      {{"/silent", ""}, {"/long", LoopbackHttpServer::Answer(200, "OK", LoopbackHttpServer::Body(5000))}});
  int closedPort;
  {
    LoopbackHttpServer gone(std::map<std::string, std::string>{});
    closedPort = std::stoi(gone.Url("").substr(17));
  }
  TempDir dir;
  const std::string file = (dir.path() / "f").string();
  const std::atomic<bool> never{false};
  PlainHttpLimits quick;
  // "/silent" is accepted but never answered, so this one-second limit turns the wait into
  // CURLE_OPERATION_TIMEDOUT instead of the default wait.
  quick.connectSeconds = 1;
  EXPECT_EQ(PlainHttpGet("http://127.0.0.1:" + std::to_string(closedPort) + "/x", file, never), CURLE_COULDNT_CONNECT);
  EXPECT_EQ(PlainHttpGet(server.Url("/silent"), file, never, quick), CURLE_OPERATION_TIMEDOUT);
  PlainHttpLimits small;
  // A 1000-byte limit against a 5000-byte body has to fail with CURLE_FILESIZE_EXCEEDED.
  small.maxBytes = 1000;
  EXPECT_EQ(PlainHttpGet(server.Url("/long"), file, never, small), CURLE_FILESIZE_EXCEEDED);
  // An empty host and a non-http scheme both count as malformed.
  EXPECT_EQ(PlainHttpGet("http:///nohost", file, never), CURLE_URL_MALFORMAT);
  EXPECT_EQ(PlainHttpGet("ftp://127.0.0.1/x", file, never), CURLE_URL_MALFORMAT);
  // The target's folders do not exist, so opening the file fails, and that is reported with
  // CUrlGetfile's own code rather than a curl one.
  EXPECT_EQ(PlainHttpGet(server.Url("/long"), (dir.path() / "no" / "such" / "f").string(), never),
            CUrlGetfile::kCannotOpenFile);

  // a start that ends while the server says nothing stops its fetch at once
  std::atomic<bool> abort{false};
  auto fetch = std::async(std::launch::async, [&] { return PlainHttpGet(server.Url("/silent"), file, abort); });
  // The delay lets the fetch reach its wait on the silent server before the flag is raised.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  abort = true;
  // The ten-second bound makes a fetch that ignores the abort fail the test instead of blocking
  // it.
  ASSERT_EQ(fetch.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(fetch.get(), CURLE_ABORTED_BY_CALLBACK);
}

TEST(PlainHttpGet, OnlyPlainAddressesWithoutAProxyAreItsOwn) {
  // The proxy variables are cleared first, so the accepting case does not depend on the
  // environment the tests run in.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  EXPECT_TRUE(PlainHttpSuits("http://127.0.0.1:8080/update/JudgeUpdate.xml"));
  EXPECT_FALSE(PlainHttpSuits("https://example.com/update/JudgeUpdate.xml"));
  EXPECT_FALSE(PlainHttpSuits("file:///etc/passwd"));
  EXPECT_FALSE(PlainHttpSuits(""));
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    setenv(name, "http://proxy.example:3128", 1);
    EXPECT_FALSE(PlainHttpSuits("http://127.0.0.1/x")) << name;
    // Each variable is unset again, so each round tests exactly one of them on its own.
    unsetenv(name);
  }
}

}  // namespace
