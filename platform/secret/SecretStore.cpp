#include "platform/secret/SecretStore.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>

namespace platform {
namespace {

// One item per account; the schema's name is stored with it, so our items
// are never confused with another program's.
const SecretSchema* Schema() {
  static const SecretSchema schema = {
      "org.lumora.RememberedPassword",
      SECRET_SCHEMA_NONE,
      {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// Whether a session bus is there to ask: named by the desktop's variable, or
// at the user's runtime folder, where GLib also looks. Without either, GLib
// would start a bus of its own (dbus-launch) on every call, a fresh bus that
// no keyring serves: a process start paid for nothing, at each start.
bool SessionBusPresent(std::string* why) {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
    struct stat st;
    if (stat((std::string(run) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return true;
  }
  if (why) *why = "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
  return false;
}

// GLib ends the whole process when its session bus connection closes; a
// desktop's bus going away (or restarting) must not end a class.
void KeepRunningWithoutTheBus() {
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_object_unref(bus);
  }
}

// Takes the reason out of `error` (and frees it); true when there was one.
bool Failed(GError* error, std::string* out) {
  if (!error) return false;
  if (out) *out = error->message ? error->message : "unknown error";
  g_error_free(error);
  // libsecret keeps its connection to the service for the process: after a
  // failure the next call connects again, so a keyring started (or started
  // again) meanwhile is found.
  secret_service_disconnect();
  return true;
}

}  // namespace

bool SecretStoreAvailable(std::string* why) {
  // A search answers only when a service is there; the connection alone
  // would not say (the proxy is made without asking the service).
  if (!SessionBusPresent(why)) return false;
  KeepRunningWithoutTheBus();
  for (int attempt = 0; attempt < 2; ++attempt) {
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "account", "", nullptr);
    secret_password_free(found);
    if (!Failed(error, why)) return true;
  }
  return false;
}

bool StoreAccountSecret(const std::string& account, const std::string& secret, std::string* error) {
  if (account.empty()) {
    if (error) *error = "no account";
    return false;
  }
  if (!SessionBusPresent(error)) return false;
  KeepRunningWithoutTheBus();
  const std::string label = "Lumora: " + account;
  GError* failure = nullptr;
  const gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                                 nullptr, &failure, "account", account.c_str(), nullptr);
  return !Failed(failure, error) && ok;
}

std::string LookupAccountSecret(const std::string& account, std::string* error) {
  if (account.empty()) return {};
  if (!SessionBusPresent(error)) return {};
  KeepRunningWithoutTheBus();
  GError* failure = nullptr;
  gchar* found = secret_password_lookup_sync(Schema(), nullptr, &failure, "account", account.c_str(), nullptr);
  std::string out = found ? found : "";
  secret_password_free(found);
  if (Failed(failure, error)) return {};
  return out;
}

bool ClearAccountSecret(const std::string& account, std::string* error) {
  if (account.empty()) return true;
  if (!SessionBusPresent(error)) return false;
  KeepRunningWithoutTheBus();
  GError* failure = nullptr;
  secret_password_clear_sync(Schema(), nullptr, &failure, "account", account.c_str(), nullptr);
  return !Failed(failure, error);
}

}  // namespace platform
