// lumora-chooser: the program's file chooser, a GTK 3 file chooser dialog
// in a process of its own, taking zenity's arguments and answering as it
// does (the path and a line end on standard output; exit 0 when chosen, 1
// when cancelled).
//
// It differs from zenity where zenity loses files: names are matched and
// returned as their bytes on disk, so a name that is not UTF-8 (GBK, from
// an archive packed on Chinese Windows) is listed under every filter and
// comes back as the bytes that open it. Such names are shown read as
// GB18030 (see the environment the program starts it with).
#include <fnmatch.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/widgets/chooser/Language.h"

namespace {

struct Options {
  enum class Kind { Open, Save, Folder } kind = Kind::Open;
  bool confirmOverwrite = false;
  std::string title;
  std::string filename;  // bytes of a path; a trailing "/" names a folder
  struct Filter {
    std::string name;
    std::vector<std::string> patterns;
  };
  std::vector<Filter> filters;
  unsigned long attach = 0;
};

bool Starts(const char* arg, const char* prefix, std::string* rest) {
  const size_t n = std::strlen(prefix);
  if (std::strncmp(arg, prefix, n) != 0) return false;
  *rest = arg + n;
  return true;
}

// "NAME | *.a *.b", as zenity takes a filter.
Options::Filter ParseFilter(const std::string& line) {
  Options::Filter f;
  const size_t bar = line.rfind('|');
  f.name = line.substr(0, bar == std::string::npos ? line.size() : bar);
  while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
  const std::string patterns = bar == std::string::npos ? line : line.substr(bar + 1);
  size_t at = 0;
  while (at < patterns.size()) {
    const size_t end = patterns.find(' ', at);
    const std::string one = patterns.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!one.empty()) f.patterns.push_back(one);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (f.name.empty()) f.name = patterns;
  return f;
}

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    std::string rest;
    if (std::strcmp(a, "--file-selection") == 0)
      continue;
    else if (std::strcmp(a, "--save") == 0)
      o.kind = Options::Kind::Save;
    else if (std::strcmp(a, "--directory") == 0)
      o.kind = Options::Kind::Folder;
    else if (std::strcmp(a, "--confirm-overwrite") == 0)
      o.confirmOverwrite = true;
    else if (Starts(a, "--title=", &rest))
      o.title = rest;
    else if (Starts(a, "--filename=", &rest))
      o.filename = rest;
    else if (Starts(a, "--file-filter=", &rest))
      o.filters.push_back(ParseFilter(rest));
    else if (Starts(a, "--attach=", &rest))
      o.attach = std::strtoul(rest.c_str(), nullptr, 0);
    else {
      std::fprintf(stderr, "lumora-chooser: unknown argument %s\n", a);
      return false;
    }
  }
  return true;
}

// A file passes a filter by the bytes of its name, whatever their encoding,
// in either case (a Windows colleague's REPORT.PDF is a PDF).
gboolean Matches(const GtkFileFilterInfo* info, gpointer data) {
  const auto* patterns = static_cast<const std::vector<std::string>*>(data);
  const char* path = info->filename ? info->filename : info->display_name;
  if (path == nullptr) return FALSE;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  for (const std::string& p : *patterns)
    if (fnmatch(p.c_str(), name, FNM_CASEFOLD) == 0) return TRUE;
  return FALSE;
}

// Kept above the owner's window, as its dialog. Gives the owner's place on
// the screen (its frame), or nothing when there is no owner to be found.
bool AttachTo(GtkWidget* dialog, unsigned long xid, GdkRectangle* ownerPlace) {
  GdkDisplay* display = gtk_widget_get_display(dialog);
  if (xid == 0 || !GDK_IS_X11_DISPLAY(display)) return false;
  gtk_widget_realize(dialog);
  GdkWindow* owner = gdk_x11_window_foreign_new_for_display(display, xid);
  if (owner == nullptr) return false;
  gdk_window_set_transient_for(gtk_widget_get_window(dialog), owner);
  gdk_window_get_frame_extents(owner, ownerPlace);
  g_object_unref(owner);
  return ownerPlace->width > 0 && ownerPlace->height > 0;
}

// The size the chooser asks for: small enough for a 1024x768 projector.
constexpr int kWidth = 760, kHeight = 520;

struct Placement {
  GtkWindow* dialog = nullptr;
  bool overOwner = false;
  GdkRectangle owner{};
};

