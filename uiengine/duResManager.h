#pragma once
// The registry of a skin's named resources: one name-ordered map per type
// (1 image, 2 font, 3 cursor, 4 region, 5 style group). It owns what it
// registers. UI thread only.
#include <map>
#include <memory>
#include <string>

#include "uiengine/duResBase.h"

class duStyleBase;

class duResManager {
 public:
  duResManager() = default;
  virtual ~duResManager();
  duResManager(const duResManager&) = delete;
  duResManager& operator=(const duResManager&) = delete;

  virtual void Destroy() { delete this; }
  virtual BOOL duAddResObj(duResBase* resource);
  virtual BOOL duDeleteResObj(const char16_t* name, int type);
  virtual duResBase* duGetResObj(const char16_t* name, int type);
  virtual duResBase* duCreateResObj(const char16_t* name, int type);
  virtual duStyleBase* duCreateStyle(int kind);
  virtual int duGetResObjCount(int type);
  virtual duResBase* duGetResObjByIndex(int index, int type);

  // Fills the registry from a skin's "theme" element.
  bool LoadTheme(TiXmlElement* theme, int loadImages);

 private:
  using Map = std::map<std::u16string, std::unique_ptr<duResBase, duResBaseDeleter>>;
  Map* MapOf(int type);
  void LoadSection(TiXmlElement* section, int type);

  Map maps_[5];
};
