#pragma once
#include "uiengine/controls/duControlDraw.h"

// Text or picture drawn by its style group in every state; no behaviour.
class duStatic : public duPlugin {
 public:
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;

 protected:
  ~duStatic() override = default;
};
