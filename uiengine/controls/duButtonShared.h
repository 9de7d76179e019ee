#pragma once
// What push buttons, check boxes and radio buttons share: their event codes,
// the icon and sizing fields in their order, and the drawing of a style
// group plus icon (a disabled control looking disabled).
#include "uiengine/controls/duControlDraw.h"

// Event codes.
constexpr int DU_EVENT_BTNCLICK = 1;
constexpr int DU_EVENT_BTNDBCLICK = 2;
constexpr int DU_EVENT_CKCLICK = 1;
constexpr int DU_EVENT_RADIOCLICK = 1;

// The fields the three button kinds share, in their order.
struct duButtonFields {
  char16_t icon[kNameCapacity] = {};
  BOOL autosize = 0;
  int fixleft = 0;
  int fixright = 0;
  duIconPlacement place;
  BOOL graydisable = 0;
};

void RegisterSizeAttributes(duPlugin* p, duButtonFields& f);
void RegisterIconAttributes(duPlugin* p, duButtonFields& f);
int DrawButtonLike(duPlugin* p, const duButtonFields& f, HDC hdc, const RECT* origin, void* dibBits);
// A state below "checked" (256).
bool IsUnchecked(duPlugin* p);

constexpr int kVirtualKeySpace = 32;
