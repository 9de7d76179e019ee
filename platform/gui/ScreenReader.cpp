/*
 * Chooses how the screen is read: the X11 back end gets a reader built from its display's name,
 * and any other back end gets one that composes the area from our own windows.
 */
#include "platform/gui/ScreenReader.h"

#include "platform/gui/GuiSystem.h"
#include "platform/gui/Window.h"

namespace platform {
namespace {

// Headless: the screen is our windows' pictures.
class WindowsScreenReader final : public ScreenReader {
 public:
  bool AnyThread() const override { return false; }
  const char* Method() const override { return "windows"; }
  bool Read(const RECT& area, std::uint32_t* pixels, int stride) override {
    return ComposeScreenArea(area, pixels, stride);
  }
};

}  // namespace

std::unique_ptr<ScreenReader> ScreenReader::Open() {
  GuiSystem* s = GuiSystem::IfRunning();
  if (!s) return nullptr;
  // Only X11 gets a reader of its own; every other display kind, headless included, falls to the
  // composing reader.
  if (s->Backend().Kind() == DisplayKind::X11) return MakeX11ScreenReader(X11DisplayName());
  return std::make_unique<WindowsScreenReader>();
}

}  // namespace platform
