/*
 * Sets a resource's name through CopyName; the base Load loads nothing and returns 0.
 */
#include "uiengine/duResBase.h"

#include "uiengine/duAttribute.h"

duResBase* duResBase::name(const char16_t* value) {
  CopyName(name_, value);
  return this;
}

BOOL duResBase::Load(TiXmlElement*) { return 0; }
