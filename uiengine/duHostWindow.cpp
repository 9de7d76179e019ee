// Redrawing plugins on their host window, and the host window's visibility
// position and cursors.
#include <deque>
#include <string_view>

#include "platform/gui/Window.h"
#include "uiengine/duGdi.h"
#include "uiengine/duItemBase.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duRedraw.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowHost.h"
#include "uiengine/duWindowManager.h"

namespace {

// Paints the plugin's rectangle afresh: first what lies beneath it (the
// window's background, its parents, the plugins below it), then the plugin
// and whatever lies above it, as a paint of the whole window would show it.
// A control without an opaque background of its own thus never shows the
// bitmap's zeroed black.
void PaintSinglePlugin(duWindow* window, duPlugin* plugin, HDC windowDc) {
  RECT r, client;
  plugin->GetRect(&r);
  GetClientRect(window->hwnd(), &client);
  if (!IntersectRect(&r, &r, &client)) return;
  window->PaintPart(windowDc, r);
}

}  // namespace

void RedrawPlugin(duPlugin* plugin, BOOL wholeWindow) {
  if (plugin == nullptr || plugin->visible() == 0) return;
  HWND host = plugin->hwnd();
  if (!IsOnHostThread(host)) {
    // Another thread never draws: the host repaints on its own thread.
    InvalidateRect(host, nullptr, TRUE);
    return;
  }
  duWindowManager* manager = duWindowManager::Instance();
  if (duWindow* window = manager != nullptr ? manager->duGetWindow(host) : nullptr;
      window && window->RedrawsDeferred()) {
    // Set up before its first paint: that paint draws the change, so it
    // is not drawn now as well.
    RECT r;
    plugin->GetRect(&r);
    InvalidateRect(host, wholeWindow != 0 ? nullptr : &r, TRUE);
    return;
  }
  HDC dc = GetDC(host);
  if (dc == nullptr) return;
  if (wholeWindow != 0) {
    duWindow* window = manager != nullptr ? manager->duGetWindow(host) : nullptr;
    if (window != nullptr) window->PaintFrame(dc);
  } else if (plugin->GetItemBase() != nullptr && manager != nullptr) {
    manager->duGlobalLock();
    if (duWindow* window = manager->duGetWindow(host)) PaintSinglePlugin(window, plugin, dc);
    manager->duReleaseLock();
  }
  ReleaseDC(host, dc);
}

void ShowHostedWindows(duPlugin* root, BOOL visible) {
  std::deque<duPlugin*> queue;
  if (root != nullptr) queue.push_back(root);
  while (!queue.empty()) {
    duPlugin* p = queue.front();
    queue.pop_front();
    for (duPlugin* c = p->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) queue.push_back(c);
    std::u16string_view type = p->GetType() != nullptr ? p->GetType() : u"";
    if (type != u"hwndobj" && type != u"edit") continue;
    auto* source = dynamic_cast<duHostedWindowSource*>(p);
    HWND child = source != nullptr ? source->GetHostedWindow() : nullptr;
    if (child == nullptr) continue;
    const bool own = p->GetItemBase() != nullptr && p->GetItemBase()->OwnVisible() != 0;
    if (visible != 0 && own) {
      if (!IsWindowVisible(child)) ShowWindow(child, SW_SHOW);
    } else if (IsWindowVisible(child)) {
      ShowWindow(child, SW_HIDE);
    }
  }
}

BOOL HostShowWindow(HWND hwnd, int command) {
  if (command == SW_SHOWMINIMIZED || command == SW_MINIMIZE) {
    PostMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    return 1;
  }
  return ShowWindow(hwnd, command);
}

BOOL HostSetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  return SetWindowPos(hwnd, insertAfter, x, y, cx, cy, flags);
}

void HostInvalidate(HWND hwnd) { InvalidateRect(hwnd, nullptr, TRUE); }

HCURSOR HostLoadCursorFile(const char16_t* path) {
  return static_cast<HCURSOR>(LoadImageW(nullptr, path, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_LOADFROMFILE));
}

void HostDestroyCursor(HCURSOR cursor) { DestroyCursor(cursor); }
