#pragma once
// Drawing and sizing helpers the control types share: a style group drawn
// over a plugin's rectangle, an icon placed inside it, and sizing a control's
// width to its caption.
#include "uiengine/duPlugin.h"

class duStyleGroup;

// The style group of that name, or null.
duStyleGroup* StyleGroupByName(const char16_t* name);

// The plugin's rectangle moved into the drawing's coordinates (minus the
// top-left of `origin`).
RECT LocalRect(duPlugin* plugin, const RECT* origin);

// Draws the named group over `local` (drawing coordinates) for `state`;
// false when there is nothing to draw with.
bool DrawGroup(const char16_t* groupName, HDC hdc, const RECT* origin, void* dibBits, const RECT& local, int state,
               const char16_t* text);

// The fields of a control that draws an optional icon inside itself.
struct duIconPlacement {
  int iconx = 0;
  int icony = 0;
  int iconwidth = 0;
  int iconheight = 0;
};

// Draws the image resource `iconName` into `local`: at (iconx, icony), or
// centred on an axis whose offset is -1, at iconwidth x iconheight, in grey
// when `gray`. Nothing when the image does not exist.
void DrawIcon(const char16_t* iconName, const duIconPlacement& place, bool gray, HDC hdc, const RECT* origin,
              void* dibBits, const RECT& local);

// Sets the control's width to fixleft + fixright + the caption's width in
// its style group for its current state, and lays it out again. Nothing
// without a style group.
void ResizeControlByText(duPlugin* plugin, int fixleft, int fixright, const char16_t* text);
