/*
 * Tests for OpenMessageBox and its registered handler. Answer opens a box and checks that the
 * callback has not fired during that call. It then serves the loop until the callback fires and
 * returns the button it was given. The headless windows start once per suite, before any box
 * opens.
 */
#include "app/MessageBox.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/Serve.h"
#include "tests/support/Windows.h"

namespace {

class MessageBox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(test_support::StartHeadlessWindows()); }
  // The button a box is answered with: from the loop, never inside the call
  // that opened it.
  static int Answer(std::u16string_view text, unsigned type = 0, const void* owner = nullptr,
                    const char16_t* caption = nullptr) {
    std::optional<int> button;
    auto box = OpenMessageBox(text, type, owner, caption, [&](int pressed) { button = pressed; });
    EXPECT_FALSE(button.has_value()) << "answered inside the call that opened it";
    test_support::ServeUntil([&] { return button.has_value(); });
    // If serving ends before the callback runs, -1 is returned, which is distinct from the 0
    // expected when no handler is set.
    return button.value_or(-1);
  }
};

TEST_F(MessageBox, WithoutABoxNothingIsReportedPressed) {
  // An empty handler still leads to the callback running, with 0 as the button.
  SetMessageBoxHandler({});
  EXPECT_EQ(Answer(u"text"), 0);
}

TEST_F(MessageBox, RegisteredBoxGetsEverything) {
  struct Seen {
    const void* owner;
    std::u16string text, caption;
    unsigned type;
  } seen{};
  SetMessageBoxHandler(
      [&seen](const void* owner, const std::u16string& text, const std::u16string& caption, unsigned type) {
        seen = {owner, text, caption, type};
        // Answer must pass this handler's result back unchanged.
        return kIdCancel;
      });
  int owner = 0;
  EXPECT_EQ(Answer(u"ask", 1, &owner, u"Lumora"), kIdCancel);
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
  // The handler captures the local `seen` by reference, so it is cleared before `seen` goes out of
  // scope.
  SetMessageBoxHandler({});
}

}  // namespace
