/*
 * Decides whether the program needs an update and acts on that decision. Version texts are split
 * into four numbers each and compared. The remote version and the update page come from the
 * "JudgeUpdate" element of an XML description in the data folder. Starting the updater first
 * checks that none runs and that the program folder holds a regular updater file (found with
 * lstat, so links do not count). It then spawns the updater detached with a single star-delimited
 * argument. OfferUpdate reports through a callback whether the program must end.
 */
#include "app/UpdateCheck.h"

#include "app/CSoftConfig.h"
#include "app/CXmlDoc.h"
#include "app/Logging.h"
#include "app/MessageBox.h"
#include "app/RunLater.h"
#include "app/ProgramInfo.h"
#include "app/ShellHelpers.h"
#include "platform/Spawn.h"
#include "platform/appdata.h"
#include "platform/Text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits.h>
#include <unistd.h>
#include <sys/stat.h>

namespace {

// _wtoi of one piece, without its overflow.
int ReadVersionNumber(std::u16string_view piece) {
  // Skips leading spaces and "\t" through "\r", takes one optional sign, then reads digits up to
  // the first non-digit. For example, "12abc" gives 12 and "abc" gives 0.
  size_t i = 0;
  while (i < piece.size() && (piece[i] == u' ' || (piece[i] >= u'\t' && piece[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < piece.size() && (piece[i] == u'+' || piece[i] == u'-')) negative = piece[i++] == u'-';
  long long value = 0;
  for (; i < piece.size() && piece[i] >= u'0' && piece[i] <= u'9'; ++i) {
    value = value * 10 + (piece[i] - u'0');
    // On overflow, a positive value is clamped to INT_MAX. A negative one is set to INT_MAX + 1 so
    // that the negation below yields INT_MIN without int overflow. For example, "99999999999"
    // gives INT_MAX and "-3000000000" gives INT_MIN.
    if (value > INT_MAX) {
      value = static_cast<long long>(INT_MAX) + 1;
      if (!negative) value = INT_MAX;
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

void SplitVersion(std::u16string_view text, int* parts) {
  if (text.empty() || !parts) return;
  size_t start = 0;
  for (int index = 0; index < 4; ++index) {
    size_t dot = text.find(u'.', start);
    // With no further dot, substr(start, npos) takes the rest of the text. For example, "1.2.3"
    // fills parts 0 to 2 and returns, leaving parts[3] untouched. "1.2.3.4.5" stops after four
    // pieces.
    parts[index] = ReadVersionNumber(text.substr(start, dot == std::u16string_view::npos ? text.npos : dot - start));
    if (dot == std::u16string_view::npos) return;
    start = dot + 1;
  }
}

bool IsUpdateNeeded(std::u16string_view remote, std::u16string_view local) {
  int remoteParts[4] = {0, 0, 0, 0};
  int localParts[4] = {0, 0, 0, 0};
  SplitVersion(remote, remoteParts);
  SplitVersion(local, localParts);
  for (int i = 0; i < 4; ++i) {
    if (localParts[i] < remoteParts[i]) return true;
    if (localParts[i] > remoteParts[i]) return false;
  }
  return false;
}

std::u16string ReadRemoteVersion(const std::string& descriptionPath) {
  CXmlDoc doc;
  if (!doc.LoadFile(descriptionPath)) return {};
  if (!doc.FindElement(u"JudgeUpdate")) return {};
  return doc.GetMainAttribute(u"last_version");
}

bool CheckUpdate(const std::string& descriptionPath, std::u16string_view localVersion) {
  std::u16string remote = ReadRemoteVersion(descriptionPath);
  // When the description cannot be read, remote is empty and compares as 0.0.0.0. That is never
  // later than a local version whose pieces are all non-negative.
  bool needed = IsUpdateNeeded(remote, localVersion);
  LOG4CPLUS_INFO(AppLog(), "update check: remote " << platform::utf16_to_utf8(remote) << ", local "
                                                   << platform::utf16_to_utf8(localVersion)
                                                   << (needed ? ", update needed" : ", up to date"));
  return needed;
}

bool CheckUpdate() {
  return CheckUpdate(platform::data_dir() + platform::utf16_to_utf8(g_SoftConfig.update_file_name),
                     GetProductVersion());
}

std::string UpdaterParameters(std::string_view version, std::string_view folder, std::string_view updateUrl,
                              std::string_view title, std::string_view exePath) {
  std::string p;
  // For example, version "1.2" yields "*1.2 *<folder> *<url> *<title> *<exe> *1". Each part gets a
  // leading "*" and a trailing space, and nothing is quoted.
  for (std::string_view part : {version, folder, updateUrl, title, exePath}) {
    p += '*';
    p += part;
    p += ' ';
  }
  return p + "*1";
}

int LaunchUpdaterFrom(const std::string& folder, const std::string& updateUrl) {
  // The running check comes first, so -1 is returned after the message box even when no updater
  // file exists.
  if (IsProcessRunning(platform::utf8_to_utf16(kUpdaterName))) {
    TellBox(u"升级程序已开启,请升级完成后再启动程序!");
    return -1;
  }
  // only the updater that sits in the program folder itself, never one
  // reached through a link or found on a search path
  std::string updater = folder + kUpdaterName;
  struct stat st {};
  if (lstat(updater.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    LOG4CPLUS_ERROR(AppLog(), "no updater at " << updater);
    return -2;
  }
  char self[PATH_MAX];
  // readlink does not terminate the text, so its length n is used directly. On failure the updater
  // gets an empty exe path.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string exePath = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
  std::string params =
      UpdaterParameters(platform::utf16_to_utf8(GetProductVersion()), folder, updateUrl, "Lumora", exePath);
  int err = 0;
  int started = platform::spawn_detached({updater, params}, false, &err);
  if (started != 0) {
    LOG4CPLUS_ERROR(AppLog(), "cannot start the updater " << updater << ": " << started << " " << std::strerror(err));
    return -3;
  }
  return 0;
}

int LaunchUpdater() {
  return LaunchUpdaterFrom(platform::utf16_to_utf8(GetModuleDir()), platform::utf16_to_utf8(g_SoftConfig.update_url));
}

std::u16string UpdatePage(const std::string& descriptionPath, std::u16string_view updateUrl) {
  CXmlDoc doc;
  std::u16string page;
  if (doc.LoadFile(descriptionPath) && doc.FindElement(u"JudgeUpdate")) page = doc.GetMainAttribute(u"url");
  const std::string utf8 = platform::utf16_to_utf8(page);
  // rfind(prefix, 0) == 0 is a prefix test. Anything else, including an empty or missing "url",
  // falls back to the settings' address.
  if (utf8.rfind("http://", 0) == 0 || utf8.rfind("https://", 0) == 0) return page;
  return std::u16string(updateUrl);
}

void OfferUpdate(std::function<void(bool mustEnd)> decided) {
  const std::string folder = platform::utf16_to_utf8(GetModuleDir());
  struct stat st {};
  if (lstat((folder + kUpdaterName).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const int r = LaunchUpdaterFrom(folder, platform::utf16_to_utf8(g_SoftConfig.update_url));
    // -1 also ends the program, because the box has told the user an updater already runs. -2 and
    // -3 fall through to the download-page offer.
    if (r == 0 || r == -1) {
      RunLater([decided] { decided(true); });
      return;
    }
    // an updater that cannot be started is as good as none
  }
  const std::string description = platform::data_dir() + platform::utf16_to_utf8(g_SoftConfig.update_file_name);
  const std::u16string version = ReadRemoteVersion(description);
  const std::u16string page = UpdatePage(description, g_SoftConfig.update_url);
  LOG4CPLUS_INFO(AppLog(), "version " << platform::utf16_to_utf8(version) << " is offered and no updater is installed");
  const std::u16string text =
      u"发现新版本 " + version + u"，当前版本 " + GetProductVersion() + u"。\r\n是否现在打开下载页面？";
  constexpr unsigned kOkCancelQuestion = 0x01 | 0x20;
  // page and decided are captured by value, so the callback does not depend on this call's locals
  // whenever AskBox runs it.
  AskBox(text, kOkCancelQuestion, BoxFor(), LoadResString(kIdsProductTitle).c_str(), [page, decided](int button) {
    if (button == kIdOk) {
      const int opened = OpenUrl(page);
      // A page that did not open is only logged. decided(false) still follows, so the program goes
      // on.
      if (opened <= 32)
        LOG4CPLUS_WARN(AppLog(),
                       "the update page " << platform::utf16_to_utf8(page) << " was not opened (" << opened << ")");
    }
    decided(false);
  });
}

int ReplacePendingUpdater(const std::string& folder) {
  std::string pending = folder + kPendingUpdaterName;
  struct stat st {};
  // Any lstat failure is taken as "nothing pending".
  if (lstat(pending.c_str(), &st) != 0) return 1;
  struct stat dir {};
  // An empty folder means the current directory. A folder that cannot be stat-ed also leads to
  // refusal, as does a link, since lstat does not follow it.
  if (stat(folder.empty() ? "." : folder.c_str(), &dir) != 0 || !S_ISREG(st.st_mode) || st.st_uid != dir.st_uid) {
    LOG4CPLUS_ERROR(AppLog(), "refusing " << pending << ": not a regular file of the program folder's owner");
    return -1;
  }
  // The pending file and the target sit in the same folder, so rename replaces any existing
  // updater in one step.
  if (std::rename(pending.c_str(), (folder + kUpdaterName).c_str()) != 0) {
    LOG4CPLUS_ERROR(AppLog(), "cannot put " << pending << " in place: " << std::strerror(errno));
    return -2;
  }
  return 0;
}
