// Open, save and folder dialogs: our GTK chooser (lumora-chooser), or zenity
// where it is missing, run by the process runner on a worker thread while our
// windows keep painting; a typed path box of our own when neither is there.
// Both take zenity's arguments and answer as it does.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/Spawn.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/gui/GuiSystem.h"
#include "platform/widgets/PlainDialog.h"
#include "platform/gui/Shell.h"

namespace platform {
namespace {

std::mutex g_programLock;
std::string g_program;  // empty: the chooser found as below

bool Runnable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

// The program a test names; else LUMORA_FILE_CHOOSER; else our chooser,
// beside the program or where it was built; else zenity on PATH. zenity
// hides a name that is not UTF-8 from every filter and answers "(null)"
// when it is chosen, so it is only the last resort.
std::string DialogProgram() {
  {
    std::lock_guard lock(g_programLock);
    if (!g_program.empty()) return g_program;
  }
  if (const char* named = std::getenv("LUMORA_FILE_CHOOSER"); named && *named) return named;
  if (const std::string beside = program_dir() + "/lumora-chooser"; Runnable(beside)) return beside;
#ifdef LUMORA_CHOOSER_BUILT
  if (Runnable(LUMORA_CHOOSER_BUILT)) return LUMORA_CHOOSER_BUILT;
#endif
  return find_on_path("zenity");
}

// A dialog is never titled with the chooser's program name.
std::u16string TitleOf(const FileDialogRequest& r) {
  if (!r.title.empty()) return r.title;
  return r.kind == FileDialogKind::Folder ? u"选择文件夹" : r.kind == FileDialogKind::Save ? u"另存为" : u"打开";
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::u16string WithDefaultExtension(const std::u16string& path, const FileDialogRequest& r) {
  if (r.kind != FileDialogKind::Save || r.defaultExtension.empty()) return path;
  size_t slash = path.find_last_of(u'/');
  std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name.find(u'.') != std::u16string::npos) return path;
  return path + u"." + r.defaultExtension;
}

std::u16string StartPath(const FileDialogRequest& r) {
  std::u16string start = r.folder;
  if (!start.empty() && start.back() != u'/') start += u'/';
  if (r.kind == FileDialogKind::Save) start += r.fileName;
  return start;
}

std::vector<std::string> ZenityArguments(const std::string& program, const FileDialogRequest& r) {
  std::vector<std::string> a{program, "--file-selection"};
  if (r.kind == FileDialogKind::Save) a.push_back("--save");
  if (r.kind == FileDialogKind::Save && r.confirmOverwrite) a.push_back("--confirm-overwrite");
  if (r.kind == FileDialogKind::Folder) a.push_back("--directory");
  a.push_back("--title=" + utf16_to_utf8(TitleOf(r)));
  std::u16string start = StartPath(r);
  if (!start.empty()) a.push_back("--filename=" + utf16_to_path(start));
  if (r.kind != FileDialogKind::Folder)
    for (const FileFilter& f : r.filters) {
      // zenity splits a filter at "|": the name must not hold one
      std::string name = utf16_to_utf8(f.name);
      for (char& c : name)
        if (c == '|') c = '/';
      std::string line = name + " |";
      for (const std::u16string& p : f.patterns) line += " " + utf16_to_utf8(p);
      a.push_back("--file-filter=" + line);
    }
  if (unsigned long xid = DisplayWindowId(r.owner)) a.push_back("--attach=" + std::to_string(xid));
  return a;
}

// The typed path box.
class PathBox final : public PlainDialog {
 public:
  explicit PathBox(const FileDialogRequest& r) : request_(r), text_(StartPath(r)) {
    SetButtons({{u"确定", IDOK}, {u"取消", IDCANCEL}});
  }
  const std::u16string& Text() const { return text_; }

