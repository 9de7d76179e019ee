#pragma once
// The program's own process-wide state, the shell's window messages and exit
// codes, and its start. What every skinned window shares is in app/skin/.
#include <memory>
#include <string>

#include "platform/gui/Clipboard.h"
#include "platform/gfx/Gdi.h"
#include "module/SocketLayerNetWork/NetworkMessages.h"
#include "platform/msg/WinTypes.h"

class CSharedMemory;
class IDocumentWait;

extern std::string g_MachineIdUtf8;
extern std::u16string g_FaceFolder;
// A wait for one document's conversion, a wait window of its own: each
// conversion the classroom runs has its own, which no other wait takes over.
std::unique_ptr<IDocumentWait> MakeDocumentWait();
// The main window while it exists (the login dialog sends it the title).
extern HWND g_hMainWnd;
// The hand-over channel while this process is the instance (null with
// "-testversion" or when the check failed).
extern std::unique_ptr<CSharedMemory> g_InstanceChannel;

// The window a box the program shows now is to belong to, so that it comes
// up over what the user works in: the classroom window while a class is
// shown, else the main window, or the modal box that holds that window.
// Null without a main window.
HWND BoxOwnerNow();

// Window messages of the shell (the numbers mean other things elsewhere).
inline constexpr UINT WM_WAIT_PROGRESS = 2025;
inline constexpr UINT WM_QUIT_REQUEST = 2025;
inline constexpr UINT WM_TRAY_NOTIFY = 1025;
inline constexpr UINT WM_MAIN_NOP = 10024;
inline constexpr UINT WM_MAIN_SET_TITLE = 11024;
inline constexpr UINT WM_LOGIN_FACE_DONE = 2094;
inline constexpr UINT WM_LOGIN_WEB_TICKET = 2095;
inline constexpr UINT WM_LOGIN_KEY = 2096;
inline constexpr UINT kLoginTimerId = 2097;

// Exit codes of the main window's two ways out.
inline constexpr int kExitClosed = 18;
inline constexpr int kExitQuitRequest = 129;

// A packed device-independent bitmap of `bitmap` in movable memory: the
// 40-byte header (width, height, one plane, `bitsPerPixel`, no compression,
// the image size, no palette) and the rows bottom-up, each padded to four
// bytes, pixels blue, green, red (and a zero byte at 32 bits). 24 and 32
// bits are made; other depths, an unreadable bitmap or no memory give null.
// The caller frees the block (GlobalFree).
HGLOBAL CreateDibFromBitmap(int bitsPerPixel, HBITMAP bitmap);

// The shell's dialogs the classroom opens (the documents' waits, the line
// choice), registered with it.
void RegisterShellDialogs();

// The whole program: start steps, the run and the teardown. Returns the exit
// code.
int LumoraMain(int argc, char** argv);
