// The product skin in skin/default/ opens, every type it lists is registered,
// and every name its styles use resolves to a resource of the skin.
#include <gtest/gtest.h>

#include "platform/Text.h"
#include "uiengine/duExports.h"
#include "uiengine/duFont.h"
#include "uiengine/duImage.h"
#include "uiengine/duImageStyle.h"
#include "uiengine/duResManager.h"
#include "uiengine/duRgn.h"
#include "uiengine/duStyleGroup.h"
#include "uiengine/duTextStyle.h"
#include "uiengine/duWindowManager.h"
#include "tests/support/Windows.h"

namespace {

TEST(ProductSkin, OpensAndEveryStyleNameResolves) {
  std::u16string folder = test_support::ProductSkinFolder();
  auto* manager = static_cast<duWindowManager*>(duLoadStyleW(folder.c_str(), 1));
  ASSERT_NE(manager, nullptr);
  for (const char16_t* type :
       {u"duwindow",  u"button",      u"layout",   u"checkbox",  u"hwndobj",  u"edit",   u"combobox",
        u"scrollbar", u"listbox",     u"menubar",  u"tabbutton", u"static",   u"radio",  u"grouppanel",
        u"listboxex", u"impanelnode", u"progress", u"slider",    u"splitter", u"tabctrl"}) {
    EXPECT_EQ(manager->duGetPluginFactory(type), &duCreateObject) << platform::utf16_to_utf8(type);
  }
  duResManager* res = manager->duGetResManager();
  ASSERT_NE(res, nullptr);
  EXPECT_GT(res->duGetResObjCount(DU_RES_STYLEGROUP), 10);
  for (int i = 0; i < res->duGetResObjCount(DU_RES_IMAGE); ++i) {
    auto* image = static_cast<duImage*>(res->duGetResObjByIndex(i, DU_RES_IMAGE));
    EXPECT_GT(image->GetWidth(), 0) << platform::utf16_to_utf8(image->name());
  }
  for (int i = 0; i < res->duGetResObjCount(DU_RES_STYLEGROUP); ++i) {
    auto* group = static_cast<duStyleGroup*>(res->duGetResObjByIndex(i, DU_RES_STYLEGROUP));
    std::string groupName = platform::utf16_to_utf8(group->name());
    EXPECT_GT(group->GetStyleCount(), 0) << groupName;
    for (int s = 0; s < group->GetStyleCount(); ++s) {
      duStyleBase* style = group->GetStyleByIndex(s);
      EXPECT_NE(style->state(), 0) << groupName << " style " << s;
      if (style->GetType() == DU_STYLE_IMAGE) {
        auto* is = static_cast<duImageStyle*>(style);
        auto* image = static_cast<duImage*>(res->duGetResObj(is->picfile(), DU_RES_IMAGE));
        ASSERT_NE(image, nullptr) << groupName << " " << platform::utf16_to_utf8(is->picfile());
        EXPECT_LE(is->selectleft() + is->selectwidth(), image->GetWidth()) << groupName;
        EXPECT_LE(is->selecttop() + is->selectheight(), image->GetHeight()) << groupName;
        EXPECT_FALSE(std::u16string(is->paintmode()).empty()) << groupName;
      } else if (style->GetType() == DU_STYLE_TEXT) {
        EXPECT_NE(res->duGetResObj(static_cast<duTextStyle*>(style)->font(), DU_RES_FONT), nullptr) << groupName;
      }
    }
  }
  EXPECT_NE(res->duGetResObj(u"window_rgn", DU_RES_RGN), nullptr);
  manager->Destroy();
}

// A control keeps its text in every state it can be in: a button that was
// clicked has the focus state, and a style that draws its text only for
// some states leaves it blank after its menu or dialog has been used.
TEST(ProductSkin, EveryStyleWithTextDrawsItInEveryButtonState) {
  std::u16string folder = test_support::ProductSkinFolder();
  auto* manager = static_cast<duWindowManager*>(duLoadStyleW(folder.c_str(), 0));
  ASSERT_NE(manager, nullptr);
  duResManager* res = manager->duGetResManager();
  for (int i = 0; i < res->duGetResObjCount(DU_RES_STYLEGROUP); ++i) {
    auto* group = static_cast<duStyleGroup*>(res->duGetResObjByIndex(i, DU_RES_STYLEGROUP));
    int textStates = 0;
    bool hasText = false;
    for (int s = 0; s < group->GetStyleCount(); ++s) {
      duStyleBase* style = group->GetStyleByIndex(s);
      if (style->GetType() != DU_STYLE_TEXT) continue;
      hasText = true;
      textStates |= style->state();
    }
    if (!hasText) continue;
    for (int state : {DU_STATE_NORMAL, DU_STATE_OVER, DU_STATE_PRESS, DU_STATE_FOCUS, DU_STATE_DISABLE})
      EXPECT_NE(textStates & state, 0) << platform::utf16_to_utf8(group->name()) << " draws no text in state " << state;
  }
  manager->Destroy();
}

}  // namespace
