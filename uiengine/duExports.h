#pragma once
// The engine's entry points, exported from the program for plug-in libraries
// (which the engine loads from the skin folder). Plain C names, so a library
// finds them with dlsym or links against them by name.
#include "uiengine/duGdi.h"

class duPlugin;
class duResManager;
class duWindowManager;

#define DU_EXPORT extern "C" __attribute__((visibility("default")))

DU_EXPORT void* duLoadStyle(const char* path);
DU_EXPORT void duCloseStyle();
DU_EXPORT int duCreateObject(const char16_t* typeName, duPlugin** out);
DU_EXPORT int duDrawByStyle(const char16_t* styleName, HDC hdc, const POINT* origin, void* dibBits, const RECT* rect,
                            int state, const char16_t* text);
DU_EXPORT duResManager* duGetResManager();
DU_EXPORT int duGetUnionTimerId();
DU_EXPORT duWindowManager* duGetWinManager();
DU_EXPORT void* duLoadStyleW(const char16_t* path, int loadImages);
// Starts reading the skin's configuration at `path` ahead of duLoadStyleW of
// the same folder, while the caller does other things.
DU_EXPORT void duPrefetchStyleW(const char16_t* path);
