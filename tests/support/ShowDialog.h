#pragma once
// A skinned dialog shown as the program shows it (CSkinDialog::Show: no loop
// of its own), the loop served until it has ended; for the tests that link
// the program's skinned dialogs.
#include <memory>
#include <optional>

#include "app/skin/SkinDialog.h"
#include "tests/support/Serve.h"

namespace test_support {

// The result the dialog ended with (CSkinDialog::kEndedWithOwner when its
// owner went first), or -1 when it could not be shown.
inline INT_PTR ShowAndServe(CSkinDialog& dialog, HWND owner) {
  auto ended = std::make_shared<std::optional<INT_PTR>>();
  if (!dialog.Show(owner, [ended](INT_PTR result) { *ended = result; })) return -1;
  ServeUntil([&] { return ended->has_value(); });
  return ended->value_or(-1);
}

}  // namespace test_support
