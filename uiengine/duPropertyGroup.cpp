/*
 * Binds declared attributes to one TinyXML element; each entry pairs a UTF-16 name, its UTF-8 key,
 * a type code and the plugin field it fills. Read copies attribute text into the fields and Save
 * writes the fields back. The Collect methods gather image names, reaching into style groups
 * through the resource manager. keepAlive_ shares ownership of whatever backs the element.
 */
#include "uiengine/duPropertyGroup.h"

#include <tinyxml.h>

#include "platform/Text.h"
#include "uiengine/duAttribute.h"
#include "uiengine/duImage.h"
#include "uiengine/duImageStyle.h"
#include "uiengine/duResManager.h"
#include "uiengine/duStyleGroup.h"
#include "uiengine/duWindowManager.h"

duPropertyGroup::duPropertyGroup(TiXmlElement* element, std::shared_ptr<void> keepAlive)
    : element_(element), keepAlive_(std::move(keepAlive)) {}

duPropertyGroup::~duPropertyGroup() = default;

// Returns 0 for a null name, a null field, or a type IsAttributeTypeAccepted refuses. A repeated
// name is not checked and gets a second entry.
int duPropertyGroup::Add(const char16_t* name, int typeCode, void* field) {
  if (name == nullptr || field == nullptr || !IsAttributeTypeAccepted(typeCode)) return 0;
  entries_.push_back(Entry{name, platform::utf16_to_utf8(name), typeCode, field});
  return 1;
}

const char16_t* duPropertyGroup::NameAt(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return entries_[static_cast<size_t>(index)].name.c_str();
}

int duPropertyGroup::Read() {
  if (element_ == nullptr) return 0;
  for (const auto& e : entries_) {
    const char* text = element_->Attribute(e.key.c_str());
    // A missing or empty attribute leaves the field at its current value, so defaults set before
    // Read survive.
    if (text == nullptr || *text == 0) continue;
    ConvertAttributeText(e.type, text, e.field);
  }
  return 1;
}

int duPropertyGroup::Save() {
  if (element_ == nullptr) return 0;
  for (const auto& e : entries_) {
    if (e.field == nullptr || e.key.empty()) continue;
    WriteAttributeField(element_, e.key.c_str(), e.type, e.field);
  }
  return 1;
}

void duPropertyGroup::CollectImageNames(std::vector<std::u16string>& names) const {
  duResManager* res = duWindowManager::Instance() ? duWindowManager::Instance()->duGetResManager() : nullptr;
  for (const auto& e : entries_) {
    if (e.field == nullptr) continue;
    std::u16string value(NameView(static_cast<const char16_t*>(e.field)));
    if (e.type == DU_ATTR_IMAGE) {
      if (!value.empty()) names.push_back(value);
    } else if (e.type == DU_ATTR_STYLEGROUP && res != nullptr) {
      auto* group = static_cast<duStyleGroup*>(res->duGetResObj(value.c_str(), DU_RES_STYLEGROUP));
      if (group != nullptr) group->CollectImageNames(names);
    }
  }
}

void duPropertyGroup::CollectImages(std::map<std::u16string, duImage*>& images) const {
  duResManager* res = duWindowManager::Instance() ? duWindowManager::Instance()->duGetResManager() : nullptr;
  if (res == nullptr) return;
  std::vector<std::u16string> names;
  CollectImageNames(names);
  for (const auto& n : names) {
    // Names already in the map are skipped, which also absorbs duplicates from CollectImageNames.
    // A lookup result is stored as returned, null included.
    if (images.count(n) != 0) continue;
    images[n] = static_cast<duImage*>(res->duGetResObj(n.c_str(), DU_RES_IMAGE));
  }
}
