/*
 * Keeps the per-user settings file as a CXmlDoc and works on it through that document's single
 * cursor, so every method first moves the cursor to a known place, the document start or the
 * inside of login_info, before searching. Load reads or creates the file, strips old password
 * lengths and caches the two folders. Each setter reloads the file from the path Load kept, moves
 * to the account's user element, changes attributes of the cursor's element and writes the whole
 * file again.
 */
#include "app/CUserSettingManage.h"

#include <system_error>

#include "app/SettingValue.h"
#include "platform/Text.h"

CUserSettingManage g_UserSetting;

namespace {
// Read and write for the owner only, as octal permission bits.
constexpr unsigned kOwnerOnly = 0600;
const char16_t* Bool(bool on) { return on ? u"true" : u"false"; }

// The working folders lie beside the settings file: in the program folder, or
// where the program keeps its files when that folder is not writable.
std::u16string FolderBeside(const std::filesystem::path& file, const char* sub) {
  std::string dir = file.parent_path().string();
  // For a file "/opt/prog/UserConfig.xml" and sub "document" this gives
  // "/opt/prog/temp/document/"; a bare file name has an empty parent and gives "temp/document/".
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return platform::utf8_to_utf16(dir + "temp/" + sub + "/");
}
}  // namespace

CUserSettingManage::CUserSettingManage() { m_doc.SetFileMode(kOwnerOnly, true); }
CUserSettingManage::~CUserSettingManage() = default;

bool CUserSettingManage::Save() { return m_doc.SaveFile(m_path); }

bool CUserSettingManage::Load(const std::filesystem::path& path) {
  m_path = path;
  std::error_code ec;
  // An error while checking the path counts as a missing file, so defaults are written there.
  if (!std::filesystem::exists(path, ec) && !CreateDefault(path)) return false;
  m_doc.LoadFile(path);
  DropPasswordLengths();
  // DropPasswordLengths may have left the cursor inside login_info, so the search for temp_path
  // starts again from the root.
  m_doc.SetPosition(0, 0, 0);
  if (!m_doc.FindElement() || !m_doc.EnterElement() || !m_doc.FindElement(u"temp_path")) return false;
  m_documentFolder = m_doc.GetMainAttribute(u"document");
  m_imageTransferFolder = m_doc.GetMainAttribute(u"image_transfer");
  return true;
}

bool CUserSettingManage::CreateDefault(const std::filesystem::path& path) {
  m_path = path;
  m_doc.SetDocument();
  return m_doc.AddElement(u"config") && m_doc.SetMainAttribute(u"version", u"1.1.0.0") &&
         m_doc.AddChildElement(u"login_info") && m_doc.AddChildElement(u"temp_path") &&
         m_doc.SetChildAttribute(u"document", FolderBeside(path, "document")) &&
         m_doc.SetChildAttribute(u"image_transfer", FolderBeside(path, "network")) && Save();
}

bool CUserSettingManage::EnterLoginInfo() {
  m_doc.SetPosition(0, 0, 0);
  // Leaves the parent at login_info and main empty, so the next FindElement(u"user") starts at its
  // first user.
  return m_doc.FindElement() && m_doc.EnterElement() && m_doc.FindElement(u"login_info") && m_doc.EnterElement();
}

void CUserSettingManage::DropPasswordLengths() {
  if (!EnterLoginInfo()) return;
  bool dropped = false;
  while (m_doc.FindElement(u"user")) dropped = m_doc.RemoveMainAttribute(u"password_len") || dropped;
  if (dropped) Save();
}

bool CUserSettingManage::FindUser(std::u16string_view name) {
  if (!EnterLoginInfo()) return false;
  // On success main stays on the first user with that name, which the callers then read or change.
  while (m_doc.FindElement(u"user"))
    if (m_doc.GetMainAttribute(u"name") == name) return true;
  return false;
}

void CUserSettingManage::GetDefaultUser(std::map<int, std::u16string>& users, std::u16string& defaultName) {
  m_doc.SetPosition(0, 0, 0);
  if (!m_doc.FindElement() || !m_doc.EnterElement() || !m_doc.FindElement(u"login_info")) return;
  defaultName = m_doc.GetMainAttribute(u"default_user");
  m_doc.EnterElement();
  // Accounts sharing an index overwrite each other in the map, and the map is not cleared first.
  while (m_doc.FindElement(u"user"))
    users[SettingToInt(m_doc.GetMainAttribute(u"index"))] = m_doc.GetMainAttribute(u"name");
}

bool CUserSettingManage::GetLoginInfo(std::u16string_view name, std::u16string& storedPassword, bool& rememberPassword,
                                      bool& autoLogin) {
  if (!FindUser(name)) return false;
  storedPassword = m_doc.GetMainAttribute(u"password");
  rememberPassword = m_doc.GetMainAttribute(u"remember_password") == u"true";
  autoLogin = m_doc.GetMainAttribute(u"auto_login") == u"true";
  return true;
}

bool CUserSettingManage::GetShowPrompt(std::u16string_view name) {
  return FindUser(name) && m_doc.GetMainAttribute(u"show_prompt") == u"true";
}

bool CUserSettingManage::GetChatHotkey(std::u16string_view name) {
  return FindUser(name) && SettingToInt(m_doc.GetMainAttribute(u"chat_hotkey")) == 1;
}

