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

// The cancellation to hand the library: none without a SecretCall; false
// when the call was cancelled before it began.
bool Cancellation(SecretCall* call, GCancellable** out, std::string* error) {
  *out = nullptr;
  if (!call) return true;
  *out = static_cast<GCancellable*>(call->Begin());
  if (*out) return true;
  if (error) *error = "cancelled";
  return false;
}

}  // namespace

SecretCall::~SecretCall() {
  if (cancellable_) g_object_unref(cancellable_);
}

void* SecretCall::Begin() {
  std::lock_guard<std::mutex> g(lock_);
  if (cancelled_) return nullptr;
  if (!cancellable_) cancellable_ = g_cancellable_new();
  return cancellable_;
}

void SecretCall::Cancel() {
  std::lock_guard<std::mutex> g(lock_);
  cancelled_ = true;
  if (cancellable_) g_cancellable_cancel(static_cast<GCancellable*>(cancellable_));
}

bool SecretCall::Cancelled() const {
  std::lock_guard<std::mutex> g(lock_);
  return cancelled_;
}

bool SecretStoreAvailable(std::string* why, SecretCall* call) {
  // A search answers only when a service is there; the connection alone
  // would not say (the proxy is made without asking the service).
  if (!SessionBusPresent(why)) return false;
  GCancellable* cancellable = nullptr;
  if (!Cancellation(call, &cancellable, why)) return false;
  KeepRunningWithoutTheBus();
  for (int attempt = 0; attempt < 2 && !(call && call->Cancelled()); ++attempt) {
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(Schema(), cancellable, &error, "account", "", nullptr);
    secret_password_free(found);
    if (!Failed(error, why)) return true;
  }
  return false;
}

bool StoreAccountSecret(const std::string& account, const std::string& secret, std::string* error, SecretCall* call) {
  if (account.empty()) {
    if (error) *error = "no account";
    return false;
  }
  if (!SessionBusPresent(error)) return false;
  GCancellable* cancellable = nullptr;
  if (!Cancellation(call, &cancellable, error)) return false;
  KeepRunningWithoutTheBus();
  const std::string label = "Lumora: " + account;
  GError* failure = nullptr;
  const gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                                 cancellable, &failure, "account", account.c_str(), nullptr);
  return !Failed(failure, error) && ok;
}

std::string LookupAccountSecret(const std::string& account, std::string* error, SecretCall* call, bool* locked) {
  if (locked) *locked = false;
  if (account.empty()) return {};
  if (!SessionBusPresent(error)) return {};
  GCancellable* cancellable = nullptr;
  if (!Cancellation(call, &cancellable, error)) return {};
  KeepRunningWithoutTheBus();
  // The look-up asks a locked keyring to unlock what it finds (the keyring
  // prompts for its password) and waits for the answer.
  GError* failure = nullptr;
  gchar* found = secret_password_lookup_sync(Schema(), cancellable, &failure, "account", account.c_str(), nullptr);
  std::string out = found ? found : "";
  secret_password_free(found);
  if (Failed(failure, error)) return {};
  if (!out.empty() || !locked) return out;
  // Nothing came: nothing is kept, or the keyring stayed locked (its
  // prompt dismissed, or none could be shown). A search that does not
  // unlock tells the two apart.
  GHashTable* attributes = secret_attributes_build(Schema(), "account", account.c_str(), nullptr);
  GList* items = secret_service_search_sync(nullptr, Schema(), attributes, SECRET_SEARCH_ALL, cancellable, &failure);
  g_hash_table_unref(attributes);
  for (GList* item = items; item; item = item->next)
    if (secret_item_get_locked(static_cast<SecretItem*>(item->data))) *locked = true;
  g_list_free_full(items, g_object_unref);
  Failed(failure, error);
  return {};
}

bool ClearAccountSecret(const std::string& account, std::string* error, SecretCall* call) {
  if (account.empty()) return true;
  if (!SessionBusPresent(error)) return false;
  GCancellable* cancellable = nullptr;
  if (!Cancellation(call, &cancellable, error)) return false;
  KeepRunningWithoutTheBus();
  GError* failure = nullptr;
  secret_password_clear_sync(Schema(), cancellable, &failure, "account", account.c_str(), nullptr);
  return !Failed(failure, error);
}

}  // namespace platform
