// A plug-in library as a skin may name one: it exports a factory and calls
// back into the program's exported entry points.
#include "uiengine/duExports.h"
#include "uiengine/duPlugin.h"

namespace {

class LibraryButton : public duPlugin {
 public:
  int OnInit() override {
    // duGetUnionTimerId is the program's, found when the library was loaded.
    SetUserValue(duGetUnionTimerId() + 7);
    return 0;
  }
  int DrawObject(HDC, const RECT*, void*) override { return 0; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int TestButtonFactory(const char16_t*, duPlugin** out) {
  *out = new LibraryButton();
  return 1;
}
