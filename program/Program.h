#pragma once
// The program's process-wide state and its start-up loaders: the skin, the
// emoticon bitmaps, and the helpers every skinned window shares.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gui/Clipboard.h"
#include "platform/gfx/Gdi.h"
#include "platform/msg/WinTypes.h"

class duWindowManager;
class duPlugin;
class CDlgWait;
class CSharedMemory;

extern std::u16string g_SkinFolder;
extern duWindowManager* g_pSkinManager;
extern bool g_bTestVersion;
extern std::array<HBITMAP, 107> g_FaceBitmaps;
extern std::string g_MachineIdUtf8;
extern std::string g_ProductVersionUtf8;
extern std::u16string g_FaceFolder;
extern CDlgWait g_DlgWait;
// The main window while it exists (the login dialog sends it the title).
extern HWND g_hMainWnd;
// The hand-over channel while this process is the instance (null with
// "-testversion" or when the check failed).
extern std::unique_ptr<CSharedMemory> g_InstanceChannel;

// Window messages of the shell (the numbers mean other things elsewhere).
inline constexpr UINT WM_WAIT_PROGRESS = 2025;
inline constexpr UINT WM_WAIT_NEED_PASSWORD = 2026;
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

// The skin of the program folder ("skin/default/"); null when it cannot be
// loaded.
duWindowManager* LoadSkin();
// Loads "face/<n>.bmp" of `folder` for n = 0..106; missing files stay null.
void LoadFaceBitmaps(const std::u16string& folder);
// Emoticon bitmap `index` (0..106), or null.
HBITMAP GetGdiObject(int index);

// The plugin of skin window `hwnd` named `name`, or null.
duPlugin* GetSkinPlugin(HWND hwnd, const char16_t* name);
// The next sibling of `plugin` in its parent's child list, or null.
duPlugin* GetSkinPluginNextSibling(duPlugin* plugin);
// Shows `text` in `tooltip` for the whole of `owner` (empty text hides it).
void ShowToolTip(HWND tooltip, HWND owner, const std::u16string& text);
// The skin's hover and leave events: the tip of the control under the
// pointer, or none. True when the event was one of the two. A press hides
// the tip and is left to the caller (false).
bool SkinToolTipEvent(HWND tooltip, HWND owner, WPARAM wParam, LPARAM lParam);
// A packed device-independent bitmap of `bitmap` in movable memory: the
// 40-byte header (width, height, one plane, `bitsPerPixel`, no compression,
// the image size, no palette) and the rows bottom-up, each padded to four
// bytes, pixels blue, green, red (and a zero byte at 32 bits). 24 and 32
// bits are made; other depths, an unreadable bitmap or no memory give null.
// The caller frees the block (GlobalFree).
HGLOBAL CreateDibFromBitmap(int bitsPerPixel, HBITMAP bitmap);
// There is one module: the program itself.
HINSTANCE GetResourceInstance();
// The program's icon, drawn from "skin/default/icon.png"; null when missing.
HICON LoadProgramIcon();

// The server's clock at the last greeting (seconds) and our tick count then;
// the classroom's greeting sets them again.
extern int64_t g_LoginServerTime;
extern uint32_t g_LoginServerTick;
// The server's time now, in seconds, from that base.
int64_t CurrentServerTime();

// The whole program: start steps, the run and the teardown. Returns the exit
// code.
int LumoraMain(int argc, char** argv);

// Log lines of the shell: to the program's log and to stderr, so a user
// starting the program from a terminal sees why something stopped.
#include "app/Logging.h"
#include <iostream>
#include <sstream>
// The line goes to stderr in one write: other processes writing to the same
// stream (the web helper's libraries) cannot cut it in two.
#define LUMORA_LOG(level, tag, expr)                 \
  do {                                               \
    LOG4CPLUS_##level(g_Logger, expr);               \
    std::ostringstream lumoraLogLine;                \
    lumoraLogLine << "lumora: " tag << expr << '\n'; \
    std::cerr << lumoraLogLine.str() << std::flush;  \
  } while (0)
#define LOG_INFO(expr) LUMORA_LOG(INFO, "", expr)
#define LOG_WARN(expr) LUMORA_LOG(WARN, "warning: ", expr)
