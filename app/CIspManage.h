#pragma once
// The network line: which of a start parameter's classroom servers the client
// connects to (line 1 the first, line 2 the second). Kept as
// config/syssetting/isp of "UserConfig.xml"; detected from the service's line
// list when the user leaves the choice to the program. User-interface thread,
// except DetectLine, which the line detection's worker runs.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/msg/WinTypes.h"

class CIspManage {
 public:
  static CIspManage* GetInstance();
  // Destroyed by the main window when it goes; the next GetInstance makes a
  // new one.
  static void DestroyInstance();

  int32_t GetCurIsp() const { return m_curIsp; }
  // n = -1 is the current line; a line without a name gives an empty text.
  std::u16string GetIspName(int32_t n) const;
  void SetCurIsp(int32_t n);  // and saves it
  // What a line button shows: the line chosen; with the choice left to the
  // program, for a logged-in user the line in use (`serverInUse` 0 the
  // first classroom server, 1 the second).
  std::u16string LineButtonText(bool loggedIn, int32_t serverInUse) const;
  // Told after the line changed, on the thread that changed it (the line
  // detection's worker too): whoever shows the line looks again. Set before
  // any detection may run.
  void SetChangeListener(std::function<void()> listener) { m_changed = std::move(listener); }
  void Load();
  void Save();

  // Downloads the line list from `url` into `file` and applies its answer:
  // "0" chooses line 1, "1" line 2, any other number leaves the line. 0 when
  // the list arrived (whatever it said); negative when there was no address,
  // no file or the transfer failed, and the line is then left as it was.
  int DetectLine(const std::string& url, const std::filesystem::path& file);
  // Detects the line with the address of "SoftConfig.xml" into "isp.txt";
  // when the detection fails the line becomes 1, and then `done` runs. With
  // a runner set (the program's wait, shown over `over`, whose worker calls
  // DetectLine) the transfer never runs on the caller's thread and nothing
  // waits for it: `done` comes from the loop once the wait has ended (and
  // not at all when the wait went with its window). Without one (tests,
  // tools) the transfer runs here and `done` at once.
  void AutoDetectIsp(HWND over = nullptr, std::function<void()> done = nullptr);
  // The runner starts the detection and hands `finished` whether it worked.
  using DetectRunner = std::function<void(HWND over, std::function<void(bool worked)> finished)>;
  static void SetDetectRunner(DetectRunner runner);

  // The settings file; the program's "UserConfig.xml" unless a test names another.
  void SetFilePath(const std::filesystem::path& path) { m_path = path; }
  const std::filesystem::path& FilePath() const { return m_path; }

  // The line a line-list answer asks for, or 0 when it asks for none: its
  // leading decimal number (blanks, a sign, digits; none reads as 0).
  static int32_t LineFromReply(std::string_view reply);

 private:
  CIspManage();

  std::map<int32_t, std::u16string> m_names;
  // Written by the detection's worker while the user-interface thread waits.
  std::atomic<int32_t> m_curIsp{0};
  std::filesystem::path m_path;
  std::function<void()> m_changed;

  static std::unique_ptr<CIspManage> s_instance;
};
