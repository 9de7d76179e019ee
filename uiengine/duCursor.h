#pragma once
// A cursor resource loaded from a file of the skin folder.
#include "uiengine/duResBase.h"

class duCursor : public duResBase {
 public:
  int GetType() override { return DU_RES_CURSOR; }
  BOOL Load(TiXmlElement* element) override;

  virtual const char16_t* value() { return value_; }
  virtual duCursor* value(const char16_t* v);
  virtual HCURSOR hCursor() { return handle_; }
  virtual duCursor* hCursor(HCURSOR v);
  virtual HCURSOR LoadCursor(const char16_t* path);

 protected:
  ~duCursor() override;

 private:
  char16_t value_[kNameCapacity] = {};
  HCURSOR handle_ = nullptr;
};
