// The product skin in skin/default/ opens, every type it lists is registered,
// and every name its styles use resolves to a resource of the skin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <vector>

#include "platform/Text.h"
#include "platform/gfx/Gdi.h"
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

// The skin's link (关于's address, the login's 找回密码) is underlined and
// nothing else: drawn in the link font, the text gains a line below its
// letters' ink and not a pixel among them.
TEST(ProductSkin, TheLinkFontOnlyUnderlines) {
  std::u16string folder = test_support::ProductSkinFolder();
  auto* manager = static_cast<duWindowManager*>(duLoadStyleW(folder.c_str(), 0));
  ASSERT_NE(manager, nullptr);
  auto* link = static_cast<duFont*>(manager->duGetResManager()->duGetResObj(u"link", DU_RES_FONT));
  ASSERT_NE(link, nullptr);
  ASSERT_NE(link->hFont(), nullptr);
  LOGFONTW plainFont{};
  ASSERT_GT(GetObjectW(link->hFont(), sizeof plainFont, &plainFont), 0);
  EXPECT_TRUE(plainFont.lfUnderline);
  plainFont.lfUnderline = 0;
  plainFont.lfStrikeOut = 0;
  HFONT plain = CreateFontIndirectW(&plainFont);
  constexpr int kWidth = 240, kHeight = 30;
  auto draw = [&](HFONT font) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, kWidth, kHeight);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    RECT all{0, 0, kWidth, kHeight};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &all, white);
    DeleteObject(white);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(47, 128, 209));
    RECT r{4, 4, kWidth - 4, kHeight - 4};
    DrawTextW(dc, u"https://www.lumora.example/", -1, &r, DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    std::vector<uint32_t> pixels;
    BitmapBits bits;
    GetBitmapBits(bitmap, &bits);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) pixels.push_back(bits.Row(y)[x] & 0xFFFFFF);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
  };
  const std::vector<uint32_t> letters = draw(plain), underlined = draw(link->hFont());
  int inkBottom = -1;
  for (int i = 0; i < kWidth * kHeight; ++i)
    if (letters[static_cast<size_t>(i)] != 0xFFFFFF) inkBottom = std::max(inkBottom, i / kWidth);
  ASSERT_GT(inkBottom, 0);
  int among = 0, below = 0;
  for (int i = 0; i < kWidth * kHeight; ++i)
    if (letters[static_cast<size_t>(i)] != underlined[static_cast<size_t>(i)])
      (i / kWidth <= inkBottom ? among : below)++;
  EXPECT_EQ(among, 0) << "a line drawn through the letters";
  EXPECT_GT(below, 100) << "the underline";
  DeleteObject(plain);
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

// The styles of the skin's buttons, check boxes and radio buttons: the
// controls that a click gives the focus.
std::set<std::string> ButtonStyles(const std::u16string& folder) {
  std::ifstream in(platform::utf16_to_utf8(folder) + "config.xml", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string text(bytes.size() / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  const std::string xml = platform::utf16_to_utf8(text);
  const std::regex control(R"re(<(button|checkbox|radio)\s[^>]*\bstyle="([^"]+)")re");
  std::set<std::string> out;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), control); it != std::sregex_iterator(); ++it)
    out.insert((*it)[2].str());
  return out;
}

// The same for pictures: a clicked button (the caption's minimise, maximise
// and close among them) is drawn in the focus state, "checkedfocus" when
// checked; a button's style with a picture for the plain state has one for
// it too.
TEST(ProductSkin, EveryButtonStyleWithAPictureDrawsOneWhenFocused) {
  std::u16string folder = test_support::ProductSkinFolder();
  const std::set<std::string> buttons = ButtonStyles(folder);
  ASSERT_TRUE(buttons.count("sys_max")) << buttons.size() << " styles of buttons";
  auto* manager = static_cast<duWindowManager*>(duLoadStyleW(folder.c_str(), 0));
  ASSERT_NE(manager, nullptr);
  duResManager* res = manager->duGetResManager();
  for (int i = 0; i < res->duGetResObjCount(DU_RES_STYLEGROUP); ++i) {
    auto* group = static_cast<duStyleGroup*>(res->duGetResObjByIndex(i, DU_RES_STYLEGROUP));
    if (!buttons.count(platform::utf16_to_utf8(group->name()))) continue;
    int imageStates = 0;
    for (int s = 0; s < group->GetStyleCount(); ++s) {
      duStyleBase* style = group->GetStyleByIndex(s);
      if (style->GetType() == DU_STYLE_IMAGE) imageStates |= style->state();
    }
    const struct {
      int plain, focused;
    } pairs[] = {{DU_STATE_NORMAL, DU_STATE_FOCUS}, {DU_STATE_CHECKED, DU_STATE_CHECKEDFOCUS}};
    for (const auto& p : pairs) {
      if (imageStates & p.plain) {
        EXPECT_NE(imageStates & p.focused, 0)
            << platform::utf16_to_utf8(group->name()) << " draws no picture in state " << p.focused;
      }
    }
  }
  manager->Destroy();
}

}  // namespace