 protected:
  void PaintBody(HDC dc, const RECT& body) override {
    RECT label{body.left, body.top, body.right, body.top + 20};
    const char16_t* prompt = request_.kind == FileDialogKind::Folder ? u"请输入文件夹的路径：" : u"请输入文件的路径：";
    DrawTextW(dc, prompt, -1, &label, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    RECT field{body.left, body.top + 24, body.right, body.top + 24 + 28};
    HBRUSH frame = CreateSolidBrush(kAccent);
    FrameRect(dc, &field, frame);
    DeleteObject(frame);
    RECT inner{field.left + 6, field.top, field.right - 6, field.bottom};
    // the end of a long path is what the user is typing: keep it in view
    std::u16string shown = text_ + u"|";
    DrawTextW(dc, shown.c_str(), -1, &inner, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_PATH_ELLIPSIS);
    if (!problem_.empty()) {
      SetTextColor(dc, RGB(200, 40, 40));
      RECT note{body.left, field.bottom + 6, body.right, field.bottom + 26};
      DrawTextW(dc, problem_.c_str(), -1, &note, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    }
  }

  bool OnChar(char32_t ch) override {
    if (ch == 8) {
      if (!text_.empty()) text_.pop_back();
      if (!text_.empty() && (text_.back() & 0xFC00) == 0xD800) text_.pop_back();
    } else if (ch >= 0x20 && ch != 0x7F) {
      text_ += wide_to_utf16(std::wstring(1, static_cast<wchar_t>(ch)));
    } else {
      return false;
    }
    problem_.clear();
    Redraw();
    return true;
  }

  bool OnKey(UINT vk) override {
    if (vk != VK_RETURN) return false;
    Accept();
    return true;
  }

 private:
  void Accept() {
    const std::string path = utf16_to_path(WithDefaultExtension(text_, request_));
    if (path.empty() || path[0] != '/')
      problem_ = u"请输入以 / 开头的完整路径";
    else if (request_.kind == FileDialogKind::Folder && !IsDirectory(path))
      problem_ = u"文件夹不存在";
    else if (request_.kind == FileDialogKind::Open && !IsFile(path))
      problem_ = u"文件不存在";
    else if (request_.kind == FileDialogKind::Save && !IsDirectory(ParentOf(path)))
      problem_ = u"文件夹不存在";
    else if (request_.kind == FileDialogKind::Save && request_.confirmOverwrite && IsFile(path)) {
      // asked over the box, which ends once the answer is yes
      confirm_ = OpenFallbackMessageBox(Handle(), u"文件已存在，要替换它吗？", u"另存为", MB_YESNO, [this](int button) {
        if (button == IDYES) End(IDOK);
      });
      if (!confirm_) End(IDOK);  // nobody to ask: as the box's first answer
      return;
    }
    if (!problem_.empty()) {
      Redraw();
      return;
    }
    End(IDOK);
  }

  FileDialogRequest request_;
  std::u16string text_;
  std::u16string problem_;
  std::unique_ptr<PlainDialog> confirm_;  // the question whether to replace a file
};

}  // namespace

void SetFileDialogProgram(const std::string& path) {
  std::lock_guard lock(g_programLock);
  g_program = path;
}

namespace {

class PathBoxRun final : public OpenDialogRun {
 public:
  explicit PathBoxRun(const FileDialogRequest& request) : box(request) {}
  PathBox box;
};

}  // namespace

std::unique_ptr<OpenDialogRun> OpenPathBoxRun(const FileDialogRequest& request,
                                              std::function<void(FileDialogAnswer)> answered) {
  auto run = std::make_unique<PathBoxRun>(request);
  PathBox* box = &run->box;
  const bool shown = GuiSystem::Get() &&
                     run->box.Open(request.owner, 420, 190, TitleOf(request), [box, request, answered](INT_PTR result) {
                       FileDialogAnswer answer;
                       if (result == IDOK) {
                         answer.chosen = true;
                         answer.path = WithDefaultExtension(box->Text(), request);
                       }
                       if (answered) answered(answer);
                     });
  if (shown) return run;
  FileDialogAnswer failed;
  failed.error = "no window system";
  if (answered) answered(failed);
  return nullptr;
}

namespace {

// The chooser's run for `request`; false when none is installed (the
// typed-path box stands in).
bool ChooserOptions(const FileDialogRequest& request, ProcessOptions* o) {
  const std::string program = DialogProgram();
  if (program.empty()) {
    log_line(LogLevel::Warning,
             "no file chooser (lumora-chooser, zenity) is installed: file dialogs ask for a typed path");
    return false;
  }
  o->argv = ZenityArguments(program, request);
  o->environment = inherit_environment({"PATH", "HOME", "USER", "LOGNAME", "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY",
                                        "XDG_RUNTIME_DIR", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                        "XDG_CONFIG_DIRS", "DBUS_SESSION_BUS_ADDRESS", "LANG", "LANGUAGE", "LC_ALL",
                                        "LC_MESSAGES", "LC_CTYPE", "GTK_THEME"});
  // A name that is not UTF-8 is shown read as GB18030 (names from archives
  // packed on Chinese Windows), not as "(invalid encoding)".
  o->environment.push_back("G_FILENAME_ENCODING=UTF-8,GB18030");
  o->outputCap = 64 * 1024;
  return true;
}

// What the chooser's run chose; `startFailed` when it did not start (the
// typed-path box stands in).
FileDialogAnswer AnswerOf(const FileDialogRequest& request, const ProcessResult& r, bool* startFailed) {
  FileDialogAnswer answer;
  *startFailed = false;
  if (r.outcome == ProcessOutcome::StartFailed) {
    log_line(LogLevel::Warning, "file dialog " + DialogProgram() + " " + describe(r) + ": asking for a typed path");
    *startFailed = true;
    return answer;
  }
  // cancelled by the user, or by the program quitting meanwhile
  if ((r.outcome == ProcessOutcome::Exited && r.exitCode == 1) || r.outcome == ProcessOutcome::Cancelled) return answer;
  // zenity ends the path with one line end; a name may hold line ends of
  // its own, and then only the file itself tells where the path ends.
  std::string out = r.out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  const bool oneLine = out.find_first_of("\r\n") == std::string::npos;
  const bool named = oneLine || (request.kind == FileDialogKind::Open && IsFile(out)) ||
                     (request.kind == FileDialogKind::Folder && IsDirectory(out)) ||
                     (request.kind == FileDialogKind::Save && IsDirectory(ParentOf(out)));
  if (!r.ok() || out.empty() || !named || out[0] != '/') {
    std::string err = r.ok() ? "not one full path: \"" + out.substr(0, 200) + "\"" : r.err.substr(0, r.err.find('\n'));
    answer.error = "file dialog: " + describe(r) + (err.empty() ? "" : ": " + err);
    log_line(LogLevel::Warning, answer.error);
    return answer;
  }
  answer.chosen = true;
  // The name's own bytes, also where they are no UTF-8 (a name in GBK from
  // an unpacked archive): the path opens the file it names.
  answer.path = WithDefaultExtension(path_to_utf16(out), request);
  return answer;
}

constexpr UINT kChooserDoneMessage = WM_USER + 0x7F1;
constexpr UINT_PTR kOwnerWatchTimer = 1;
constexpr UINT kOwnerWatchMs = 200;
constexpr char16_t kChooserClass[] = u"LumoraChooserRun";

// One chooser under way without a loop of its own: its program runs on a
// worker, whose end comes to a message-only window of the interface thread;
// the owner is held meanwhile, and watched: gone, the chooser is ended.
class ChooserRun final : public OpenDialogRun {
 public:
  ChooserRun(const FileDialogRequest& request, std::function<void(FileDialogAnswer)> answered)
      : request_(request), answered_(std::move(answered)) {}
  ~ChooserRun() override {
    answered_ = nullptr;
    cancel_ = true;
    if (worker_.joinable()) worker_.join();
    hold_.Release();
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
  }
  bool Start(ProcessOptions options) {
    WNDCLASSEXW wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = kChooserClass;
    RegisterClassOnce(wc);
    window_ = CreateWindowExW(0, kChooserClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!window_) return false;
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    owner_ = request_.owner ? GetAncestor(request_.owner, GA_ROOT) : nullptr;
    if (owner_ && IsWindow(owner_)) {
      hold_ = WindowHold(owner_, nullptr);
      SetTimer(window_, kOwnerWatchTimer, kOwnerWatchMs, nullptr);
    }
    options.cancel = &cancel_;
    const HWND done = window_;
    worker_ = std::thread([this, done, options = std::move(options)] {
      set_current_thread_name("file-dialog");
      result_ = run_process(options);
      PostMessageW(done, kChooserDoneMessage, 0, 0);
    });
    return true;
  }