void CUserSettingManage::GetTempPaths(std::u16string& documentFolder, std::u16string& imageTransferFolder) const {
  documentFolder = m_documentFolder;
  imageTransferFolder = m_imageTransferFolder;
}

bool CUserSettingManage::SaveUser(const UserLoginRecord& record) { return PutUser(record) && Save(); }

bool CUserSettingManage::SaveLogin(const UserLoginRecord& record, int32_t limit) {
  if (!PutUser(record)) return false;
  ShiftIndexes(record.name, limit);
  return Save();
}

bool CUserSettingManage::PutUser(const UserLoginRecord& record) {
  // Reloading picks up what was written to the file since Load and resets the cursor state.
  Load(m_path);
  m_doc.SetPosition(0, 0, 0);
  if (!m_doc.FindElement() || !m_doc.EnterElement() || !m_doc.FindElement(u"login_info")) return false;
  if (!m_doc.SetMainAttribute(u"default_user", record.name)) return false;
  // Only a remembered password is written; otherwise the attribute is emptied.
  std::u16string password = record.remember_password ? record.stored_password : u"";
  bool found = false;
  // Main is login_info here, and each call moves the child position to its next user.
  while (m_doc.FindChildElement(u"user")) {
    if (m_doc.GetChildAttribute(u"name") == record.name) {
      found = true;
      break;
    }
  }
  if (!found) {
    // FindChildElement left the child position on the last account.
    if (!m_doc.AddChildElement(u"user") || !m_doc.SetChildAttribute(u"name", record.name)) return false;
  }
  bool ok = m_doc.SetChildAttribute(u"password", password) &&
            m_doc.SetChildAttribute(u"remember_password", Bool(record.remember_password)) &&
            m_doc.SetChildAttribute(u"auto_login", Bool(record.auto_login));
  // New accounts start with the prompt shown and hotkey 0; existing ones keep theirs.
  if (ok && !found)
    ok = m_doc.SetChildAttribute(u"show_prompt", u"true") && m_doc.SetChildAttributeInt(u"chat_hotkey", 0);
  // Index 0 marks the account used last; ShiftIndexes then moves the others back.
  return ok && m_doc.SetChildAttributeInt(u"index", 0);
}

bool CUserSettingManage::ShiftUserIndex(std::u16string_view name, int32_t limit) {
  ShiftIndexes(name, limit);
  return Save();
}

void CUserSettingManage::ShiftIndexes(std::u16string_view name, int32_t limit) {
  if (EnterLoginInfo()) {
    while (m_doc.FindElement(u"user")) {
      if (m_doc.GetMainAttribute(u"name") == name) continue;
      int32_t index = SettingToInt(m_doc.GetMainAttribute(u"index"));
      // With limit 5, indexes 0 to 4 become 1 to 5 and an index of 5 or more stays; limit 0 moves
      // every other account.
      if (limit == 0 || index < limit) m_doc.SetMainAttributeInt(u"index", index + 1);
    }
  }
}

bool CUserSettingManage::SetUserAttribute(std::u16string_view name, const char16_t* attribute,
                                          std::u16string_view value) {
  Load(m_path);
  // The attribute changes only if the account exists, and the file is saved only if that change
  // succeeded.
  return FindUser(name) && m_doc.SetMainAttribute(attribute, value) && Save();
}

bool CUserSettingManage::SetAutoLogin(std::u16string_view name, bool on) {
  return SetUserAttribute(name, u"auto_login", Bool(on));
}

bool CUserSettingManage::SetRememberPassword(std::u16string_view name, bool on) {
  Load(m_path);
  if (!FindUser(name) || !m_doc.SetMainAttribute(u"remember_password", Bool(on))) return false;
  // Turning remembering off also empties any password still stored.
  if (!on && !m_doc.SetMainAttribute(u"password", u"")) return false;
  return Save();
}

std::map<std::u16string, std::u16string> CUserSettingManage::StoredPasswords() {
  std::map<std::u16string, std::u16string> out;
  if (!EnterLoginInfo()) return out;
  while (m_doc.FindElement(u"user")) {
    std::u16string stored = m_doc.GetMainAttribute(u"password");
    // Accounts with an empty password are left out.
    if (!stored.empty()) out[m_doc.GetMainAttribute(u"name")] = std::move(stored);
  }
  return out;
}

bool CUserSettingManage::ClearStoredPassword(std::u16string_view name, bool stillRemembered) {
  Load(m_path);
  if (!FindUser(name) || !m_doc.SetMainAttribute(u"password", u"")) return false;
  // Only when the password is no longer remembered do both ticks go off as well.
  if (!stillRemembered && (!m_doc.SetMainAttribute(u"remember_password", Bool(false)) ||
                           !m_doc.SetMainAttribute(u"auto_login", Bool(false))))
    return false;
  return Save();
}

bool CUserSettingManage::SetShowPrompt(std::u16string_view name, bool on) {
  return SetUserAttribute(name, u"show_prompt", Bool(on));
}

bool CUserSettingManage::SetChatHotkey(std::u16string_view name, int32_t hotkey) {
  return SetUserAttribute(name, u"chat_hotkey", IntToSetting(hotkey));
}
