#pragma once
// The per-user part of "UserConfig.xml": the accounts that logged in, with
// the login check boxes, and the two working folders. User-interface thread
// only.
//
// The remembered password is kept in the desktop's secret store, and the
// file keeps nothing about it: its "password" is left empty (files of older
// versions held it there and are cleared, see StoredPasswords), and the
// "password_len" that told its length is dropped when the file is read. The
// file is still written readable by its owner only, and every save replaces
// it as a whole.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "app/CXmlDoc.h"

struct UserLoginRecord {
  std::u16string name;
  std::u16string stored_password;  // the stored form, never the password
  bool remember_password = false;
  bool auto_login = false;
};

class CUserSettingManage {
 public:
  CUserSettingManage();
  virtual ~CUserSettingManage();

  // Creates the file with its defaults when it does not exist; true when
  // "temp_path" was found. The path is kept for the setters.
  bool Load(const std::filesystem::path& path);
  bool CreateDefault(const std::filesystem::path& path);

  // Accounts by "index" (0 = used last) and the last account's name.
  void GetDefaultUser(std::map<int, std::u16string>& users, std::u16string& defaultName);
  bool GetLoginInfo(std::u16string_view name, std::u16string& storedPassword, bool& rememberPassword, bool& autoLogin);
  bool GetShowPrompt(std::u16string_view name);
  bool GetChatHotkey(std::u16string_view name);
  void GetTempPaths(std::u16string& documentFolder, std::u16string& imageTransferFolder) const;

  bool SaveUser(const UserLoginRecord& record);
  // Every other account used before the one just saved moves back one place.
  bool ShiftUserIndex(std::u16string_view name, int32_t limit);
  // Both at once, for a login: the file is replaced once, with both changes.
  bool SaveLogin(const UserLoginRecord& record, int32_t limit);
  bool SetAutoLogin(std::u16string_view name, bool on);
  bool SetRememberPassword(std::u16string_view name, bool on);
  bool SetShowPrompt(std::u16string_view name, bool on);
  bool SetChatHotkey(std::u16string_view name, int32_t hotkey);
  // The accounts whose "password" holds a value, with that value.
  std::map<std::u16string, std::u16string> StoredPasswords();
  // Empties the account's "password"; unless `stillRemembered`, its
  // remember and automatic-login ticks go too.
  bool ClearStoredPassword(std::u16string_view name, bool stillRemembered);

  const CXmlDoc& Document() const { return m_doc; }

 private:
  bool EnterLoginInfo();
  // Takes the password lengths older versions kept out of the file read.
  void DropPasswordLengths();
  bool FindUser(std::u16string_view name);
  bool Save();
  bool PutUser(const UserLoginRecord& record);
  void ShiftIndexes(std::u16string_view name, int32_t limit);
  bool SetUserAttribute(std::u16string_view name, const char16_t* attribute, std::u16string_view value);

  CXmlDoc m_doc;
  std::filesystem::path m_path;
  std::u16string m_documentFolder;
  std::u16string m_imageTransferFolder;
};

extern CUserSettingManage g_UserSetting;
