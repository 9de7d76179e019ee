#include "app/MessageBox.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageBox, WithoutABoxNothingIsReportedPressed) {
  SetMessageBoxHandler({});
  EXPECT_EQ(ShowMessageBox(u"text"), 0);
}

TEST(MessageBox, RegisteredBoxGetsEverything) {
  struct Seen {
    const void* owner;
    std::u16string text, caption;
    unsigned type;
  } seen{};
  SetMessageBoxHandler(
      [&seen](const void* owner, const std::u16string& text, const std::u16string& caption, unsigned type) {
        seen = {owner, text, caption, type};
        return kIdCancel;
      });
  int owner = 0;
  EXPECT_EQ(ShowMessageBox(u"ask", 1, &owner, u"Lumora"), kIdCancel);
  EXPECT_EQ(seen.owner, &owner);
  EXPECT_EQ(seen.text, u"ask");
  EXPECT_EQ(seen.caption, u"Lumora");
  EXPECT_EQ(seen.type, 1u);

  struct Case {
    unsigned id;
    std::u16string text;
  } cases[] = {{129, u"皮肤未能载入"}, {130, u"Lumora"}, {131, u""}, {0, u""}};
  for (const Case& c : cases) {
    EXPECT_EQ(LoadResString(c.id), c.text) << c.id;
  }
  SetMessageBoxHandler({});
}

}  // namespace