 private:
  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<ChooserRun*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_TIMER && wParam == kOwnerWatchTimer) {
      if (self->owner_ && !IsWindow(self->owner_) && !self->cancel_) {
        log_line(LogLevel::Info, "file dialog: the window it was opened over is gone; cancelled");
        self->cancel_ = true;
      }
      return 0;
    }
    if (message == kChooserDoneMessage) {
      self->Done();
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  void Done() {
    if (worker_.joinable()) worker_.join();
    KillTimer(window_, kOwnerWatchTimer);
    bool startFailed = false;
    FileDialogAnswer answer = AnswerOf(request_, result_, &startFailed);
    if (startFailed && !cancel_) {
      // the typed-path box in its stead, over the same owner
      box_ = OpenPathBoxRun(request_, std::move(answered_));
      hold_.Release();
      return;
    }
    hold_.Release();
    if (auto answered = std::exchange(answered_, nullptr)) answered(std::move(answer));
  }

  FileDialogRequest request_;
  std::function<void(FileDialogAnswer)> answered_;
  HWND window_ = nullptr;
  HWND owner_ = nullptr;
  WindowHold hold_;
  std::atomic<bool> cancel_{false};
  std::thread worker_;
  ProcessResult result_;  // the worker's, read once it has been joined
  std::unique_ptr<OpenDialogRun> box_;
};

}  // namespace

std::unique_ptr<OpenDialogRun> OpenFileDialog(const FileDialogRequest& request,
                                              std::function<void(FileDialogAnswer)> answered) {
  ProcessOptions o;
  if (!ChooserOptions(request, &o)) return OpenPathBoxRun(request, std::move(answered));
  auto run = std::make_unique<ChooserRun>(request, answered);
  if (run->Start(std::move(o))) return run;
  FileDialogAnswer failed;
  failed.error = "file dialog: no window to wait on";
  log_line(LogLevel::Warning, failed.error);
  if (answered) answered(failed);
  return nullptr;
}

}  // namespace platform
