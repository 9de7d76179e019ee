/*
 * Looks up skin resources by name through the window manager's resource manager and uses them to
 * draw and size controls. Drawing calls take a DC, DIB bits and an origin rectangle whose top-left
 * is passed on as the drawing offset, and LocalRect turns a plugin's rectangle into those drawing
 * coordinates. ResizeControlByText measures text with the plugin's own style group and writes the
 * width back to the plugin.
 */
#include "uiengine/controls/duControlDraw.h"

#include "uiengine/duImage.h"
#include "uiengine/duResManager.h"
#include "uiengine/duStyleGroup.h"
#include "uiengine/duWindowManager.h"

duStyleGroup* StyleGroupByName(const char16_t* name) {
  // An empty name returns null without touching the resource manager, and so does a missing window
  // manager or resource manager.
  if (name == nullptr || *name == 0) return nullptr;
  duWindowManager* manager = duWindowManager::Instance();
  duResManager* res = manager != nullptr ? manager->duGetResManager() : nullptr;
  return res != nullptr ? static_cast<duStyleGroup*>(res->duGetResObj(name, DU_RES_STYLEGROUP)) : nullptr;
}

RECT LocalRect(duPlugin* plugin, const RECT* origin) {
  RECT r{};
  plugin->GetRect(&r);
  // Example: plugin rect (50,20,150,40) with origin (40,10) gives (10,10,110,30); a null origin
  // leaves the rect as the plugin reports it.
  if (origin != nullptr) OffsetRect(&r, -origin->left, -origin->top);
  return r;
}

bool DrawGroup(const char16_t* groupName, HDC hdc, const RECT* origin, void* dibBits, const RECT& local, int state,
               const char16_t* text) {
  duStyleGroup* group = StyleGroupByName(groupName);
  // A null origin counts as nothing to draw with, like a missing group.
  if (group == nullptr || origin == nullptr) return false;
  POINT o{origin->left, origin->top};
  group->Draw(hdc, &o, dibBits, &local, state, text);
  return true;
}

void DrawIcon(const char16_t* iconName, const duIconPlacement& place, bool gray, HDC hdc, const RECT* origin,
              void* dibBits, const RECT& local) {
  if (iconName == nullptr || *iconName == 0 || origin == nullptr) return;
  duWindowManager* manager = duWindowManager::Instance();
  duResManager* res = manager != nullptr ? manager->duGetResManager() : nullptr;
  auto* image = res != nullptr ? static_cast<duImage*>(res->duGetResObj(iconName, DU_RES_IMAGE)) : nullptr;
  if (image == nullptr) return;
  const int w = local.right - local.left, h = local.bottom - local.top;
  // An offset of -1 centres: width 100 and iconwidth 16 give x = 42; an icon wider than the area
  // gets a negative offset and overhangs the left edge.
  const int x = place.iconx == -1 ? (w - place.iconwidth) / 2 : place.iconx;
  const int y = place.icony == -1 ? (h - place.iconheight) / 2 : place.icony;
  RECT dst{local.left + x, local.top + y, local.left + x + place.iconwidth, local.top + y + place.iconheight};
  // The whole image is stretched into dst.
  RECT src{0, 0, image->GetWidth(), image->GetHeight()};
  POINT o{origin->left, origin->top};
  if (gray) {
    // The grey copy is a separate image destroyed after this one draw; if it cannot be made,
    // nothing is drawn, not even the coloured icon.
    duImage* copy = image->CreateGrayImage();
    if (copy == nullptr) return;
    copy->Draw(hdc, &o, dibBits, &dst, &src);
    copy->Destroy();
  } else {
    image->Draw(hdc, &o, dibBits, &dst, &src);
  }
}

void ResizeControlByText(duPlugin* plugin, int fixleft, int fixright, const char16_t* text) {
  duStyleGroup* group = StyleGroupByName(plugin->style());
  if (group == nullptr) return;
  SIZE size{0, 0};
  group->CalcTextSize(plugin->state(), text, &size);
  // Example: fixleft 8, fixright 8 and text 40 wide give 56; the left edge stays and only the
  // right edge moves.
  const int width = fixleft + fixright + size.cx;
  plugin->pos_width(width);
  RECT r;
  plugin->GetRect(&r);
  r.right = r.left + width;
  plugin->SetRect(&r);
  plugin->Resize(nullptr);
}
