#pragma once
// The drawing services the engine calls, and the few font-creation values it
// passes through that the drawing layer ignores.
#include "platform/gfx/Gdi.h"
#include "uiengine/duDefs.h"

constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
constexpr DWORD ANTIALIASED_QUALITY = 4;
constexpr DWORD DEFAULT_PITCH = 0;