// The chooser at its size, fitted to the work area of its owner's monitor
// (else the primary one) and centred over its owner within it: its buttons
// 打开 and 取消 are always on the screen. GTK's own chooser sets a larger size
// of its own as it maps (1096x822 at the default font), so this is done
// again then, before the window reaches the screen.
void FitToMonitor(Placement* p) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(p->dialog));
  GdkMonitor* monitor = p->overOwner ? gdk_display_get_monitor_at_point(display, p->owner.x + p->owner.width / 2,
                                                                        p->owner.y + p->owner.height / 2)
                                     : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) {
    gtk_window_resize(p->dialog, kWidth, kHeight);
    return;
  }
  GdkRectangle work{};
  gdk_monitor_get_workarea(monitor, &work);
  const int width = std::min(kWidth, work.width), height = std::min(kHeight, work.height);
  const GdkRectangle& over = p->overOwner ? p->owner : work;
  int x = over.x + (over.width - width) / 2, y = over.y + (over.height - height) / 2;
  x = std::max(std::min(x, work.x + work.width - width), work.x);
  y = std::max(std::min(y, work.y + work.height - height), work.y);
  gtk_window_resize(p->dialog, width, height);
  gtk_window_move(p->dialog, x, y);
}

void OnDefaultSizeChanged(GtkWidget*, gpointer data) { FitToMonitor(static_cast<Placement*>(data)); }

}  // namespace

// GTK, GLib and D-Bus keep allocations for the life of the process; in a
// sanitizer build their leak report at exit would turn every answer into a
// failure.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) return 2;
  gtk_disable_setlocale();
  platform::ChooserSpeaksChinese();
  g_set_prgname("lumora");
  g_set_application_name("Lumora");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "lumora-chooser: cannot open the display\n");
    return 2;
  }
  const bool save = o.kind == Options::Kind::Save, folder = o.kind == Options::Kind::Folder;
  const char* title = !o.title.empty() ? o.title.c_str() : save ? "另存为" : folder ? "选择文件夹" : "打开";
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title, nullptr,
                                                  save     ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                  : folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                           : GTK_FILE_CHOOSER_ACTION_OPEN,
                                                  "取消(_C)", GTK_RESPONSE_CANCEL,
                                                  save     ? "保存(_S)"
                                                  : folder ? "选择(_S)"
                                                           : "打开(_O)",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_default_size(GTK_WINDOW(dialog), kWidth, kHeight);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, save && o.confirmOverwrite);

  if (!o.filename.empty()) {
    const size_t slash = o.filename.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : o.filename.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? o.filename : o.filename.substr(slash + 1);
    if (!dir.empty()) gtk_file_chooser_set_current_folder(chooser, dir.c_str());
    if (!name.empty()) {
      if (save) {
        gchar* shown = g_filename_display_name(name.c_str());
        gtk_file_chooser_set_current_name(chooser, shown);
        g_free(shown);
      } else {
        gtk_file_chooser_set_filename(chooser, o.filename.c_str());
      }
    }
  }
  if (!folder)
    for (Options::Filter& f : o.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      gtk_file_filter_add_custom(filter, GtkFileFilterFlags(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME),
                                 Matches, &f.patterns, nullptr);
      gtk_file_chooser_add_filter(chooser, filter);
    }
  Placement place;
  place.dialog = GTK_WINDOW(dialog);
  place.overOwner = AttachTo(dialog, o.attach, &place.owner);
  FitToMonitor(&place);
  GList* parts = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))));
  for (GList* part = parts; part != nullptr; part = part->next)
    if (GTK_IS_FILE_CHOOSER_WIDGET(part->data) &&
        g_signal_lookup("default-size-changed", G_OBJECT_TYPE(part->data)) != 0)
      g_signal_connect(part->data, "default-size-changed", G_CALLBACK(OnDefaultSizeChanged), &place);
  g_list_free(parts);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);

  int code = 1;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // The name's own bytes, not a UTF-8 rendering of them.
    if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
      std::fwrite(path, 1, std::strlen(path), stdout);
      std::fputc('\n', stdout);
      g_free(path);
      code = 0;
    } else {
      std::fprintf(stderr, "lumora-chooser: the choice is no local file\n");
      code = 2;
    }
  }
  gtk_widget_destroy(dialog);
  std::fflush(stdout);
  return code;
}
