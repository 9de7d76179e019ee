#pragma once
// The loaded skin and what every skinned window reads from it: the skin
// folder and its window manager, the emoticon bitmaps, the program's icon.
// Loaded once at start on the interface thread and read there only.
#include <array>
#include <cstdint>
#include <string>

#include "platform/gfx/Gdi.h"
#include "platform/msg/WinTypes.h"

class duWindowManager;
class duPlugin;

extern std::u16string g_SkinFolder;
extern duWindowManager* g_pSkinManager;
extern bool g_bTestVersion;
extern std::array<HBITMAP, 107> g_FaceBitmaps;
extern std::string g_ProductVersionUtf8;

// The skin of the program folder ("skin/default/"); null when it cannot be
// loaded.
duWindowManager* LoadSkin();
// Starts reading the skin's configuration for LoadSkin, on a thread of its
// own, while the program opens the display.
void PrefetchSkin();
// Names the folder whose "face/<n>.bmp" (n = 0..106) fill g_FaceBitmaps:
// they are read with the first GetGdiObject; missing files stay null.
void LoadFaceBitmaps(const std::u16string& folder);
// Emoticon bitmap `index` (0..106), or null.
HBITMAP GetGdiObject(int index);
// Puts a copy of `bitmap` at the caret of the rich text control, tagged with
// `tag` (the emoticon number the chat reads back). 1 when the picture went
// in; 0 for a null bitmap, a control that gives no object interface, or a
// picture the control refused (the control is then unchanged).
int InsertRichEditBitmap(HWND richEdit, HBITMAP bitmap, uint64_t tag);

// The plugin of skin window `hwnd` named `name`, or null.
duPlugin* GetSkinPlugin(HWND hwnd, const char16_t* name);
// The next sibling of `plugin` in its parent's child list, or null.
duPlugin* GetSkinPluginNextSibling(duPlugin* plugin);
// There is one module: the program itself.
HINSTANCE GetResourceInstance();
// The program's icon, drawn from "skin/default/icon.png"; null when missing.
HICON LoadProgramIcon();
