#pragma once
// The common dialogs (open file, save file, choose folder, choose colour) and
// the plain message box for errors before the skin is loaded.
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

// The colour dialog's record. lpCustColors points at the program's 16
// custom colours, which the dialog reads and (on OK) writes back.
constexpr DWORD CC_RGBINIT = 0x1;
constexpr DWORD CC_FULLOPEN = 0x2;
struct CHOOSECOLORW {
  DWORD lStructSize = sizeof(CHOOSECOLORW);
  HWND hwndOwner = nullptr;
  COLORREF rgbResult = 0;
  COLORREF* lpCustColors = nullptr;
  DWORD Flags = 0;
};
// TRUE with rgbResult set when the user chose OK, FALSE when cancelled.
BOOL ChooseColorW(CHOOSECOLORW* choose);

// The file dialog's record; paths are UTF-16 with "/" separators. The
// filter is pairs of display text and ";"-separated patterns, each ended by
// a NUL, the list ended by a second NUL.
constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
constexpr DWORD OFN_HIDEREADONLY = 0x4;
constexpr DWORD OFN_NOCHANGEDIR = 0x8;
constexpr DWORD OFN_PATHMUSTEXIST = 0x800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;
struct OPENFILENAMEW {
  DWORD lStructSize = sizeof(OPENFILENAMEW);
  HWND hwndOwner = nullptr;
  LPCWSTR lpstrFilter = nullptr;
  DWORD nFilterIndex = 0;
  LPWSTR lpstrFile = nullptr;  // in: proposed name; out: the chosen path
  DWORD nMaxFile = 0;
  LPCWSTR lpstrInitialDir = nullptr;
  LPCWSTR lpstrTitle = nullptr;
  DWORD Flags = 0;
  LPCWSTR lpstrDefExt = nullptr;
};
BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);
// Why the calling thread's last file dialog returned FALSE: 0 when the user
// cancelled, FNERR_BUFFERTOOSMALL when the chosen path does not fit
// nMaxFile (the buffer is left as it was), CDERR_DIALOGFAILURE when the
// dialog itself failed (its reason is logged).
constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
DWORD CommDlgExtendedError();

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

// Runs the file chooser (by the process runner) while our windows keep
// painting: our GTK chooser lumora-chooser, else zenity; when neither is
// there, a small box of our own where the path is typed.
FileDialogAnswer ShowFileDialog(const FileDialogRequest& request);
// The program run for file dialogs, which takes zenity's arguments (default:
// LUMORA_FILE_CHOOSER, else lumora-chooser, else zenity on PATH); tests point
// it at a stand-in that answers in the chooser's stead. Empty: the default.
void SetFileDialogProgram(const std::string& path);

// The typed-path box alone (what ShowFileDialog falls back to).
FileDialogAnswer ShowPathBox(const FileDialogRequest& request);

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
// ShowFileDialog so. A chooser that cannot run at all answers at once, with
// its error; null then.
std::unique_ptr<OpenDialogRun> OpenFileDialog(const FileDialogRequest& request,
                                              std::function<void(FileDialogAnswer)> answered);
std::unique_ptr<OpenDialogRun> OpenPathBoxRun(const FileDialogRequest& request,
                                              std::function<void(FileDialogAnswer)> answered);
// ChooseColorW so: `answered` gets whether a colour was chosen and which;
// the custom colours the user made are written back to `custom` (16 of them,
// the caller's, which must outlive the dialog) even when it is cancelled.
// Null, with nothing answered, where no display can show it.
std::unique_ptr<OpenDialogRun> OpenColorDialog(HWND owner, COLORREF initial, COLORREF* custom,
                                               std::function<void(bool chosen, COLORREF color)> answered);

// Called once with each plain or common dialog of ours after it is shown, on
// its thread: tests answer the dialog from here with injected input.
using DialogHook = std::function<void(HWND dialog)>;
void SetDialogHook(DialogHook hook);

// The message box for errors before the skin is loaded: the text goes to
// stderr (and the platform log) always, and a plain box shows it when a
// display is there. Returns the button chosen (IDOK, IDCANCEL, IDYES, IDNO)
// by the MessageBoxW type bits; with no display, the default button.
int FallbackMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type);
// The button a box of `type` answers with when nobody can answer it.
int FallbackDefaultButton(UINT type);
// The plain box without a loop of its own: shown over `owner`, which takes no
// input while it is up; `answered` gets the button, once, as it hides (-2
// when its owner went first). The box goes with the object returned. Null,
// and `answered` not called, when no display can show it (the text is on
// stderr and in the log all the same).
class PlainDialog;
std::unique_ptr<PlainDialog> OpenFallbackMessageBox(HWND owner, const std::u16string& text,
                                                    const std::u16string& caption, UINT type,
                                                    std::function<void(int)> answered);

}  // namespace platform
