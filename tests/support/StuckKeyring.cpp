// A secret service whose login collection is locked, standing for a GNOME
// Keyring in one of three states (the first argument):
// - none: its daemon died at its unlock prompt. Keeping a password raises an
//   unlock prompt that never completes, not even when the client dismisses
//   it, so libsecret's call ignores its cancel and never returns. Look-ups
//   find nothing (and answer at once), so the keyring is found to run.
// - "--refuses ACCOUNT SECRET": it keeps SECRET for ACCOUNT, locked, and its
//   unlock prompt is dismissed (the user cancels it, or no prompt can be
//   shown): the item stays locked.
// - "--unlocks ACCOUNT SECRET": the same, and the user unlocks it at the
//   prompt: the item is then unlocked and its secret given.
//
// Run on a private session bus (DBUS_SESSION_BUS_ADDRESS) by PrivateKeyring;
// it owns the Secret Service's name until the bus goes, or until SIGTERM.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/><arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/><arg name="result" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="locked" type="ao" direction="out"/>
    </method>
    <method name="Unlock">
      <arg name="objects" type="ao" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="ReadAlias">
      <arg name="name" type="s" direction="in"/><arg name="collection" type="o" direction="out"/>
    </method>
    <method name="GetSecrets">
      <arg name="items" type="ao" direction="in"/><arg name="session" type="o" direction="in"/>
      <arg name="secrets" type="a{o(oayays)}" direction="out"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem">
      <arg name="properties" type="a{sv}" direction="in"/><arg name="secret" type="(oayays)" direction="in"/>
      <arg name="replace" type="b" direction="in"/>
      <arg name="item" type="o" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/><arg name="results" type="ao" direction="out"/>
    </method>
    <property name="Items" type="ao" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Locked" type="b" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="GetSecret">
      <arg name="session" type="o" direction="in"/><arg name="secret" type="(oayays)" direction="out"/>
    </method>
    <property name="Locked" type="b" access="read"/>
    <property name="Attributes" type="a{ss}" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg name="window_id" type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg name="dismissed" type="b"/><arg name="result" type="v"/></signal>
  </interface>
</node>)xml";

// The one collection, which both ReadAlias and the default alias path lead to.
constexpr const char* kCollection = "/org/freedesktop/secrets/collection/login";
// The one item any search can return; Paths builds every item list from it.
constexpr const char* kItem = "/org/freedesktop/secrets/collection/login/1";
// The one prompt object, shared by Unlock and CreateItem, so whichever the client calls, its
// Prompt call lands on the same handler.
constexpr const char* kPrompt = "/org/freedesktop/secrets/prompt/p1";
// The session path OpenSession hands out and Secret echoes back; no per-session state is kept.
constexpr const char* kSession = "/org/freedesktop/secrets/session/s1";

// kPromptNeverEnds is the mode used when no flag is given; the other two keep g_account's item and
// end the prompt from EndPrompt.
enum class Mode { kPromptNeverEnds, kRefuses, kUnlocks };
Mode g_mode = Mode::kPromptNeverEnds;
std::string g_account, g_secret;
// Starts false in every mode, so the item and collection read as locked until EndPrompt in
// kUnlocks mode flips it; nothing sets it back.
bool g_unlocked = false;
// Set in main before the bus is checked; EndPrompt needs it to emit signals.
GDBusConnection* g_bus = nullptr;

// Whether a search's attributes name the account kept here.
bool Matches(GVariant* attributes) {
  // With no kept item, every search misses, which is what lets look-ups answer empty at once in
  // this mode.
  if (g_mode == Mode::kPromptNeverEnds) return false;
  bool account = false;
  GVariantIter iter;
  g_variant_iter_init(&iter, attributes);
  const gchar *key = nullptr, *value = nullptr;
  while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) {
    // Only an exact, case-sensitive match of the account value counts; when the key appears twice,
    // the last one decides.
    if (std::strcmp(key, "account") == 0) account = g_account == value;
    // A schema other than the program's fails the whole search at once, while a search with no
    // schema key is decided by account alone.
    if (std::strcmp(key, "xdg:schema") == 0 && std::strcmp(value, "org.lumora.RememberedPassword") != 0) return false;
  }
  // A search without an account key never matches, even with the right schema.
  return account;
}

// Either an array holding kItem or an empty object-path array; both search replies and the Items
// property are built from this, so they cannot disagree.
GVariant* Paths(bool any) {
  const gchar* paths[] = {kItem, nullptr};
  return g_variant_new_objv(any ? paths : nullptr, any ? 1 : 0);
}

// A Secret Service secret struct: the session path, empty parameters (a plain session needs none),
// the secret's bytes and a content type.
GVariant* Secret(const char* session) {
  // Element size 1 with the string's length copies the secret's bytes as they are, with no
  // terminating zero added.
  return g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, g_secret.data(), g_secret.size(), 1),
                       "text/plain");
}

