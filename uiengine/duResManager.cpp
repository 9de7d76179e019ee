/*
 * Keeps a skin's named resources in five name-keyed maps, one per type code 1 to 5. It creates
 * empty resources and styles by type, and fills the maps from a theme element. LoadTheme walks
 * each section, and LoadSection creates, loads and registers one resource per named child. A
 * registered resource is owned by its map and ended through Destroy when erased or when the
 * manager ends. Lookups return borrowed pointers that stay valid until their entry is erased.
 */
#include "uiengine/duResManager.h"

#include <tinyxml.h>

#include <new>

#include "uiengine/duAttribute.h"
#include "uiengine/duCursor.h"
#include "uiengine/duFont.h"
#include "uiengine/duImage.h"
#include "uiengine/duImageStyle.h"
#include "uiengine/duRectStyle.h"
#include "uiengine/duRgn.h"
#include "uiengine/duStyleGroup.h"
#include "uiengine/duTextStyle.h"

duResManager::~duResManager() = default;

// Type codes 1 to 5 index maps 0 to 4. Any other code, such as 0 or 6, yields null, so every
// map-based call fails or returns empty.
duResManager::Map* duResManager::MapOf(int type) { return (type >= 1 && type <= 5) ? &maps_[type - 1] : nullptr; }

// On 0 the caller still owns the resource. It is refused when null, of an unknown type, or named
// like one already in its map, so the first resource of a name stays.
BOOL duResManager::duAddResObj(duResBase* resource) {
  if (resource == nullptr) return 0;
  Map* map = MapOf(resource->GetType());
  if (map == nullptr) return 0;
  std::u16string key(NameView(resource->name()));
  if (map->count(key) != 0) return 0;
  map->emplace(key, std::unique_ptr<duResBase, duResBaseDeleter>(resource));
  return 1;
}

// Erasing runs the deleter, so the resource is destroyed and any pointer duGetResObj returned for
// it is no longer valid.
BOOL duResManager::duDeleteResObj(const char16_t* name, int type) {
  Map* map = MapOf(type);
  if (map == nullptr || name == nullptr) return 0;
  return map->erase(name) != 0 ? 1 : 0;
}

duResBase* duResManager::duGetResObj(const char16_t* name, int type) {
  Map* map = MapOf(type);
  // An empty name finds nothing, even if a resource was registered under it.
  if (map == nullptr || name == nullptr || *name == 0) return nullptr;
  auto it = map->find(name);
  return it != map->end() ? it->second.get() : nullptr;
}

// Makes an empty resource of the given type with its name set, but does not register it. Returns
// null for an empty name, an unknown type or a failed allocation.
duResBase* duResManager::duCreateResObj(const char16_t* name, int type) {
  if (name == nullptr || *name == 0) return nullptr;
  duResBase* r = nullptr;
  switch (type) {
    case DU_RES_IMAGE:
      r = new (std::nothrow) duImage();
      break;
    case DU_RES_FONT:
      r = new (std::nothrow) duFont();
      break;
    case DU_RES_CURSOR:
      r = new (std::nothrow) duCursor();
      break;
    case DU_RES_RGN:
      r = new (std::nothrow) duRgn();
      break;
    case DU_RES_STYLEGROUP:
      r = new (std::nothrow) duStyleGroup();
      break;
    default:
      return nullptr;
  }
  if (r != nullptr) r->name(name);
  return r;
}

// The style is not registered; the caller owns it and ends it with Destroy.
duStyleBase* duResManager::duCreateStyle(int kind) {
  switch (kind) {
    case DU_STYLE_IMAGE:
      return new (std::nothrow) duImageStyle();
    case DU_STYLE_TEXT:
      return new (std::nothrow) duTextStyle();
    case DU_STYLE_RECT:
      return new (std::nothrow) duRectStyle();
    default:
      return nullptr;
  }
}

int duResManager::duGetResObjCount(int type) {
  Map* map = MapOf(type);
  return map != nullptr ? static_cast<int>(map->size()) : 0;
}

// The index counts in name order, since each map is ordered by key. Reaching it walks the map, so
// the cost grows with the index.
duResBase* duResManager::duGetResObjByIndex(int index, int type) {
  Map* map = MapOf(type);
  if (map == nullptr || index < 0 || index >= static_cast<int>(map->size())) return nullptr;
  auto it = map->begin();
  std::advance(it, index);
  return it->second.get();
}

// Children without a name are skipped. Load's result is not checked, so a resource that failed to
// load is still registered.
void duResManager::LoadSection(TiXmlElement* section, int type) {
  if (section == nullptr) return;
  for (TiXmlElement* e = section->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    char16_t name[kNameCapacity] = {};
    StringAttribute(e, "name", name, kNameCapacity, nullptr);
    if (name[0] == 0) continue;
    duResBase* r = duCreateResObj(name, type);
    if (r == nullptr) continue;
    r->Load(e);
    if (!duAddResObj(r)) r->Destroy();  // the first of a name stays
  }
}

// Sections load in this order: fonts, cursors, images, style groups, regions. A missing section is
// skipped, images are skipped when loadImages is 0, and only a null theme returns false.
bool duResManager::LoadTheme(TiXmlElement* theme, int loadImages) {
  if (theme == nullptr) return false;
  LoadSection(theme->FirstChildElement("dsfont"), DU_RES_FONT);
  LoadSection(theme->FirstChildElement("dscursor"), DU_RES_CURSOR);
  if (loadImages != 0) LoadSection(theme->FirstChildElement("dsimage"), DU_RES_IMAGE);
  LoadSection(theme->FirstChildElement("dsstyle"), DU_RES_STYLEGROUP);
  LoadSection(theme->FirstChildElement("dsrgn"), DU_RES_RGN);
  return true;
}
