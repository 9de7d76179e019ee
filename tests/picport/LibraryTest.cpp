// The shared library as a program sees it: only the interface class is
// exported, and it works through the exports alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "PicportTestFiles.h"
#include "picport/CIMImageTransferInterface.h"

namespace {

// Lists the library's defined dynamic symbols, demangled by c++filt, one entry per line with its
// newline kept. The result is empty when the pipe cannot be opened, and the test treats that as a
// failure.
std::vector<std::string> exported_symbols() {
  // The library path is put between single quotes for the shell.
  std::string cmd = std::string("nm -D --defined-only '") + PICPORT_SO_PATH + "' | c++filt";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::vector<std::string> out;
  if (p == nullptr) {
    return out;
  }
  char line[1024];
  // A line longer than 1023 bytes would be split into several entries.
  while (std::fgets(line, sizeof line, p) != nullptr) {
    out.emplace_back(line);
  }
  ::pclose(p);
  return out;
}

// Each export must belong to the interface class or the standard library, or be the typeinfo of a
// function type. Then each listed member and the vtable must be among the exports.
TEST(LibraryTest, OnlyTheInterfaceClassIsExported) {
  const std::vector<std::string> symbols = exported_symbols();
  ASSERT_FALSE(symbols.empty());
  for (const std::string& s : symbols) {
    const bool ours = s.find("CIMImageTransferInterface") != std::string::npos;
    // The leading space matches a demangled name that starts with std:: after nm's address and
    // type columns.
    const bool standard = s.find(" std::") != std::string::npos;
    // clang's check of calls through function pointers (UBSan) compares the
    // typeinfo of function types across libraries, so it exports them
    const bool checkedCall =
        (s.find(" typeinfo for ") != std::string::npos || s.find(" typeinfo name for ") != std::string::npos) &&
        s.find_last_not_of('\n') != std::string::npos && s[s.find_last_not_of('\n')] == ')';
    // checkedCall accepts a typeinfo line whose last character before the newline is ')', as in
    // "typeinfo for void (int)", which names a function type.
    EXPECT_TRUE(ours || standard || checkedCall) << "exported: " << s;
  }
  // Each name is matched as a substring, so "::init(" finds the member whatever its parameter list
  // is.
  for (const char* member : {"::init(", "::fini(", "::set_log_hook(", "::get_imagefile_name(", "::upload_imagefile(",
                             "::downdload_imagefile(", "::prefer_imagefile(", "::handle_event(", "vtable for"}) {
    // Once found is true, it stays true.
    bool found = false;
    for (const std::string& s : symbols) {
      found = found || s.find(member) != std::string::npos;
    }
    EXPECT_TRUE(found) << member << " is not exported";
  }
}

// Global, because the hook is given the free function keep_line and carries no context of its own.
std::vector<std::pair<int, std::string>> g_logged;
void keep_line(int level, const char* line) { g_logged.emplace_back(level, line); }

// The library's reasons reach the host's logger through the hook, and
// nothing of them goes to standard error.
TEST(LibraryTest, ReasonsGoToTheHostsLogHook) {
  TempFolder dir;
  CIMImageTransferInterface transfer;
  // Widens byte by byte to char16_t, which gives the same text as UTF-16 only for an ASCII path.
  std::u16string folder(dir.path().begin(), dir.path().end());
  ASSERT_EQ(transfer.init(folder.c_str(), 4194304, 300000, 4096, 0, 5, "image"), 0);
  // The hook is static and reaches every instance. It is set after init and cleared again before
  // any ASSERT can return early.
  CIMImageTransferInterface::set_log_hook(keep_line);
  // Cleared so that the count below sees only lines logged by the two calls that follow.
  g_logged.clear();
  testing::internal::CaptureStderr();
  // "../escape.png" climbs out of the folder and "x/y.png" holds a separator. Each should be
  // refused with exactly one warning, and nothing should be written to standard error.
  EXPECT_EQ(transfer.upload_imagefile("k", "../escape.png", 1, "127.0.0.1", 9), IMAGE_RESULT_BAD_NAME);
  EXPECT_EQ(transfer.downdload_imagefile("k", "x/y.png", "127.0.0.1", 9), IMAGE_RESULT_BAD_NAME);
  const std::string err = testing::internal::GetCapturedStderr();
  CIMImageTransferInterface::set_log_hook(nullptr);
  EXPECT_EQ(transfer.fini(), 0);
  EXPECT_EQ(err, "");
  ASSERT_EQ(g_logged.size(), 2u);
  EXPECT_EQ(g_logged[0].first, IMAGE_LOG_WARNING);
  EXPECT_NE(g_logged[0].second.find("upload refused"), std::string::npos) << g_logged[0].second;
  EXPECT_EQ(g_logged[1].first, IMAGE_LOG_WARNING);
  EXPECT_NE(g_logged[1].second.find("download refused"), std::string::npos) << g_logged[1].second;
}

TEST(LibraryTest, NamesAFileThroughTheExports) {
  TempFolder dir;
  write_file(dir.path() + "a.jpg", "picture");
  CIMImageTransferInterface transfer;
  std::u16string folder(dir.path().begin(), dir.path().end());
  // The same folder serves as the source folder and the image folder.
  ASSERT_EQ(transfer.init(folder.c_str(), 4194304, 300000, 4096, 0, 5, "image"), 0);
  char out[40] = {};
  std::u16string source = folder + u"a.jpg";
  // Mode 2 copies. A buffer of 40 bytes holds 32 hex digits, ".jpg" and the terminator.
  EXPECT_EQ(transfer.get_imagefile_name(source.c_str(), out, sizeof out, 2), 0);
  EXPECT_EQ(std::string(out), content_name("picture", ".jpg"));
  // The copy must appear under its digest name in the folder given to init.
  EXPECT_EQ(read_file(dir.path() + out), "picture");
  EXPECT_EQ(transfer.fini(), 0);
}

}  // namespace
