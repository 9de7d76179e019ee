#pragma once
// A remembered password is the digest the login sends, kept in the desktop's
// secret store under the (lower-case) account; "UserConfig.xml" keeps only
// the account's ticks, nothing about the password. Where no secret service
// runs nothing is remembered: the login and options windows then offer
// neither "remember password" nor automatic login, and their tip says why.
//
// The keyring is only ever asked through the jobs below, off the interface
// thread: it may wait for its service, or for the user to unlock it at its
// prompt, and a keyring whose daemon died at its prompt may never answer,
// not even to a cancel. The program answers meanwhile, is told within a
// bound, and ends without waiting for it.
#include <functional>
#include <string>
#include <string_view>

class CUserSettingManage;

// What the remember and automatic-login boxes say when they are not offered.
extern const char16_t* const kNoSecretStoreTip;
// What the user is told when the keyring did not keep a password that was to
// be remembered (the ticks are then not kept).
inline constexpr char16_t kPasswordNotKeptText[] = u"密码未能记住：密钥环没有保存它，下次登录时请再输入密码。";
inline constexpr char16_t kPasswordNotKeptSlowText[] = u"密码未能记住：密钥环没有及时应答，下次登录时请再输入密码。";

// One thread ("keyring") does the jobs one at a time in the order given, each
// call on a thread of its own ("keyring-call"); each answer is handed to its
// `done` on the interface thread that gave the job. A job not answered
// kKeyringWaitMs after it was given answers as failed, `timedOut` set, and
// its call is cancelled (a prompt it raised goes away). A call that ignores
// its cancel is left to itself: while it has not returned, every later job
// answers at once as timed out, and the program's end does not wait for it.
inline constexpr int kKeyringWaitMs = 20000;
struct KeyringAnswer {
  bool ok = false;
  bool timedOut = false;
  std::string digest;  // a look-up's: 32 hexadecimal digits, or empty when none is remembered
  // A look-up's: a password is kept, but the keyring stayed locked when it
  // was asked to unlock (its prompt dismissed, or none could be shown).
  bool locked = false;
};
using KeyringDone = std::function<void(const KeyringAnswer&)>;
// ok: passwords can be remembered on this desktop. Why they cannot is logged
// (once per run of failures).
void CheckSecretStoreLater(KeyringDone done);
// ok: a digest is remembered for `account` (anything else kept under the
// account is not taken). A locked keyring is asked to unlock, within the
// wait: it prompts the user for its password.
void LookUpDigestLater(const std::u16string& account, KeyringDone done);
// ok: the keyring keeps `digest` for `account`; a refusal is logged.
void RememberDigestLater(const std::u16string& account, const std::string& digest, KeyringDone done);
void ForgetDigestLater(const std::u16string& account);
// Ends the keyring's thread, cancelling what runs, without waiting for a call
// that does not return; jobs not begun are dropped unanswered. Called at the
// end of the program (and by tests).
void StopKeyringJobs();

// Older versions kept the digest in the file, enciphered with a key built
// into the program: whoever read the file could log in. Each such value is
// emptied in the file at once and handed to the secret store; the account
// keeps its remember and automatic-login ticks only when the store takes it
// (they go when it refuses, does not answer in time, or the value does not
// decipher), so the user types the password once more. `settings` (the
// program's own) outlives the answers.
void MoveStoredPasswordsToSecretStore(CUserSettingManage& settings, std::string_view key);
