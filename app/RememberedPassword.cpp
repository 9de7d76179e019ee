#include "app/RememberedPassword.h"

#include "app/CUserSettingManage.h"
#include "app/Logging.h"
#include "app/StoredPassword.h"
#include "platform/Text.h"
#include "platform/secret/SecretStore.h"

const char16_t* const kNoSecretStoreTip = u"本机没有运行密钥环服务（Secret Service），不能记住密码，也不能自动登录";

namespace {

bool IsDigest(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

bool g_saidUnavailable = false;

}  // namespace

bool CanRememberPasswords() {
  std::string why;
  if (platform::SecretStoreAvailable(&why)) {
    g_saidUnavailable = false;
    return true;
  }
  if (!g_saidUnavailable)
    LOG4CPLUS_WARN(AppLog(), "no secret service answers (" << why << "): passwords are not remembered");
  g_saidUnavailable = true;
  return false;
}

std::string RememberedDigest(const std::u16string& account) {
  std::string why;
  std::string found = platform::LookupAccountSecret(platform::utf16_to_utf8(account), &why);
  if (!why.empty())
    LOG4CPLUS_WARN(AppLog(), "the remembered password of " << platform::utf16_to_utf8(account)
                                                           << " could not be read from the secret store: " << why);
  return IsDigest(found) ? found : std::string();
}

bool RememberDigest(const std::u16string& account, const std::string& digest) {
  std::string why;
  if (platform::StoreAccountSecret(platform::utf16_to_utf8(account), digest, &why)) return true;
  LOG4CPLUS_WARN(AppLog(), "the password of " << platform::utf16_to_utf8(account)
                                              << " could not be kept in the secret store: " << why);
  return false;
}

void ForgetDigest(const std::u16string& account) {
  std::string why;
  if (!platform::ClearAccountSecret(platform::utf16_to_utf8(account), &why))
    LOG4CPLUS_WARN(AppLog(), "the remembered password of " << platform::utf16_to_utf8(account)
                                                           << " could not be removed from the secret store: " << why);
}

void MoveStoredPasswordsToSecretStore(CUserSettingManage& settings, std::string_view key) {
  const auto stored = settings.StoredPasswords();
  if (stored.empty()) return;
  const bool store = CanRememberPasswords();
  for (const auto& [name, value] : stored) {
    const std::string digest = platform::utf16_to_utf8(DecryptStoredPassword(value, key));
    const bool moved = store && IsDigest(digest) && RememberDigest(name, digest);
    settings.ClearStoredPassword(name, moved);
    LOG4CPLUS_INFO(AppLog(), "the password kept in the settings file for "
                                 << platform::utf16_to_utf8(name)
                                 << (moved ? " moved to the secret store" : " was removed: type it again"));
  }
}
