/*
 * Reads and writes single keys of the settings XML, whose root element holds the device, recording
 * and system sections, and stores the two folder histories as "*"-joined text under recording
 * keys. A read walks root, section and key, and gives empty text on any miss. SetSetting loads the
 * whole document, first rebuilding a missing or unreadable file from defaults, adds whatever
 * element is missing, sets the key and saves the whole document back. No state is held between
 * calls: each one loads, changes and saves on its own.
 */
#include "dialogs/OptionsFile.h"

#include <system_error>

#include "app/CDeviceSetting.h"
#include "app/CUserSettingManage.h"
#include "app/CXmlDoc.h"
#include "app/Logging.h"
#include "dialogs/DialogsLog.h"
#include "platform/Text.h"

namespace options {

namespace {

// Maps the section constants to their element names. Any other number gives null, which makes
// GetSetting return empty text and SetSetting return false.
const char16_t* SectionName(int section) {
  switch (section) {
    case kDeviceSection:
      return u"devicesetting";
    case kRecordSection:
      return u"recordsetting";
    case kSystemSection:
      return u"syssetting";
    default:
      return nullptr;
  }
}

// The file with all defaults: the accounts' part and the three sections.
bool CreateDefaults(const std::filesystem::path& file) {
  CUserSettingManage accounts;
  if (!accounts.CreateDefault(file)) return false;
  CDeviceSetting::AddDefaultSections(file);
  return true;
}

// Loads the file into `doc`; a missing file is made with its defaults first
// and a damaged one is kept aside before that.
bool LoadOrCreate(const std::filesystem::path& file, CXmlDoc& doc) {
  // A file that loads is used as it is; only a failed load goes on to the rebuild.
  if (doc.LoadFile(file)) return true;
  std::error_code ec;
  // An error from exists leaves ec set and returns false, so the file is then treated as missing
  // and made anew.
  if (std::filesystem::exists(file, ec)) {
    const std::filesystem::path aside = DamagedCopyPath(file);
    std::filesystem::rename(file, aside, ec);
    // If the damaged file cannot be moved, nothing is created over it, so its bytes stay where
    // they were.
    if (ec) {
      LOG4CPLUS_ERROR(DialogsLog(), "the settings file " << file.string() << " is damaged and could not be kept aside ("
                                                         << ec.message() << "): nothing is written");
      return false;
    }
    LOG4CPLUS_WARN(DialogsLog(), "the settings file " << file.string() << " is damaged; it is kept as "
                                                      << aside.string() << " and made anew");
  }
  if (!CreateDefaults(file)) {
    LOG4CPLUS_ERROR(DialogsLog(), "the settings file " << file.string() << " could not be made");
    return false;
  }
  // The freshly written defaults are loaded into doc, so the caller edits them rather than an
  // empty document.
  return doc.LoadFile(file);
}

// Enters "config" (added when missing) and the section (added when missing).
bool EnterSection(CXmlDoc& doc, const char16_t* section) {
  // Goes back to the top level, so the first root element is entered whatever its name; only a
  // document with no root gets a new "config".
  doc.SetPosition(0, 0, 0);
  if (!doc.FindElement() && !(doc.AddElement(u"config") && doc.FindElement())) return false;
  if (!doc.EnterElement()) return false;
  if (!doc.FindElement(section)) {
    doc.ResetMainPosition();
    // Leaves the main position on the last child, so the missing section is added after the
    // existing ones.
    while (doc.FindElement()) {
    }
    if (!doc.AddElement(section)) return false;
  }
  return doc.EnterElement();
}

bool SetKey(CXmlDoc& doc, std::u16string_view key, std::u16string_view value) {
  // An existing key only has its text replaced, so a key is never duplicated.
  if (doc.FindElement(key)) return doc.SetMainElementText(value);
  doc.ResetMainPosition();
  // Same walk to the last child as in EnterSection, so a new key goes after the existing ones.
  while (doc.FindElement()) {
  }
  return doc.AddElement(key, value);
}

// Example: "/home/u/UserConfig.xml" gives "/home/u/video/". A bare file name has an empty parent
// and gives the relative "video/".
std::u16string FolderBeside(const std::filesystem::path& file, const char* name) {
  std::string dir = file.parent_path().string();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return platform::utf8_to_utf16(dir + name + "/");
}

}  // namespace

std::filesystem::path DamagedCopyPath(const std::filesystem::path& file) {
  // The suffix is appended to the whole name, so "UserConfig.xml" becomes "UserConfig.xml.damaged"
  // rather than having its extension changed.
  std::filesystem::path p = file;
  p += ".damaged";
  return p;
}

std::u16string GetSetting(const std::filesystem::path& file, int section, std::u16string_view key) {
  const char16_t* name = SectionName(section);
  if (!name || key.empty()) return {};
  CXmlDoc doc;
  if (!doc.LoadFile(file)) return {};
  doc.SetPosition(0, 0, 0);
  // Every step must succeed. A missing root, section or key ends in empty text, which looks the
  // same as an empty value.
  if (!doc.FindElement() || !doc.EnterElement() || !doc.FindElement(name) || !doc.EnterElement() ||
      !doc.FindElement(key))
    return {};
  return doc.GetMainElementText();
}

bool SetSetting(const std::filesystem::path& file, int section, std::u16string_view key, std::u16string_view value) {
  const char16_t* name = SectionName(section);
  if (!name || key.empty()) return false;
  CXmlDoc doc;
  // the file holds the stored forms of remembered passwords
  doc.SetFileMode(0600, false);
  if (!LoadOrCreate(file, doc)) return false;
  if (!EnterSection(doc, name) || !SetKey(doc, key, value)) return false;
  // Leaves the section and then the root, back to where EnterSection started, before saving.
  doc.LeaveElement();
  doc.LeaveElement();
  return doc.SaveFile(file);
}

void UpdatePathHistory(PathHistory& history, const std::u16string& text) {
  if (text.empty()) return;
  // When the text is not found, from is the last slot, so the shift overwrites the oldest entry.
  // Example: [a,b,c,…] with c found at 2 copies b to 2 and a to 1, then puts c first, giving
  // [c,a,b,…].
  size_t from = history.size() - 1;
  for (size_t i = 0; i < history.size(); ++i)
    if (history[i] == text) {
      from = i;
      break;
    }
  for (size_t i = from; i > 0; --i) history[i] = history[i - 1];
  history[0] = text;
}

std::u16string JoinPathHistory(const PathHistory& history) {
  std::u16string out;
  for (const auto& entry : history) {
    // Stops at the first empty entry, so entries after a gap are not written.
    if (entry.empty()) break;
    out += entry + u"*";
  }
  // An empty history writes "*", which SplitPathHistory reads back as an empty history.
  return out.empty() ? u"*" : out;
}

PathHistory SplitPathHistory(std::u16string_view text) {
  PathHistory history;
  size_t n = 0, start = 0;
  // Only text before a "*" is taken. "a**b*" gives a and b, with the empty piece skipped, while
  // "a*b" gives only a. Reading stops after ten entries.
  for (size_t star = text.find(u'*'); star != std::u16string_view::npos && n < kHistorySize;
       star = text.find(u'*', start)) {
    if (star > start) history[n++] = std::u16string(text.substr(start, star - start));
    start = star + 1;
  }
  return history;
}

PathHistory LoadPathHistory(const std::filesystem::path& file, std::u16string_view key) {
  return SplitPathHistory(GetSetting(file, kRecordSection, key));
}

bool SavePathHistory(const std::filesystem::path& file, std::u16string_view key, const PathHistory& history) {
  CXmlDoc doc;
  if (!doc.LoadFile(file)) return false;
  // Writes the section by its element name directly, the same one SectionName gives for
  // kRecordSection, which LoadPathHistory reads.
  if (!EnterSection(doc, u"recordsetting") || !SetKey(doc, key, JoinPathHistory(history))) return false;
  return doc.SaveFile(file);
}

FolderCheck CheckChosenFolder(const std::u16string& chosen, std::u16string* formed) {
  std::u16string text = chosen;
  // Example: "/data/rec" becomes "/data/rec/", and an empty choice becomes "/". The length limit
  // counts the added separator, and formed is set even when the folder is refused.
  if (text.empty() || text.back() != u'/') text += u'/';
  if (formed) *formed = text;
  if (text.size() > kMaxFolderChars) return FolderCheck::TooLong;
  if (text.find(u'*') != std::u16string::npos) return FolderCheck::HasSeparator;
  return FolderCheck::Accepted;
}

std::u16string DefaultVideoFolder(const std::filesystem::path& file) { return FolderBeside(file, "video"); }
std::u16string DefaultPhotoFolder(const std::filesystem::path& file) { return FolderBeside(file, "shoot"); }

}  // namespace options
