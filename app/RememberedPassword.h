#pragma once
// A remembered password is the digest the login sends, kept in the desktop's
// secret store under the (lower-case) account; "UserConfig.xml" keeps only
// the account's ticks, nothing about the password. Where no secret service
// runs nothing is remembered: the login and options windows then offer
// neither "remember password" nor automatic login, and their tip says why.
#include <string>
#include <string_view>

class CUserSettingManage;

// True when passwords can be remembered on this desktop. The reason it
// cannot is logged (once per run of failures).
bool CanRememberPasswords();
// What the remember and automatic-login boxes say when they are not offered.
extern const char16_t* const kNoSecretStoreTip;

// The digest remembered for `account`: 32 hexadecimal digits, or empty when
// none is (anything else kept under the account is not taken).
std::string RememberedDigest(const std::u16string& account);
// Keeps `digest` for `account`; false, logged, when the store refuses.
bool RememberDigest(const std::u16string& account, const std::string& digest);
// Forgets what is kept for `account`.
void ForgetDigest(const std::u16string& account);

// Older versions kept the digest in the file, enciphered with a key built
// into the program: whoever read the file could log in. Each such value is
// moved into the secret store and emptied in the file; where it cannot be
// moved (no secret service, a value that does not decipher) it is emptied
// all the same and the account's remember and automatic-login ticks go, so
// the user types the password once more.
void MoveStoredPasswordsToSecretStore(CUserSettingManage& settings, std::string_view key);
