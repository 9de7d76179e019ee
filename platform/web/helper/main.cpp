// lumora-web: the one process that hosts every web view of the program.
// Each view is a WebKit view inside a GtkPlug embedded into an X window the
// program made for it. Commands and events travel as WebRecord records over
// the socket the program passed as --fd. Navigation policy is decided here
// from the schemes each view was created with, so no navigation waits for
// the program.
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/WebRecord.h"

namespace {

using platform::WebKind;
using platform::WebRecord;

struct View {
  std::uint32_t id = 0;
  GtkWidget* plug = nullptr;
  WebKitWebView* web = nullptr;
  std::vector<std::string> schemes;
  // a page may open one window per click or key press of the user
  bool popupSinceInput = true;
  std::uint32_t commandState = 0;
};

int g_fd = -1;
WebKitWebContext* g_context = nullptr;
std::map<std::uint32_t, std::unique_ptr<View>> g_views;
platform::WebRecordReader g_reader;

void Send(const WebRecord& r) {
  std::string out;
  if (!platform::EncodeWebRecord(r, out)) {
    g_warning("lumora-web: a record too large to send");
    return;
  }
  const char* p = out.data();
  std::size_t left = out.size();
  while (left > 0) {
    ssize_t n = send(g_fd, p, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // the program is gone
      gtk_main_quit();
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void SendEvent(View* v, WebKind kind, std::string text = {}, std::uint32_t flags = 0, std::string text2 = {}) {
  WebRecord r;
  r.kind = kind;
  r.view = v->id;
  r.flags = flags;
  r.text = std::move(text);
  r.text2 = std::move(text2);
  Send(r);
}

View* ViewOf(gpointer data) { return static_cast<View*>(data); }

void SendCommandState(View* v) {
  std::uint32_t state = (webkit_web_view_can_go_back(v->web) ? platform::kWebCanGoBack : 0) |
                        (webkit_web_view_can_go_forward(v->web) ? platform::kWebCanGoForward : 0);
  if (state == v->commandState) return;
  v->commandState = state;
  SendEvent(v, WebKind::kCommandState, {}, state);
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  View* v = ViewOf(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // what the view cannot show would be a download: refused
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;  // new windows go to "create"
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::uint32_t flags = platform::kWebMainFrame;
  if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
    flags |= platform::kWebLinkClick;
  if (webkit_navigation_action_is_user_gesture(action)) flags |= platform::kWebUserGesture;
  if (!uri || !platform::IsInterceptedNavigation(uri, v->schemes, flags)) return FALSE;
  webkit_policy_decision_ignore(decision);
  SendEvent(v, WebKind::kIntercepted, uri, flags);
  return TRUE;
}

GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  View* v = ViewOf(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::uint32_t flags = 0;
  if (webkit_navigation_action_is_user_gesture(action)) {
    flags |= platform::kWebUserGesture;
    if (!v->popupSinceInput) flags |= platform::kWebFirst;
    v->popupSinceInput = true;
  }
  SendEvent(v, WebKind::kNewWindow, uri ? uri : "", flags);
  return nullptr;  // the program opens what it allows in the desktop's browser
}

gboolean OnUserInput(GtkWidget*, GdkEvent*, gpointer data) {
  ViewOf(data)->popupSinceInput = false;
  return FALSE;
}

void OnLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
  View* v = ViewOf(data);
  const char* uri = webkit_web_view_get_uri(web);
  if (event == WEBKIT_LOAD_COMMITTED) SendEvent(v, WebKind::kNavigateComplete, uri ? uri : "");
  if (event == WEBKIT_LOAD_FINISHED) SendEvent(v, WebKind::kDocumentComplete, uri ? uri : "");
  SendCommandState(v);
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  // a navigation this side cancelled is not a failure
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
    return FALSE;
  SendEvent(ViewOf(data), WebKind::kLoadFailed, uri ? uri : "", 0, error ? error->message : "");
  return FALSE;  // the engine's error page shows
}

void OnWebProcessEnded(WebKitWebView* web, WebKitWebProcessTerminationReason reason, gpointer data) {
  const char* uri = webkit_web_view_get_uri(web);
  SendEvent(ViewOf(data), WebKind::kLoadFailed, uri ? uri : "", 0,
            reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "the page used too much memory"
                                                               : "the page's process ended");
}

void OnTitle(WebKitWebView* web, GParamSpec*, gpointer data) {
  const char* title = webkit_web_view_get_title(web);
  SendEvent(ViewOf(data), WebKind::kTitle, title ? title : "");
}

gboolean NoContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }

// A sub-frame's link to an intercepted scheme is stopped in the frame and
// reported without the main-frame flag: the engine's policy question does
// not say which frame navigates.
void OnFrameMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  // each view has its own content manager: the message is that view's,
  // whatever the page claims
  View* v = ViewOf(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_object(value)) return;
  JSCValue* href = jsc_value_object_get_property(value, "href");
  char* text = jsc_value_to_string(href);
  if (text && platform::IsInterceptedScheme(text, v->schemes))
    SendEvent(v, WebKind::kIntercepted, text, platform::kWebLinkClick | platform::kWebUserGesture);
  g_free(text);
  g_object_unref(href);
}

std::string FrameScript(const View& v) {
  std::string list;
  for (const std::string& s : v.schemes) {
    // followed links are the main frame's business only
    if (!s.empty() && s[0] == platform::kWebFollowedLinkMark) continue;
    std::string lower;
    for (char c : s)
      if (g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.') lower += g_ascii_tolower(c);
    list += (list.empty() ? "'" : ",'") + lower + ":'";
  }
  return "(function(){if(window===window.top)return;var s=[" + list +
         "];document.addEventListener('click',function(e){var a=e.target&&e.target.closest?"
         "e.target.closest('a[href],area[href]'):null;if(!a)return;var p=(a.protocol||'').toLowerCase();"
         "if(s.indexOf(p)<0)return;e.preventDefault();e.stopImmediatePropagation();"
         "try{window.webkit.messageHandlers.lumora.postMessage({href:a.href});}catch(x){}},true);})();";
}

// A page draws for the first time only once its page process has started
// and laid it out, a second or two after the view is shown; meanwhile the
// plug showed the theme's grey window. It shows a page's own default white
// instead, as the host window under it does, so the area reads as a page
// from the start.
void ShowAPagesWhiteUntilItDraws(GtkWidget* plug, WebKitWebView* web) {
  const GdkRGBA white{1.0, 1.0, 1.0, 1.0};
  webkit_web_view_set_background_color(web, &white);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "* { background-color: #ffffff; background-image: none; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(plug), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

void CreateView(const WebRecord& r) {
  if (g_views.count(r.view)) return;
  auto v = std::make_unique<View>();
  v->id = r.view;
  v->schemes = platform::SplitSchemes(r.text);
  // each view has its own content manager for its frame script; all share
  // one context and so one cookie store
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "lumora");
  g_signal_connect(content, "script-message-received::lumora", G_CALLBACK(OnFrameMessage), v.get());
  WebKitUserScript* script = webkit_user_script_new(FrameScript(*v).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  v->web = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", g_context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(v->web);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);  // the program decides
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  v->plug = gtk_plug_new(static_cast<Window>(r.window));
  ShowAPagesWhiteUntilItDraws(v->plug, v->web);
  gtk_container_add(GTK_CONTAINER(v->plug), GTK_WIDGET(v->web));
  gtk_drag_dest_unset(GTK_WIDGET(v->web));
  View* raw = v.get();
  g_signal_connect(v->web, "decide-policy", G_CALLBACK(OnDecidePolicy), raw);
  g_signal_connect(v->web, "create", G_CALLBACK(OnCreate), raw);
  g_signal_connect(v->web, "load-changed", G_CALLBACK(OnLoadChanged), raw);
  g_signal_connect(v->web, "load-failed", G_CALLBACK(OnLoadFailed), raw);
  g_signal_connect(v->web, "notify::title", G_CALLBACK(OnTitle), raw);
  g_signal_connect(v->web, "web-process-terminated", G_CALLBACK(OnWebProcessEnded), raw);
  g_signal_connect(v->web, "context-menu", G_CALLBACK(NoContextMenu), raw);
  g_signal_connect(v->web, "button-press-event", G_CALLBACK(OnUserInput), raw);
  g_signal_connect(v->web, "key-press-event", G_CALLBACK(OnUserInput), raw);
  if (r.width > 0 && r.height > 0) gtk_window_resize(GTK_WINDOW(v->plug), r.width, r.height);
  // The page draws in the screen's own visual, the one of the window it is
  // embedded in (GDK would take a GL visual): a reader of the screen that
  // composes windows of several visuals (xwd) saw the page as black.
  GdkScreen* screen = gtk_widget_get_screen(v->plug);
  if (GDK_IS_X11_SCREEN(screen)) {
    Screen* xscreen = gdk_x11_screen_get_xscreen(screen);
    if (GdkVisual* own = gdk_x11_screen_lookup_visual(screen, DefaultVisualOfScreen(xscreen)->visualid))
      gtk_widget_set_visual(v->plug, own);
  }
  gtk_widget_show_all(v->plug);
  g_views[r.view] = std::move(v);
}

void Handle(const WebRecord& r) {
  if (r.kind == WebKind::kCreate) {
    CreateView(r);
    return;
  }
  auto it = g_views.find(r.view);
  if (it == g_views.end()) return;
  View* v = it->second.get();
  switch (r.kind) {
    case WebKind::kNavigate:
      webkit_web_view_load_uri(v->web, r.text.c_str());
      break;
    case WebKind::kBack:
      webkit_web_view_go_back(v->web);
      break;
    case WebKind::kForward:
      webkit_web_view_go_forward(v->web);
      break;
    case WebKind::kStop:
      webkit_web_view_stop_loading(v->web);
      break;
    case WebKind::kReload:
      webkit_web_view_reload(v->web);
      break;
    case WebKind::kResize:
      if (r.width > 0 && r.height > 0) gtk_window_resize(GTK_WINDOW(v->plug), r.width, r.height);
      break;
    case WebKind::kShow:
      gtk_widget_show(v->plug);
      break;
    case WebKind::kHide:
      gtk_widget_hide(v->plug);
      break;
    case WebKind::kDestroy:
      gtk_widget_destroy(v->plug);
      g_views.erase(it);
      break;
    default:
      g_warning("lumora-web: an event sent as a command (kind %d)", static_cast<int>(r.kind));
  }
}

gboolean OnSocket(gint fd, GIOCondition, gpointer) {
  char buffer[65536];
  ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  if (n <= 0) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  g_reader.Feed(buffer, static_cast<std::size_t>(n));
  WebRecord r;
  for (;;) {
    auto result = g_reader.Next(r);
    if (result == platform::WebRecordReader::Result::kNeedMore) break;
    if (result == platform::WebRecordReader::Result::kBad) {
      g_printerr("lumora-web: the program sent %s; stopping\n", g_reader.Error().c_str());
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }
    Handle(r);
  }
  return G_SOURCE_CONTINUE;
}

void OnDownload(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

// WebKit leaves a record of each sandboxed process in the cache folder's
// ".flatpak" (for the desktop's portal) and nothing removes it: those of
// processes that are gone are removed at each start.
void RemoveRecordsOfEndedPages(const std::string& cache) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(cache + "/.flatpak", ec)) {
    int pid = 0;
    if (std::sscanf(entry.path().filename().c_str(), "webkit-%d-", &pid) != 1 || pid <= 0) continue;
    if (kill(pid, 0) == 0 || errno == EPERM) continue;  // still running
    std::filesystem::remove_all(entry.path(), ec);
  }
}

// Whether the desktop runs an accessibility bus (a screen reader's, or one
// its session started) that the pages can join without starting one.
bool DesktopAccessibilityRuns(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.a11y.Bus"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  return owned;
}

void EndWithParent(gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }

// The pages' accessible objects go to the desktop's accessibility bus when
// one runs. Asked for on a session bus where none runs, WebKit would start
// one (at-spi-bus-launcher with its own dbus-daemon, and the registry),
// which outlives this helper and the program: the pages get a bus of this
// helper's own instead, which ends with it (nothing is started on it), and
// GTK's own bridge to one stays off. Without a session bus nothing can be
// started, and nothing is done.
void KeepAccessibilityToOurselves() {
  if (g_getenv("AT_SPI_BUS_ADDRESS")) return;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!session) return;
  const bool runs = DesktopAccessibilityRuns(session);
  g_object_unref(session);
  if (runs) return;
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  const std::string text =
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig><type>accessibility</type><listen>unix:tmpdir=" +
      std::string(g_get_tmp_dir()) +
      "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  // The bus's whole policy is in this file: a private one (only we may
  // read or write it), under a name nobody can take first, in the user's
  // runtime folder (which GLib falls back from to the user's cache folder).
  std::string config = std::string(g_get_user_runtime_dir()) + "/lumora-web-a11y-XXXXXX.conf";
  const int fd = mkstemps(config.data(), 5);
  if (fd < 0) {
    std::fprintf(stderr, "lumora-web: no accessibility bus of our own (%s: %s): the desktop's may be started\n",
                 config.c_str(), std::strerror(errno));
    return;
  }
  bool written = true;
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    written = n > 0 || (n < 0 && errno == EINTR);
  }
  if (close(fd) != 0 || !written) {
    g_unlink(config.c_str());
    return;
  }
  const std::string configArg = "--config-file=" + config;
  char* argv[] = {const_cast<char*>("dbus-daemon"),       const_cast<char*>("--nofork"),
                  const_cast<char*>("--nosyslog"),        const_cast<char*>(configArg.c_str()),
                  const_cast<char*>("--print-address=1"), nullptr};
  GPid pid = 0;
  int out = -1;
  GError* error = nullptr;
  // (a child of ours, not of an intermediate that ends at once: it is to
  // end with us)
  const gboolean started = g_spawn_async_with_pipes(
      nullptr, argv, nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), EndWithParent,
      nullptr, &pid, nullptr, &out, nullptr, &error);
  if (started)
    g_child_watch_add(
        pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  std::string address;
  if (started) {
    // its first line is its address, once it listens
    char buffer[512];
    for (;;) {
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;
      const ssize_t n = read(out, buffer, sizeof buffer);
      if (n <= 0) break;
      address.append(buffer, static_cast<size_t>(n));
      if (address.find('\n') != std::string::npos) break;
    }
    close(out);
  }
  // read once it started: the file is no longer needed
  g_unlink(config.c_str());
  const size_t end = address.find('\n');
  if (!started || end == std::string::npos) {
    std::fprintf(stderr, "lumora-web: no accessibility bus of our own (%s): the desktop's may be started\n",
                 error ? error->message : "dbus-daemon gave no address");
    if (error) g_error_free(error);
    if (started) kill(pid, SIGTERM);
    return;
  }
  g_setenv("AT_SPI_BUS_ADDRESS", address.substr(0, end).c_str(), TRUE);
}

}  // namespace

