/*
 * Starts the test window system, registering the common controls before the display comes up, and
 * finds the product skin inside the source checkout.
 */
#include "tests/support/Windows.h"

#include "platform/Text.h"
#include "platform/widgets/CommonControls.h"

namespace test_support {

bool StartWindows(platform::DisplayKind kind, int width, int height) {
  if (width > 0 && height > 0) platform::SetHeadlessScreenSize(width, height);
  platform::RegisterCommonControls();
  return platform::InitWindowSystem(kind);
}

std::u16string ProductSkinFolder() { return platform::utf8_to_utf16(ProductSkinFile("")); }

std::string ProductSkinFile(const std::string& relative) {
  // ProductSkinFile("") yields the folder path ending in a slash, which ProductSkinFolder converts
  // to UTF-16.
  return std::string(TEST_SUPPORT_SOURCE_DIR) + "/skin/default/" + relative;
}

}  // namespace test_support
