#pragma once
// Repainting one plugin (or its whole window) on the host window's device
// context. From a thread other than the host's it only invalidates the host.
#include "uiengine/duDefs.h"

class duPlugin;

void RedrawPlugin(duPlugin* plugin, BOOL wholeWindow);