// The prompt ends after its call has been answered, as a keyring's does.
gboolean EndPrompt(gpointer) {
  // Only kRefuses dismisses; this is never reached in kPromptNeverEnds because Prompt schedules it
  // only in the other two modes.
  const bool dismissed = g_mode == Mode::kRefuses;
  if (!dismissed) {
    g_unlocked = true;
    // Both the item and its collection announce Locked=false, so a client watching either through
    // the standard properties signal sees the unlock before Completed arrives.
    for (const char* path : {kItem, kCollection}) {
      GVariantBuilder changed;
      g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&changed, "{sv}", "Locked", g_variant_new_boolean(FALSE));
      // The pointer comparison below works because path walks these same two constants.
      g_dbus_connection_emit_signal(
          g_bus, nullptr, path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
          g_variant_new("(s@a{sv}@as)",
                        path == kItem ? "org.freedesktop.Secret.Item" : "org.freedesktop.Secret.Collection",
                        g_variant_builder_end(&changed), g_variant_new_strv(nullptr, 0)),
          nullptr);
    }
  }
  // In kUnlocks mode the result lists kItem as unlocked; in kRefuses mode the result is an empty
  // list alongside dismissed=true.
  g_dbus_connection_emit_signal(g_bus, nullptr, kPrompt, "org.freedesktop.Secret.Prompt", "Completed",
                                g_variant_new("(bv)", dismissed, Paths(!dismissed)), nullptr);
  // One-shot: each Prompt call schedules its own completion.
  return G_SOURCE_REMOVE;
}

void Log(const char* what) {
  // Setting the variable at all turns on one stderr line per incoming method name.
  if (g_getenv("LUMORA_STUCK_KEYRING_LOG")) std::fprintf(stderr, "stuck keyring: %s\n", what);
}

// One handler for every registered object; methods are told apart by name, and only SearchItems
// also looks at the interface, because Service and Collection reply in different shapes.
void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  Log(method);
  if (std::strcmp(method, "OpenSession") == 0) {
    const gchar* algorithm = nullptr;
    g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
    // A client asking for an encrypted session is refused with NotSupported and has to open a
    // plain one to go on.
    if (std::strcmp(algorithm, "plain") != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                 "only plain sessions here");
      return;
    }
    // A plain session has no key exchange, so the output is an empty string.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(vo)", g_variant_new_string(""), kSession));
  } else if (std::strcmp(method, "SearchItems") == 0) {
    // The attributes dictionary is the first argument on both interfaces.
    GVariant* attributes = g_variant_get_child_value(parameters, 0);
    const bool found = Matches(attributes);
    g_variant_unref(attributes);
    // The Service splits hits into unlocked and locked; e.g. in kRefuses mode a matching search
    // returns unlocked [] and locked [kItem] before and after the prompt.
    if (std::strcmp(interface, "org.freedesktop.Secret.Service") == 0)
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ao@ao)", Paths(found && g_unlocked), Paths(found && !g_unlocked)));
    else
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao)", Paths(found)));
  } else if (std::strcmp(method, "ReadAlias") == 0) {
    // Every alias name resolves to the login collection.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kCollection));
  } else if (std::strcmp(method, "GetSecrets") == 0) {
    const gchar* session = nullptr;
    GVariant* items = nullptr;
    // The session is borrowed from parameters and items is an owned reference, unref'd after the
    // loop.
    g_variant_get(parameters, "(@ao&o)", &items, &session);
    GVariantBuilder secrets;
    g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{o(oayays)}"));
    gsize n = 0;
    const gchar** paths = g_variant_get_objv(items, &n);
    // Only kItem yields a secret, and only once unlocked; any other or locked path is left out of
    // the map, not reported as an error.
    for (gsize i = 0; i < n; ++i)
      if (g_unlocked && std::strcmp(paths[i], kItem) == 0)
        g_variant_builder_add(&secrets, "{o@(oayays)}", kItem, Secret(session));
    g_free(paths);
    g_variant_unref(items);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&secrets)));
  } else if (std::strcmp(method, "GetSecret") == 0) {
    const gchar* session = nullptr;
    g_variant_get(parameters, "(&o)", &session);
    // A locked item answers with the Secret Service's IsLocked error, as a real locked item would.
    if (!g_unlocked)
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.IsLocked", "locked");
    else
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@(oayays))", Secret(session)));
  } else if (std::strcmp(method, "Prompt") == 0) {
    // The call is answered at once, and Completed, if any, comes later from an idle callback, so
    // the client always sees this reply before the signal.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // never, when its daemon died under it
    if (g_mode != Mode::kPromptNeverEnds) g_idle_add(EndPrompt, nullptr);
  } else if (std::strcmp(method, "Unlock") == 0) {
    // Nothing is unlocked directly: an empty unlocked list plus the prompt forces the client
    // through Prompt in every mode.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aoo)", nullptr, kPrompt));
  } else if (std::strcmp(method, "CreateItem") == 0) {
    // the collection is locked: the item waits for the prompt
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", kPrompt));
  } else {
    // Dismiss is taken: a prompt that never ends does not end for it
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

// Property reads for every interface; names are shared between interfaces, so Label and Locked
// give the same kind of answer for the item and the collection.
GVariant* OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name, GError**,
                     gpointer) {
  if (std::strcmp(name, "Collections") == 0) {
    const gchar* paths[] = {kCollection, nullptr};
    // A length of -1 makes GLib count up to the null terminator.
    return g_variant_new_objv(paths, -1);
  }
  // Matches the search rule: the collection lists its item only when an account is kept.
  if (std::strcmp(name, "Items") == 0) return Paths(g_mode != Mode::kPromptNeverEnds);
  if (std::strcmp(name, "Label") == 0)
    return g_variant_new_string(std::strcmp(interface, "org.freedesktop.Secret.Item") == 0 ? "Lumora" : "Login");
  // One flag serves the item and the collection, so they lock and unlock together.
  if (std::strcmp(name, "Locked") == 0) return g_variant_new_boolean(!g_unlocked);
  if (std::strcmp(name, "Attributes") == 0) {
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "account", g_account.c_str());
    g_variant_builder_add(&attributes, "{ss}", "xdg:schema", "org.lumora.RememberedPassword");
    return g_variant_builder_end(&attributes);
  }
  // The only properties left are Created and Modified, both 64-bit timestamps, answered as 0.
  return g_variant_new_uint64(0);
}

