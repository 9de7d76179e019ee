#pragma once
// The window system as the tests and the benches start it, and the product
// skin of this checkout.
#include <string>

#include "platform/gui/Window.h"

namespace test_support {

// Starts the window system with the common controls: the headless display,
// of `width` by `height` when they are given (else its own size), unless
// `kind` names another. A window system that runs already is kept.
bool StartWindows(platform::DisplayKind kind = platform::DisplayKind::Headless, int width = 0, int height = 0);
inline bool StartHeadlessWindows(int width = 0, int height = 0) {
  return StartWindows(platform::DisplayKind::Headless, width, height);
}

// The product skin's folder, with its trailing separator, as the skin
// engine wants it; and a file in it.
std::u16string ProductSkinFolder();
std::string ProductSkinFile(const std::string& relative);

}  // namespace test_support
