/*
 * Offers no X11 back end: MakeX11Backend returns null for any display name.
 */
#include "platform/gui/GuiSystem.h"

namespace platform {
std::unique_ptr<DisplayBackend> MakeX11Backend(const char*) { return nullptr; }
}  // namespace platform
