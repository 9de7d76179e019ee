#pragma once
// A remembered password is the digest the login sends, kept in the desktop's
// secret store under the (lower-case) account; "UserConfig.xml" keeps only
// the account's ticks, nothing about the password. Where no secret service
// runs nothing is remembered: the login and options windows then offer
// neither "remember password" nor automatic login, and their tip says why.
#include <functional>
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

// The same, off the interface thread: the keyring may wait for its service,
// or for the user to unlock it at its prompt, and the program answers
// meanwhile. One thread ("keyring") does the jobs one at a time in the order
// given; each answer is handed to its `done` on the interface thread (which
// gave the job). A job still running after kKeyringWaitMs is cancelled (a
// prompt it raised goes away) and answers as failed, `timedOut` set.
inline constexpr int kKeyringWaitMs = 20000;
struct KeyringAnswer {
  bool ok = false;
  bool timedOut = false;
  std::string digest;  // a look-up's: as RememberedDigest
};
using KeyringDone = std::function<void(const KeyringAnswer&)>;
// ok: passwords can be remembered on this desktop (as CanRememberPasswords).
void CheckSecretStoreLater(KeyringDone done);
void LookUpDigestLater(const std::u16string& account, KeyringDone done);
void RememberDigestLater(const std::u16string& account, const std::string& digest, KeyringDone done);
void ForgetDigestLater(const std::u16string& account);
// Ends the keyring's thread, cancelling what runs; jobs not begun are dropped
// unanswered. Called at the end of the program (and by tests).
void StopKeyringJobs();

// Older versions kept the digest in the file, enciphered with a key built
// into the program: whoever read the file could log in. Each such value is
// moved into the secret store and emptied in the file; where it cannot be
// moved (no secret service, a value that does not decipher) it is emptied
// all the same and the account's remember and automatic-login ticks go, so
// the user types the password once more.
void MoveStoredPasswordsToSecretStore(CUserSettingManage& settings, std::string_view key);
