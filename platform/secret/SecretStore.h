#pragma once
// The desktop's secret store: the Secret Service that GNOME Keyring and
// KWallet serve on the session bus. It keeps one secret per account, as the
// desktop keeps the user's other passwords (encrypted with the login
// keyring, unlocked with the session). User-interface thread; every call
// may wait for the service, and for the user where the keyring asks to be
// unlocked.
#include <string>

namespace platform {

// True when a secret service answers on the session bus; otherwise false,
// with the reason (no session bus, no service) in `why`.
bool SecretStoreAvailable(std::string* why = nullptr);
// Keeps `secret` for `account` in the default keyring, in place of what was
// kept for it; false with the reason in `error`.
bool StoreAccountSecret(const std::string& account, const std::string& secret, std::string* error = nullptr);
// What is kept for `account`: empty when nothing is, or when the store
// cannot be reached (then with the reason in `error`).
std::string LookupAccountSecret(const std::string& account, std::string* error = nullptr);
// Forgets what is kept for `account`; true also when nothing was.
bool ClearAccountSecret(const std::string& account, std::string* error = nullptr);

}  // namespace platform
