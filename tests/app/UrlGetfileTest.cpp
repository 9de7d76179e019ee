/*
 * Exercises CUrlGetfile against a LoopbackHttpServer on 127.0.0.1. Each test builds the server
 * from a map of paths to raw responses, creates a TempDir for the output file, and calls Download
 * with a URL from server.Url. In the first test one getter object serves many downloads in a row,
 * so nothing left from one download may change the next. Results are checked either as libcurl
 * CURLcode values or as the class's own codes, and the output file's contents are compared
 * afterwards. CountingGetter subclasses the getter to observe its OnProgress hook, which Download
 * reaches only when its last argument is true.
 */
#include "app/CUrlGetfile.h"

#include "LoopbackHttpServer.h"
#include "tests/support/TempDir.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(UrlGetfile, AnswersTable) {
  // The body is 3 MiB plus 17 bytes, large enough to arrive in many pieces, so the output must
  // join them all in order.
  const std::string big = LoopbackHttpServer::Body(3 * 1024 * 1024 + 17);
  LoopbackHttpServer server({
      {"/JudgeUpdate.xml", LoopbackHttpServer::Answer(200, "OK", "<JudgeUpdate last_version=\"2.5.0.3\"/>")},
      {"/big.bin", LoopbackHttpServer::Answer(200, "OK", big)},
      {"/empty", LoopbackHttpServer::Answer(200, "OK", "")},
      {"/moved",
       LoopbackHttpServer::Answer(301, "Moved Permanently", "<a href=/x>moved</a>", "Location: /JudgeUpdate.xml\r\n")},
      {"/found", LoopbackHttpServer::Answer(302, "Found", "elsewhere", "Location: /big.bin\r\n")},
      {"/gone", LoopbackHttpServer::Answer(410, "Gone", "gone page")},
      {"/broken", LoopbackHttpServer::Answer(500, "Internal Server Error", "stack trace")},
  });
  TempDir dir;
  struct Case {
    std::string path;
    int result;
    std::string content;
  } cases[] = {
      {"/JudgeUpdate.xml", CURLE_OK, "<JudgeUpdate last_version=\"2.5.0.3\"/>"},
      {"/big.bin", CURLE_OK, big},
      {"/empty", CURLE_OK, ""},
      {"/missing", CURLE_HTTP_RETURNED_ERROR, ""},
      {"/moved", CURLE_HTTP_RETURNED_ERROR, ""},
      {"/found", CURLE_HTTP_RETURNED_ERROR, ""},
      {"/gone", CURLE_HTTP_RETURNED_ERROR, ""},
      {"/broken", CURLE_HTTP_RETURNED_ERROR, ""},
  };
  // one object, one handle, many downloads
  CUrlGetfile getter;
  // Before each case the output file is refilled with stale text. In every case here the file then
  // exists and is overwritten: it holds the body for a 200, and it is empty for a path absent from
  // the table, for a 301 or 302 (redirects are not followed), and for a 410 or 500, so the error
  // page is never kept.
  for (const Case& c : cases) {
    fs::path file = dir.path() / "out";
    dir.write("out", "left over from before");
    EXPECT_EQ(getter.Download(server.Url(c.path).c_str(), file.c_str(), 0, false), c.result) << c.path;
    ASSERT_TRUE(fs::exists(file)) << c.path;
    EXPECT_TRUE(TempDir::read(file) == c.content) << c.path;
  }
}

TEST(UrlGetfile, ArgumentAndFileFailures) {
  TempDir dir;
  CUrlGetfile getter;
  std::string file = (dir.path() / "f").string();
  // A null URL or a null file path is rejected with the class's own code, not a libcurl one.
  EXPECT_EQ(getter.Download(nullptr, file.c_str(), 0, false), CUrlGetfile::kNullArgument);
  EXPECT_EQ(getter.Download("http://127.0.0.1:1/", nullptr, 0, false), CUrlGetfile::kNullArgument);
  std::string noFolder = (dir.path() / "no" / "such" / "f").string();
  // The output folder does not exist, and the expected code is the file failure, not a connection
  // failure to the unused port 1.
  EXPECT_EQ(getter.Download("http://127.0.0.1:1/", noFolder.c_str(), 0, false), CUrlGetfile::kCannotOpenFile);
  // only web addresses are fetched: a file address could copy any local file
  std::string secret = dir.write("secret", "local data").string();
  EXPECT_EQ(getter.Download(("file://" + secret).c_str(), file.c_str(), 0, false), CURLE_UNSUPPORTED_PROTOCOL);
  // The output stays empty, so nothing of the local file was copied.
  EXPECT_EQ(TempDir::read(file), "");
}

TEST(UrlGetfile, RefusedConnectionIsAFailure) {
  // a port that was just free: nobody listens there
  int port;
  {
    LoopbackHttpServer server(std::map<std::string, std::string>{});
    port = std::stoi(server.Url("").substr(17));
  }
  TempDir dir;
  CUrlGetfile getter;
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  EXPECT_EQ(getter.Download(url.c_str(), (dir.path() / "f").c_str(), 0, false), CURLE_COULDNT_CONNECT);
}

TEST(UrlGetfile, ServerThatNeverAnswersTimesOut) {
  // This route's raw answer is the empty string, unlike /empty, whose answer Answer builds as a
  // full 200 response; only the timeouts set below end this download.
  LoopbackHttpServer server(std::map<std::string, std::string>{{"/silent", ""}});
  TempDir dir;
  CUrlGetfile getter;
  getter.SetTimeouts(5, 1);
  EXPECT_EQ(getter.Download(server.Url("/silent").c_str(), (dir.path() / "f").c_str(), 0, false),
            CURLE_OPERATION_TIMEDOUT);
}

// Subclass that records each call to the virtual OnProgress hook; returning 0 lets the download
// finish with CURLE_OK.
class CountingGetter : public CUrlGetfile {
 public:
  int OnProgress(double total, double now) override {
    ++calls;
    lastTotal = total;
    lastNow = now;
    return 0;
  }
  int calls = 0;
  double lastTotal = 0, lastNow = 0;
};

TEST(UrlGetfile, ProgressReachesTheOverride) {
  const std::string body = LoopbackHttpServer::Body(256 * 1024);
  LoopbackHttpServer server({{"/p", LoopbackHttpServer::Answer(200, "OK", body)}});
  TempDir dir;
  CountingGetter getter;
  ASSERT_EQ(getter.Download(server.Url("/p").c_str(), (dir.path() / "f").c_str(), 0, true), CURLE_OK);
  EXPECT_GT(getter.calls, 0);
  // The last call reports both total and bytes so far as the body size, 262144 (256 * 1024).
  EXPECT_EQ(getter.lastTotal, static_cast<double>(body.size()));
  EXPECT_EQ(getter.lastNow, static_cast<double>(body.size()));

  CountingGetter quiet;
  // With Download's last argument false, the hook is never reached.
  ASSERT_EQ(quiet.Download(server.Url("/p").c_str(), (dir.path() / "g").c_str(), 0, false), CURLE_OK);
  EXPECT_EQ(quiet.calls, 0);
}

}  // namespace
