/*
 * Exposes the engine's C entry points, each of which reaches the process's window manager through
 * duWindowManager::GetOrCreate, so a caller needs no setup before its first call. Skin loading
 * ends in duOpenSkin: duLoadStyle converts a UTF-8 path to UTF-16 and always asks for images,
 * while duLoadStyleW passes the caller's flag through. duCreateObject builds a control by matching
 * its type name against the built-in list, and duDrawByStyle looks up a style group by name in the
 * resource manager and draws it. The loading, creation and drawing entry points turn a null or
 * empty name into 0 or null before reaching the manager.
 */
#include "uiengine/duExports.h"

#include <atomic>
#include <new>
#include <string_view>

#include "platform/Text.h"
#include "uiengine/controls/duButton.h"
#include "uiengine/controls/duCheckBox.h"
#include "uiengine/controls/duEdit.h"
#include "uiengine/controls/duGroupPanel.h"
#include "uiengine/controls/duHwndObj.h"
#include "uiengine/controls/duIMPanelNode.h"
#include "uiengine/controls/duLayout.h"
#include "uiengine/controls/duProgress.h"
#include "uiengine/controls/duRadio.h"
#include "uiengine/controls/duSlider.h"
#include "uiengine/controls/duScroll.h"
#include "uiengine/controls/duListBoxEx.h"
#include "uiengine/controls/duMenuBar.h"
#include "uiengine/controls/duComboBox.h"
#include "uiengine/controls/duListBox.h"
#include "uiengine/controls/duSplitter.h"
#include "uiengine/controls/duStatic.h"
#include "uiengine/controls/duTabButton.h"
#include "uiengine/controls/duTabCtrl.h"
#include "uiengine/duResManager.h"
#include "uiengine/duStyleGroup.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"

namespace {

// Shared by all callers: the atomic post-increment in duGetUnionTimerId hands out 100, 101, 102
// and so on, so two threads asking at once never get the same id.
std::atomic<int> g_timerId{100};

// The built-in control types, in the order they are matched. Types whose
// control classes have not joined the engine yet are not constructed.
duPlugin* ConstructBuiltIn(std::u16string_view type) {
  if (type == u"duwindow") return new (std::nothrow) duWindow();
  if (type == u"button") return new (std::nothrow) duButton();
  if (type == u"layout") return new (std::nothrow) duLayout();
  if (type == u"checkbox") return new (std::nothrow) duCheckBox();
  if (type == u"hwndobj") return new (std::nothrow) duHwndObj();
  if (type == u"edit") return new (std::nothrow) duEdit();
  if (type == u"tabbutton") return new (std::nothrow) duTabButton();
  if (type == u"static") return new (std::nothrow) duStatic();
  if (type == u"radio") return new (std::nothrow) duRadio();
  if (type == u"grouppanel") return new (std::nothrow) duGroupPanel();
  if (type == u"impanelnode") return new (std::nothrow) duIMPanelNode();
  if (type == u"progress") return new (std::nothrow) duProgress();
  if (type == u"slider") return new (std::nothrow) duSlider();
  if (type == u"splitter") return new (std::nothrow) duSplitter();
  if (type == u"scrollbar") return new (std::nothrow) duScroll();
  if (type == u"listbox") return new (std::nothrow) duListBox();
  if (type == u"listboxex") return new (std::nothrow) duListBoxEx();
  if (type == u"combobox") return new (std::nothrow) duComboBox();
  if (type == u"menubar") return new (std::nothrow) duMenuBar();
  if (type == u"tabctrl") return new (std::nothrow) duTabCtrl();
  return nullptr;
}

}  // namespace

void* duLoadStyle(const char* path) {
  if (path == nullptr || *path == 0) return nullptr;
  duWindowManager* manager = duWindowManager::GetOrCreate();
  if (manager == nullptr) return nullptr;
  // The UTF-16 string from utf8_to_utf16 is a temporary that lives only until this statement ends.
  // The 1 asks for the skin's images to be loaded, which duLoadStyleW leaves to its caller.
  return manager->duOpenSkin(platform::utf8_to_utf16(path).c_str(), 1);
}

void duCloseStyle() {
  if (duWindowManager* manager = duWindowManager::GetOrCreate()) manager->duCloseSkin();
}

int duCreateObject(const char16_t* typeName, duPlugin** out) {
  if (typeName == nullptr || *typeName == 0) return 0;
  // Clearing *out before construction means every failing call after this point leaves it null
  // rather than stale.
  if (out != nullptr) *out = nullptr;
  duPlugin* plugin = ConstructBuiltIn(typeName);
  if (plugin == nullptr) return 0;
  // With nowhere to hand the new control, it is destroyed through its own Destroy and the call
  // reports failure, so the object is not left without an owner.
  if (out == nullptr) {
    plugin->Destroy();
    return 0;
  }
  *out = plugin;
  return 1;
}

int duDrawByStyle(const char16_t* styleName, HDC hdc, const POINT* origin, void* dibBits, const RECT* rect, int state,
                  const char16_t* text) {
  if (styleName == nullptr || *styleName == 0) return 0;
  duWindowManager* manager = duWindowManager::GetOrCreate();
  duResManager* res = manager != nullptr ? manager->duGetResManager() : nullptr;
  if (res == nullptr) return 0;
  // The lookup is by name and by the DU_RES_STYLEGROUP type, and the cast depends on the object
  // having been asked for under that type.
  auto* group = static_cast<duStyleGroup*>(res->duGetResObj(styleName, DU_RES_STYLEGROUP));
  if (group == nullptr) return 0;
  // The 1 returned below reports only that the style group was found, because Draw's own outcome
  // is not passed back.
  group->Draw(hdc, origin, dibBits, rect, state, text);
  return 1;
}

duResManager* duGetResManager() {
  duWindowManager* manager = duWindowManager::GetOrCreate();
  return manager != nullptr ? manager->duGetResManager() : nullptr;
}

int duGetUnionTimerId() { return g_timerId++; }

duWindowManager* duGetWinManager() { return duWindowManager::GetOrCreate(); }

// The path is passed on unchecked, and prefetching is a static call that needs no manager
// instance.
void duPrefetchStyleW(const char16_t* path) { duWindowManager::PrefetchConfig(path); }

void* duLoadStyleW(const char16_t* path, int loadImages) {
  if (path == nullptr || *path == 0) return nullptr;
  duWindowManager* manager = duWindowManager::GetOrCreate();
  if (manager == nullptr) return nullptr;
  // loadImages is passed as given, whereas duLoadStyle always passes 1.
  return manager->duOpenSkin(path, loadImages);
}
