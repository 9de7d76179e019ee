#pragma once
// The desktop's secret store: the Secret Service that GNOME Keyring and
// KWallet serve on the session bus. It keeps one secret per account, as the
// desktop keeps the user's other passwords (encrypted with the login
// keyring, unlocked with the session). Every call may wait for the service,
// and for the user where the keyring asks to be unlocked: never on the
// interface thread (app/RememberedPassword.h runs them on a thread of its
// own); any one thread at a time.
#include <mutex>
#include <string>

namespace platform {

// Lets another thread end the calls given it that wait (for a service that
// does not answer, or for the user at the keyring's prompt, which is then
// dismissed): they fail with the reason "cancelled", and so does every later
// call given it.
class SecretCall {
 public:
  SecretCall() = default;
  ~SecretCall();
  SecretCall(const SecretCall&) = delete;
  SecretCall& operator=(const SecretCall&) = delete;
  void Cancel();
  bool Cancelled() const;
  // The library's cancellation of the calls (made with the first call, so a
  // start that never asks the keyring never loads its library); null once
  // cancelled.
  void* Begin();

 private:
  mutable std::mutex lock_;
  void* cancellable_ = nullptr;
  bool cancelled_ = false;
};

// True when a secret service answers on the session bus; otherwise false,
// with the reason (no session bus, no service) in `why`.
bool SecretStoreAvailable(std::string* why = nullptr, SecretCall* call = nullptr);
// Keeps `secret` for `account` in the default keyring, in place of what was
// kept for it; false with the reason in `error`.
bool StoreAccountSecret(const std::string& account, const std::string& secret, std::string* error = nullptr,
                        SecretCall* call = nullptr);
// What is kept for `account`: empty when nothing is, or when the store
// cannot be reached (then with the reason in `error`). A keyring that is
// locked is asked to unlock (it prompts the user, and the call waits for
// the answer); when it stays locked `locked` is set.
std::string LookupAccountSecret(const std::string& account, std::string* error = nullptr, SecretCall* call = nullptr,
                                bool* locked = nullptr);
// Forgets what is kept for `account`; true also when nothing was.
bool ClearAccountSecret(const std::string& account, std::string* error = nullptr, SecretCall* call = nullptr);

}  // namespace platform
