// A secret service that takes every question and never finishes keeping a
// password, as a GNOME Keyring whose daemon died at its unlock prompt: the
// login collection is locked, so keeping a password raises an unlock prompt,
// and the prompt never completes, not even when the client dismisses it.
// libsecret's call then ignores its cancel and never returns. Look-ups find
// nothing (and answer at once), so the keyring is found to run.
//
// Run on a private session bus (DBUS_SESSION_BUS_ADDRESS) by PrivateKeyring;
// it owns the Secret Service's name until the bus goes, or until SIGTERM.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstring>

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
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg name="window_id" type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg name="dismissed" type="b"/><arg name="result" type="v"/></signal>
  </interface>
</node>)xml";

constexpr const char* kCollection = "/org/freedesktop/secrets/collection/login";
constexpr const char* kPrompt = "/org/freedesktop/secrets/prompt/p1";
constexpr const char* kSession = "/org/freedesktop/secrets/session/s1";

void Log(const char* what) {
  if (g_getenv("LUMORA_STUCK_KEYRING_LOG")) std::fprintf(stderr, "stuck keyring: %s\n", what);
}

void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  Log(method);
  if (std::strcmp(method, "OpenSession") == 0) {
    const gchar* algorithm = nullptr;
    g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
    if (std::strcmp(algorithm, "plain") != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                 "only plain sessions here");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(vo)", g_variant_new_string(""), kSession));
  } else if (std::strcmp(method, "SearchItems") == 0) {
    if (std::strcmp(interface, "org.freedesktop.Secret.Service") == 0)
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(aoao)", nullptr, nullptr));
    else
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ao)", nullptr));
  } else if (std::strcmp(method, "ReadAlias") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kCollection));
  } else if (std::strcmp(method, "GetSecrets") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{o(oayays)})", nullptr));
  } else if (std::strcmp(method, "Unlock") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aoo)", nullptr, kPrompt));
  } else if (std::strcmp(method, "CreateItem") == 0) {
    // the collection is locked: the item waits for the prompt
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", kPrompt));
  } else {
    // Prompt and Dismiss are taken, and Completed is never sent
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

GVariant* OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                     gpointer) {
  if (std::strcmp(name, "Collections") == 0) {
    const gchar* paths[] = {kCollection, nullptr};
    return g_variant_new_objv(paths, -1);
  }
  if (std::strcmp(name, "Items") == 0) return g_variant_new_objv(nullptr, 0);
  if (std::strcmp(name, "Label") == 0) return g_variant_new_string("Login");
  if (std::strcmp(name, "Locked") == 0) return g_variant_new_boolean(TRUE);
  return g_variant_new_uint64(0);
}

const GDBusInterfaceVTable kVTable = {OnCall, OnProperty, nullptr, {}};

GMainLoop* g_loop = nullptr;

gboolean Quit(gpointer) {
  g_main_loop_quit(g_loop);
  return G_SOURCE_REMOVE;
}

void Register(GDBusConnection* bus, GDBusNodeInfo* node, const char* path, const char* interface) {
  GError* error = nullptr;
  if (!g_dbus_connection_register_object(bus, path, g_dbus_node_info_lookup_interface(node, interface), &kVTable,
                                         nullptr, nullptr, &error)) {
    std::fprintf(stderr, "stuck keyring: %s\n", error->message);
    g_error_free(error);
  }
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "stuck keyring: no session bus: %s\n", error->message);
    return 1;
  }
  g_dbus_connection_set_exit_on_close(bus, TRUE);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  Register(bus, node, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service");
  Register(bus, node, kCollection, "org.freedesktop.Secret.Collection");
  Register(bus, node, "/org/freedesktop/secrets/aliases/default", "org.freedesktop.Secret.Collection");
  Register(bus, node, kPrompt, "org.freedesktop.Secret.Prompt");
  GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  guint32 result = 0;
  if (owned) {
    g_variant_get(owned, "(u)", &result);
    g_variant_unref(owned);
  }
  if (result != 1) {
    std::fprintf(stderr, "stuck keyring: the name org.freedesktop.secrets was not taken\n");
    return 1;
  }
  g_loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, Quit, nullptr);
  g_main_loop_run(g_loop);
  return 0;
}
