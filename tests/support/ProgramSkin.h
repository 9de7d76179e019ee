#pragma once
// The product skin where the program keeps it (g_SkinFolder and
// g_pSkinManager), for the tests and benches that link the program, and
// the fixture most of its window tests share: the headless display with that
// skin for a whole suite.
#include <gtest/gtest.h>

#include "app/skin/SkinGlobals.h"
#include "tests/support/Windows.h"
#include "uiengine/duExports.h"
#include "uiengine/duWindowManager.h"

namespace test_support {

// `loadImages` as duLoadStyleW takes it; false when the skin did not load.
inline bool LoadProgramSkin(int loadImages = 0) {
  g_SkinFolder = ProductSkinFolder();
  g_pSkinManager = static_cast<duWindowManager*>(duLoadStyleW(g_SkinFolder.c_str(), loadImages));
  return g_pSkinManager != nullptr;
}

inline void UnloadProgramSkin() {
  if (g_pSkinManager) g_pSkinManager->Destroy();
  g_pSkinManager = nullptr;
}

// A suite on the headless display (of the given size, else its own) with
// the program's skin; a fixture with more to set up calls these from its
// own SetUpTestSuite.
class ProgramSkinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartWithProgramSkin(); }
  static void TearDownTestSuite() { UnloadProgramSkin(); }
  static void StartWithProgramSkin(int width = 0, int height = 0, int loadImages = 0) {
    ASSERT_TRUE(StartHeadlessWindows(width, height));
    ASSERT_TRUE(LoadProgramSkin(loadImages));
  }
};

}  // namespace test_support
