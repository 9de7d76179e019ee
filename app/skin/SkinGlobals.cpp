/*
 * Holds the skin state that the interface code shares, and the calls that fill and read it.
 * LoadSkin sets g_SkinFolder, which LoadProgramIcon later reads. LoadFaceBitmaps only records a
 * folder. The first in-range GetGdiObject after it reads all 107 face bitmaps into g_FaceBitmaps.
 * Plugin lookups go through g_pSkinManager and yield null while it is unset.
 */
#include "app/skin/SkinGlobals.h"

#include <filesystem>

#include "platform/Text.h"
#include "platform/appdata.h"
#include "platform/gui/Window.h"
#include "platform/widgets/RichEdit.h"
#include "uiengine/duExports.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"

std::u16string g_SkinFolder;
duWindowManager* g_pSkinManager = nullptr;
bool g_bTestVersion = false;
std::array<HBITMAP, 107> g_FaceBitmaps{};
std::string g_ProductVersionUtf8;

namespace {
// This is built fresh on each call, so PrefetchSkin can use it before LoadSkin has set
// g_SkinFolder.
std::u16string SkinFolder() { return platform::utf8_to_utf16(platform::resource_dir()) + u"skin/default/"; }
}  // namespace

duWindowManager* LoadSkin() {
  g_SkinFolder = SkinFolder();
  return static_cast<duWindowManager*>(duLoadStyleW(g_SkinFolder.c_str(), 0));
}

// The main window is made (hidden) and the login window shown first: their
// pictures are decoded while the display opens and the fonts are found.
void PrefetchSkin() { duWindowManager::PrefetchConfig(SkinFolder().c_str(), {u"DlgUserLogin", u"DlgMain"}); }

namespace {
// The folder whose pictures are still to be read: they are wanted only once
// a chat shows one, long after the start.
std::u16string g_faceFolderToRead;
}  // namespace

void LoadFaceBitmaps(const std::u16string& folder) { g_faceFolderToRead = folder; }

// An out-of-range index returns null without starting the pending load.
HBITMAP GetGdiObject(int index) {
  if (index < 0 || index >= static_cast<int>(g_FaceBitmaps.size())) return nullptr;
  if (!g_faceFolderToRead.empty()) {
    const std::string base = platform::utf16_to_utf8(g_faceFolderToRead);
    const std::u16string folder = std::move(g_faceFolderToRead);
    // The moved-from string is cleared, so a folder is read only once per LoadFaceBitmaps call; a
    // new folder reloads every slot.
    g_faceFolderToRead.clear();
    std::error_code ec;
    // The error_code overload does not throw, and a missing folder leaves the earlier bitmaps in
    // place.
    if (std::filesystem::is_directory(base, ec))
      for (int n = 0; n < static_cast<int>(g_FaceBitmaps.size()); ++n) {
        // For example, n = 3 gives folder + "face/3.bmp", so the folder needs its trailing
        // separator.
        const std::u16string file = folder + u"face/" + platform::utf8_to_utf16(std::to_string(n)) + u".bmp";
        // A file that fails to load stores null in its slot.
        g_FaceBitmaps[static_cast<size_t>(n)] = static_cast<HBITMAP>(
            LoadImageW(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
      }
  }
  return g_FaceBitmaps[static_cast<size_t>(index)];
}

int InsertRichEditBitmap(HWND richEdit, HBITMAP bitmap, uint64_t tag) {
  if (!bitmap || !richEdit || !IsWindow(richEdit)) return 0;
  platform::RichObjects* objects = nullptr;
  // A zero reply and a null interface both count as a control with no object interface.
  if (!SendMessageW(richEdit, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(&objects)) || !objects) return 0;
  return objects->InsertObject(bitmap, tag) ? 1 : 0;
}

duPlugin* GetSkinPlugin(HWND hwnd, const char16_t* name) {
  if (!g_pSkinManager || !name) return nullptr;
  // This is null for a window the manager does not know.
  duWindow* w = g_pSkinManager->duGetWindow(hwnd);
  return w ? w->GetPluginByName(name) : nullptr;
}

duPlugin* GetSkinPluginNextSibling(duPlugin* plugin) { return plugin ? plugin->GetNextSibling() : nullptr; }

HINSTANCE GetResourceInstance() { return nullptr; }

HICON LoadProgramIcon() {
  // Before LoadSkin, g_SkinFolder is empty and this path is just "icon.ico".
  const std::u16string path = g_SkinFolder + u"icon.ico";
  return static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
}
