#pragma once
// The base of every named skin resource (image, font, cursor, region, style
// group). Resources end through Destroy; the registry owns what it holds.
#include "uiengine/duGdi.h"

class TiXmlElement;

class duResBase {
 public:
  duResBase() = default;
  duResBase(const duResBase&) = delete;
  duResBase& operator=(const duResBase&) = delete;

  virtual void Destroy() { delete this; }
  virtual const char16_t* name() { return name_; }
  virtual duResBase* name(const char16_t* value);
  virtual int GetType() { return 0; }
  virtual BOOL Load(TiXmlElement* element);

 protected:
  virtual ~duResBase() = default;

 private:
  char16_t name_[kNameCapacity] = {};
};

struct duResBaseDeleter {
  void operator()(duResBase* r) const {
    if (r != nullptr) r->Destroy();
  }
};
