#pragma once
// The device, recording and system sections of "UserConfig.xml" as the
// options dialog reads and writes them, and its two folder histories. The
// same file holds the saved accounts: every write keeps what it does not own.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace options {

inline constexpr int kDeviceSection = 1;  // "devicesetting"
inline constexpr int kRecordSection = 2;  // "recordsetting"
inline constexpr int kSystemSection = 3;  // "syssetting"
inline constexpr size_t kHistorySize = 10;
inline constexpr size_t kMaxFolderChars = 220;

using PathHistory = std::array<std::u16string, kHistorySize>;

// The key's text; empty for another section, an empty key, a missing key or
// a file that cannot be read.
std::u16string GetSetting(const std::filesystem::path& file, int section, std::u16string_view key);

// Sets one key. A missing file is first made with all defaults; a damaged
// one is kept aside (see DamagedCopyPath) and replaced by the defaults, so
// the value is never lost and nothing readable is thrown away.
bool SetSetting(const std::filesystem::path& file, int section, std::u16string_view key, std::u16string_view value);
// Where a damaged settings file is kept: the same name with ".damaged".
std::filesystem::path DamagedCopyPath(const std::filesystem::path& file);

// The text first: an entry equal to it moves to the front, else everything
// moves back one place and the last falls out. An empty text changes nothing.
void UpdatePathHistory(PathHistory& history, const std::u16string& text);
// The entries up to the first empty one, each followed by "*" ("*" alone
// for an empty history).
std::u16string JoinPathHistory(const PathHistory& history);
// Each non-empty piece before a "*", the first ten.
PathHistory SplitPathHistory(std::u16string_view text);
PathHistory LoadPathHistory(const std::filesystem::path& file, std::u16string_view key);
// Saves nothing when the file cannot be read.
bool SavePathHistory(const std::filesystem::path& file, std::u16string_view key, const PathHistory& history);

enum class FolderCheck { Accepted, TooLong, HasSeparator };
// A chosen folder as the path box keeps it (with its final separator), and
// whether it may be kept: at most 220 characters, and no "*", which
// separates the history's entries.
FolderCheck CheckChosenFolder(const std::u16string& chosen, std::u16string* formed);

// The recording and snapshot folders beside the settings file.
std::u16string DefaultVideoFolder(const std::filesystem::path& file);
std::u16string DefaultPhotoFolder(const std::filesystem::path& file);

}  // namespace options
