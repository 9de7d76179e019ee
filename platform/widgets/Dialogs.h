#pragma once
// The common dialogs (open file, save file, choose folder, choose colour) and
// the plain message box, each shown without a loop of its own: its answer
// comes later, from the loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/Window.h"

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

namespace platform {

struct FileFilter {
  std::u16string name;
  std::vector<std::u16string> patterns;  // "*.jpg"
};

enum class FileDialogKind { Open, Save, Folder };

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::Open;
  HWND owner = nullptr;
  std::u16string title;
  std::u16string folder;    // where it starts
  std::u16string fileName;  // proposed name (save)
  std::vector<FileFilter> filters;
  std::u16string defaultExtension;  // "jpg": added to a chosen name without one
  bool confirmOverwrite = false;
};

struct FileDialogAnswer {
  bool chosen = false;  // false: cancelled, or the dialog failed (error says why)
  std::u16string path;
  std::string error;
};

// The program run for file dialogs, which takes zenity's arguments (default:
// LUMORA_FILE_CHOOSER, else lumora-chooser, else zenity on PATH); tests point
// it at a stand-in that answers in the chooser's stead. Empty: the default.
void SetFileDialogProgram(const std::string& path);

// A dialog under way without a loop of its own (the file chooser, the path
// box, the colour dialog): it shows and returns at once, and its answer
// comes later, from the loop, once. It goes with this object, answering
// nothing (a chooser's program is ended). A chooser whose owner goes (the
// classroom it was opened in left) ends as cancelled: what it would choose
// has nowhere to go.
class OpenDialogRun {
 public:
  virtual ~OpenDialogRun() = default;
};
// The file chooser: our GTK chooser lumora-chooser, else zenity, run by the
// process runner on a worker while our windows keep painting; when neither
// is there, the typed-path box. A chooser that cannot run at all answers at
// once, with its error; null then.
std::unique_ptr<OpenDialogRun> OpenFileDialog(const FileDialogRequest& request,
                                              std::function<void(FileDialogAnswer)> answered);
// The typed-path box alone (what the chooser falls back to).
std::unique_ptr<OpenDialogRun> OpenPathBoxRun(const FileDialogRequest& request,
                                              std::function<void(FileDialogAnswer)> answered);
// The colour dialog (48 basic colours, 16 custom ones, a red/green/blue
// mixer): `answered` gets whether a colour was chosen and which; the custom
// colours the user made are written back to `custom` (16 of them, the
// caller's, which must outlive the dialog) even when it is cancelled. Null,
// with nothing answered, where no display can show it.
std::unique_ptr<OpenDialogRun> OpenColorDialog(HWND owner, COLORREF initial, COLORREF* custom,
                                               std::function<void(bool chosen, COLORREF color)> answered);

// Called once with each plain or common dialog of ours after it is shown, on
// its thread: tests answer the dialog from here with injected input.
using DialogHook = std::function<void(HWND dialog)>;
void SetDialogHook(DialogHook hook);

// The button a box of `type` answers with when nobody can answer it.
int FallbackDefaultButton(UINT type);
// The plain message box, for what is said before the skin is loaded and
// where the skin has no box: the text goes to stderr (and the platform log)
// always, and the box shows it over `owner`, which takes no input while it
// is up, when a display is there; `answered` gets the button chosen (IDOK,
// IDCANCEL, IDYES, IDNO by the MessageBoxW type bits), once, as it hides (-2
// when its owner went first). The box goes with the object returned. Null,
// and `answered` not called, when no display can show it.
class PlainDialog;
std::unique_ptr<PlainDialog> OpenFallbackMessageBox(HWND owner, const std::u16string& text,
                                                    const std::u16string& caption, UINT type,
                                                    std::function<void(int)> answered);

}  // namespace platform