// GTK, GLib and D-Bus keep allocations for the life of the process; in a
// sanitizer build their leak report at exit would hide our own faults.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  std::string data;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--fd") == 0)
      g_fd = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--data") == 0)
      data = argv[i + 1];
  }
  if (g_fd < 0 || data.empty()) {
    std::fprintf(stderr, "usage: lumora-web --fd N --data FOLDER\n");
    return 2;
  }
  // Whatever else the program had open (its instance lock, its connections,
  // its log) is not ours to keep alive.
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != g_fd) close(fd);
  // WebKit's own switches that turn its sandbox off are for its
  // developers: a page's process is never run without it
  g_unsetenv("WEBKIT_FORCE_SANDBOX");
  g_unsetenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
  // The page's sandbox lets it write the user's cache folder: ours is the
  // one inside the web data folder, so what a page may write stays there.
  const std::string web = data + "/web";
  g_mkdir_with_parents(web.c_str(), 0700);
  chmod(web.c_str(), 0700);
  g_setenv("XDG_CACHE_HOME", (web + "/cache").c_str(), TRUE);
  RemoveRecordsOfEndedPages(web + "/cache");
  // no GPU is assumed: software drawing works on every display
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  KeepAccessibilityToOurselves();
  gtk_init(&argc, &argv);
  // The windows we are embedded in belong to the program, which may destroy
  // them at any moment: an X error about one of them is no reason to stop
  // showing the others (GDK ends the process on errors it did not expect).
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  // the cookie store and site data are the user's own
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", (web + "/data").c_str(), "base-cache-directory", (web + "/cache").c_str(), nullptr);
  g_context = webkit_web_context_new_with_website_data_manager(manager);
  // Pages run in WebKit's sandbox (bubblewrap: the renderers get mount,
  // PID, network and host-name namespaces of their own and a read-only view
  // of the system): a page that breaks its renderer still cannot read the
  // user's files, and writes only inside the web data folder. No folder of
  // ours is added to its view: the program's settings and log beside it
  // stay out of every page's reach. (WebKit's network process, which runs
  // no page script, is not confined by WebKitGTK.)
  webkit_web_context_set_sandbox_enabled(g_context, TRUE);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                               (web + "/cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  webkit_cookie_manager_set_accept_policy(webkit_website_data_manager_get_cookie_manager(manager),
                                          WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
  g_object_unref(manager);
  g_signal_connect(g_context, "download-started", G_CALLBACK(OnDownload), nullptr);
  g_unix_fd_add(g_fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnSocket, nullptr);
  gtk_main();
  g_views.clear();
  return 0;
}