// No property setter, since every property is declared read-only.
const GDBusInterfaceVTable kVTable = {OnCall, OnProperty, nullptr, {}};

GMainLoop* g_loop = nullptr;

// Ends the main loop on SIGTERM so main returns 0.
gboolean Quit(gpointer) {
  g_main_loop_quit(g_loop);
  return G_SOURCE_REMOVE;
}

// Binds one introspected interface to a path with the shared vtable.
void Register(GDBusConnection* bus, GDBusNodeInfo* node, const char* path, const char* interface) {
  GError* error = nullptr;
  // A failed registration is logged but the service still runs, with that path left out.
  if (!g_dbus_connection_register_object(bus, path, g_dbus_node_info_lookup_interface(node, interface), &kVTable,
                                         nullptr, nullptr, &error)) {
    std::fprintf(stderr, "stuck keyring: %s\n", error->message);
    g_error_free(error);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Any other argument list, including a flag with too few values, falls back to kPromptNeverEnds
  // with an empty account and secret.
  if (argc == 4 && (std::strcmp(argv[1], "--refuses") == 0 || std::strcmp(argv[1], "--unlocks") == 0)) {
    g_mode = std::strcmp(argv[1], "--refuses") == 0 ? Mode::kRefuses : Mode::kUnlocks;
    g_account = argv[2];
    g_secret = argv[3];
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  g_bus = bus;
  if (!bus) {
    std::fprintf(stderr, "stuck keyring: no session bus: %s\n", error->message);
    return 1;
  }
  // The process exits when the private bus closes, which ends it when the test's bus goes away.
  g_dbus_connection_set_exit_on_close(bus, TRUE);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  Register(bus, node, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service");
  Register(bus, node, kCollection, "org.freedesktop.Secret.Collection");
  // The default alias path serves the same collection interface, so a client that opens the alias
  // directly reaches the same state.
  Register(bus, node, "/org/freedesktop/secrets/aliases/default", "org.freedesktop.Secret.Collection");
  Register(bus, node, kPrompt, "org.freedesktop.Secret.Prompt");
  Register(bus, node, kItem, "org.freedesktop.Secret.Item");
  // Flag 4 is the standard do-not-queue flag, so a name already owned is refused instead of waited
  // for.
  GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  guint32 result = 0;
  if (owned) {
    g_variant_get(owned, "(u)", &result);
    g_variant_unref(owned);
  }
  // 1 means primary owner; a failed call leaves result 0 and also ends here, so the service never
  // runs without the name.
  if (result != 1) {
    std::fprintf(stderr, "stuck keyring: the name org.freedesktop.secrets was not taken\n");
    return 1;
  }
  g_loop = g_main_loop_new(nullptr, FALSE);
  // Signal handling through the main loop lets shutdown happen between calls rather than inside
  // one.
  g_unix_signal_add(SIGTERM, Quit, nullptr);
  g_main_loop_run(g_loop);
  return 0;
}
