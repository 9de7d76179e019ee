/*
 * Loads the cursor named by the skin element's "value" attribute from the skin folder. It owns the
 * handle it ends up with: that handle is destroyed when another one replaces it and when the
 * object is destroyed.
 */
#include "uiengine/duCursor.h"

#include <tinyxml.h>

#include <string>

#include "uiengine/duAttribute.h"
#include "uiengine/duWindowHost.h"
#include "uiengine/duWindowManager.h"

BOOL duCursor::Load(TiXmlElement* element) {
  StringAttribute(element, "value", value_, kNameCapacity, nullptr);
  duWindowManager* manager = duWindowManager::Instance();
  // With no window manager, the path is the value alone, taken relative to the current directory.
  std::u16string path =
      std::u16string(manager != nullptr ? manager->duGetSkinPath() : u"") + std::u16string(NameView(value_));
  // A path too long for the cursor buffer is not loaded.
  if (path.size() >= static_cast<size_t>(kNameCapacity)) return 1;
  // Load reports 1 whether or not a cursor was loaded, so a missing file shows only as a null
  // hCursor.
  LoadCursor(path.c_str());
  return 1;
}

duCursor::~duCursor() {
  if (handle_ != nullptr) HostDestroyCursor(handle_);
}

duCursor* duCursor::value(const char16_t* v) {
  CopyName(value_, v);
  return this;
}

duCursor* duCursor::hCursor(HCURSOR v) {
  // Setting the handle already held keeps it alive. Any other handle replaces the old one, which
  // is destroyed.
  if (handle_ != nullptr && handle_ != v) HostDestroyCursor(handle_);
  handle_ = v;
  return this;
}

HCURSOR duCursor::LoadCursor(const char16_t* path) {
  if (path == nullptr || *path == 0) return nullptr;
  if (handle_ != nullptr) HostDestroyCursor(handle_);
  handle_ = HostLoadCursorFile(path);
  return handle_;
}
