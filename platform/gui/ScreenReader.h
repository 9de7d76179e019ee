#pragma once
// Reads rectangles of the screen as the user sees them: what a recorder
// records and what a test or benchmark checks arrived on the screen.
//
// Under X11 the pixels come from the X server (through shared memory when
// the server offers MIT-SHM) on a connection of the reader's own, so the
// reader may be used from any one thread at a time, whatever the UI thread
// is doing. Headless, they are composed from our windows on the UI thread.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/msg/WinTypes.h"

namespace platform {

class ScreenReader {
 public:
  virtual ~ScreenReader() = default;
  // The reader of the running window system; null when none runs or the
  // display cannot be reached again.
  static std::unique_ptr<ScreenReader> Open();

  // Whether Read may run on a thread other than the UI thread.
  virtual bool AnyThread() const = 0;
  // How the pixels are read: "MIT-SHM", "XGetImage" or "windows".
  virtual const char* Method() const = 0;
  // The pixels of `area` (screen coordinates), rows `stride` words apart,
  // 0xFFRRGGBB; whatever lies off the screen reads black. False (reason in
  // the log once) when the display does not answer.
  virtual bool Read(const RECT& area, std::uint32_t* pixels, int stride) = 0;
};

// The X11 back end's display name, empty when the X11 back end does not run.
std::string X11DisplayName();
std::unique_ptr<ScreenReader> MakeX11ScreenReader(const std::string& displayName);

}  // namespace platform
