// The dispatch tables of the engine's own classes: the resource kinds, the
// style kinds, the resource manager and the window manager.
#include "platform/Text.h"
#include "uiengine/duCursor.h"
#include "uiengine/duDispatchRows.h"
#include "uiengine/duExports.h"
#include "uiengine/duFont.h"
#include "uiengine/duImage.h"
#include "uiengine/duImageStyle.h"
#include "uiengine/duRectStyle.h"
#include "uiengine/duRgn.h"
#include "uiengine/duStyleGroup.h"
#include "uiengine/duTextStyle.h"
#include "uiengine/duWindow.h"
#include "uiengine/UiEngineLog.h"

namespace {

// Objects handed over by a script become owned by the engine; one that an
// owner already holds is refused, so nothing is ever freed twice.
bool HeldByManager(duResManager* m, duResBase* r) {
  // Searches only resources of r's own type, asking the manager for the count on every pass. A
  // null manager or resource counts as not held.
  if (m == nullptr || r == nullptr) return false;
  const int type = r->GetType();
  for (int i = 0; i < m->duGetResObjCount(type); ++i)
    if (m->duGetResObjByIndex(i, type) == r) return true;
  return false;
}

bool HeldByAGroup(duStyleBase* style) {
  // Searches the groups of the singleton manager's resource manager, whatever group the AddStyle
  // call targets.
  duWindowManager* manager = duWindowManager::Instance();
  duResManager* res = manager != nullptr ? manager->duGetResManager() : nullptr;
  if (res == nullptr) return false;
  for (int g = 0; g < res->duGetResObjCount(DU_RES_STYLEGROUP); ++g) {
    // Every resource listed under DU_RES_STYLEGROUP is cast to duStyleGroup without a runtime
    // check.
    auto* group = static_cast<duStyleGroup*>(res->duGetResObjByIndex(g, DU_RES_STYLEGROUP));
    for (int i = 0; i < group->GetStyleCount(); ++i)
      if (group->GetStyleByIndex(i) == style) return true;
  }
  return false;
}

using RB = duResBase;
// Rows reached through every resource table's chain. Each derived resource table redefines GetType
// under the same id 0xF02, which hides this row. The name property at 0xF01 stays reachable from
// all of them.
const duDispatchEntry kResBaseRows[] = {
    duRow(u"GetType", 0xF02, DISPATCH_METHOD, [](RB* c) { return c->GetType(); }),
    DU_DISPATCH_PROP(RB, name, 0xF01, const char16_t*),
    DU_DISPATCH_END,
};

using RM = duResManager;
// This table has no base, so only these rows and ids are callable on the resource manager.
const duDispatchEntry kResManagerRows[] = {
    // Takes the resource itself (what the operation adds), not its name.
    duRow(u"duAddResObj", 0xF01, DISPATCH_METHOD,
          [](RM* c, duResBase* r) -> bool {
            // A resource the manager already lists is refused. Passing back a result of
            // duGetResObj, for example, returns false without calling duAddResObj.
            if (HeldByManager(c, r)) return false;
            return c->duAddResObj(r) != 0;
          }),
    duRow(u"duDeleteResObj", 0xF02, DISPATCH_METHOD,
          [](RM* c, const char16_t* n, int type) -> bool { return c->duDeleteResObj(n, type) != 0; }),
    duRow(u"duGetResObj", 0xF03, DISPATCH_METHOD,
          [](RM* c, const char16_t* n, int type) { return c->duGetResObj(n, type); }),
    duRow(u"duCreateResObj", 0xF04, DISPATCH_METHOD,
          [](RM* c, const char16_t* n, int type) { return c->duCreateResObj(n, type); }),
    duRow(u"duCreateStyle", 0xF05, DISPATCH_METHOD, [](RM* c, int kind) { return c->duCreateStyle(kind); }),
    duRow(u"duGetResObjCount", 0xF06, DISPATCH_METHOD, [](RM* c, int type) { return c->duGetResObjCount(type); }),
    duRow(u"duGetResObjByIndex", 0xF07, DISPATCH_METHOD,
          [](RM* c, int index, int type) { return c->duGetResObjByIndex(index, type); }),
    DU_DISPATCH_END,
};

using F = duFont;
// The font's own ids start at 0xF10, clear of the base name property at 0xF01. hFont reads and
// writes the font handle as a full-width Handle value.
const duDispatchEntry kFontRows[] = {
    duRow(u"GetType", 0xF02, DISPATCH_METHOD, [](F* c) { return c->GetType(); }),
    duRow(u"CreateFont", 0xF17, DISPATCH_METHOD, [](F* c) { return c->CreateFont(); }),
    DU_DISPATCH_PROP(F, height, 0xF10, int),
    DU_DISPATCH_PROP(F, weight, 0xF11, int),
    DU_DISPATCH_PROP(F, italic, 0xF12, bool),
    DU_DISPATCH_PROP(F, underline, 0xF13, bool),
    DU_DISPATCH_PROP(F, strikeout, 0xF14, bool),
    DU_DISPATCH_PROP(F, font, 0xF15, const char16_t*),
    DU_DISPATCH_PROP(F, hFont, 0xF16, HFONT),
    DU_DISPATCH_END,
};

using I = duImage;
// LoadBitmap and LoadIcon take handles, which a script passes as Handle values, or as 0 for null.
const duDispatchEntry kImageRows[] = {
    duRow(u"GetType", 0xF02, DISPATCH_METHOD, [](I* c) { return c->GetType(); }),
    duRow(u"GetFormat", 0xF20, DISPATCH_METHOD, [](I* c) { return c->GetFormat(); }),
    duRow(u"GetWidth", 0xF21, DISPATCH_METHOD, [](I* c) { return c->GetWidth(); }),
    duRow(u"GetHeight", 0xF22, DISPATCH_METHOD, [](I* c) { return c->GetHeight(); }),
    duRow(u"LoadFile", 0xF23, DISPATCH_METHOD,
          [](I* c, const char16_t* path) -> bool { return c->LoadFile(path) != 0; }),
    duRow(u"LoadBitmap", 0xF24, DISPATCH_METHOD, [](I* c, HBITMAP b) -> bool { return c->LoadBitmap(b) != 0; }),
    duRow(u"LoadIcon", 0xF25, DISPATCH_METHOD, [](I* c, HICON icon) -> bool { return c->LoadIcon(icon) != 0; }),
    DU_DISPATCH_PROP(I, value, 0xF26, const char16_t*),
    DU_DISPATCH_PROP(I, colorize, 0xF27, bool),
    DU_DISPATCH_END,
};

using CU = duCursor;
// The hCursor put row gives the cursor ownership of the new handle; the one it held is destroyed
// unless it is the same. LoadCursor returns the loaded handle, or null for an empty path.
const duDispatchEntry kCursorRows[] = {
    duRow(u"GetType", 0xF02, DISPATCH_METHOD, [](CU* c) { return c->GetType(); }),
    duRow(u"LoadCursor", 0xF30, DISPATCH_METHOD, [](CU* c, const char16_t* path) { return c->LoadCursor(path); }),
    DU_DISPATCH_PROP(CU, hCursor, 0xF31, HCURSOR),
    DU_DISPATCH_PROP(CU, value, 0xF32, const char16_t*),
    DU_DISPATCH_END,
};

using RG = duRgn;
// GetHRgn returns an HRGN as a Handle value; its four integers arrive in l, t, r, b order.
const duDispatchEntry kRgnRows[] = {
    duRow(u"GetType", 0xF02, DISPATCH_METHOD, [](RG* c) { return c->GetType(); }),
    duRow(u"GetHRgn", 0xF40, DISPATCH_METHOD, [](RG* c, int l, int t, int r, int b) { return c->GetHRgn(l, t, r, b); }),
    DU_DISPATCH_PROP(RG, type, 0xF41, const char16_t*),
    DU_DISPATCH_PROP(RG, roundx, 0xF42, int),
    DU_DISPATCH_PROP(RG, roundy, 0xF43, int),
    DU_DISPATCH_END,
};

using SG = duStyleGroup;
// A style group is a resource, so its chain leads on to the resource base rows and their name
// property.
const duDispatchEntry kStyleGroupRows[] = {
    duRow(u"GetType", 0xF02, DISPATCH_METHOD, [](SG* c) { return c->GetType(); }),
    duRow(u"AddStyle", 0xF50, DISPATCH_METHOD,
          [](SG* c, duStyleBase* s) {
            // A null style, or one that any group of the current resource manager already holds,
            // is refused with a warning. The row has no result, so the refusal shows only in the
            // log.
            if (s == nullptr || HeldByAGroup(s)) {
              LOG4CPLUS_WARN(UiEngineLog(), "dispatch: AddStyle refused a style a group already holds");
              return;
            }
            c->AddStyle(s);
          }),
    duRow(u"GetStyleCount", 0xF51, DISPATCH_METHOD, [](SG* c) { return c->GetStyleCount(); }),
    duRow(u"GetStyleByIndex", 0xF52, DISPATCH_METHOD, [](SG* c, int i) { return c->GetStyleByIndex(i); }),
    duRow(u"GetStyle", 0xF53, DISPATCH_METHOD, [](SG* c, int state) { return c->GetStyle(state); }),
    DU_DISPATCH_END,
};

using SB = duStyleBase;
// GetType uses 0xF00 here because 0xF01 to 0xF07 are the position properties. Each derived style
// table reuses 0xF00, so its own GetType hides this one.
const duDispatchEntry kStyleBaseRows[] = {
    duRow(u"GetType", 0xF00, DISPATCH_METHOD, [](SB* c) { return c->GetType(); }),
    DU_DISPATCH_PROP(SB, left, 0xF01, int),
    DU_DISPATCH_PROP(SB, top, 0xF02, int),
    DU_DISPATCH_PROP(SB, right, 0xF03, int),
    DU_DISPATCH_PROP(SB, bottom, 0xF04, int),
    DU_DISPATCH_PROP(SB, width, 0xF05, int),
    DU_DISPATCH_PROP(SB, height, 0xF06, int),
    DU_DISPATCH_PROP(SB, state, 0xF07, int),
    DU_DISPATCH_END,
};

using IS = duImageStyle;
// Image style ids run from 0xF10, above the base position properties.
const duDispatchEntry kImageStyleRows[] = {
    duRow(u"GetType", 0xF00, DISPATCH_METHOD, [](IS* c) { return c->GetType(); }),
    DU_DISPATCH_PROP(IS, left_part, 0xF10, int),
    DU_DISPATCH_PROP(IS, top_part, 0xF11, int),
    DU_DISPATCH_PROP(IS, right_part, 0xF12, int),
    DU_DISPATCH_PROP(IS, bottom_part, 0xF13, int),
    DU_DISPATCH_PROP(IS, selectleft, 0xF14, int),
    DU_DISPATCH_PROP(IS, selecttop, 0xF15, int),
    DU_DISPATCH_PROP(IS, selectwidth, 0xF16, int),
    DU_DISPATCH_PROP(IS, selectheight, 0xF17, int),
    DU_DISPATCH_PROP(IS, picfile, 0xF18, const char16_t*),
    DU_DISPATCH_PROP(IS, paintmode, 0xF19, const char16_t*),
    DU_DISPATCH_END,
};

using TS = duTextStyle;
// Text style ids run from 0xF20; GetHFont returns its font as a Handle value.
const duDispatchEntry kTextStyleRows[] = {
    duRow(u"GetType", 0xF00, DISPATCH_METHOD, [](TS* c) { return c->GetType(); }),
    duRow(u"GetHFont", 0xF20, DISPATCH_METHOD, [](TS* c) { return c->GetHFont(); }),
    DU_DISPATCH_PROP(TS, textcolor, 0xF21, int),
    DU_DISPATCH_PROP(TS, bsingleline, 0xF22, bool),
    DU_DISPATCH_PROP(TS, font, 0xF23, const char16_t*),
    DU_DISPATCH_PROP(TS, halign, 0xF24, const char16_t*),
    DU_DISPATCH_PROP(TS, valign, 0xF25, const char16_t*),
    DU_DISPATCH_END,
};

using RS = duRectStyle;
// Rect style ids run from 0xF30. The two ReCreate rows return nothing, so a call to either gives
// Empty.
const duDispatchEntry kRectStyleRows[] = {
    duRow(u"GetType", 0xF00, DISPATCH_METHOD, [](RS* c) { return c->GetType(); }),
    duRow(u"GetFillHBrush", 0xF30, DISPATCH_METHOD, [](RS* c) { return c->GetFillHBrush(); }),
    duRow(u"GetBorderHPen", 0xF31, DISPATCH_METHOD, [](RS* c) { return c->GetBorderHPen(); }),
    duRow(u"ReCreateHBrush", 0xF32, DISPATCH_METHOD, [](RS* c) { c->ReCreateHBrush(); }),
    duRow(u"ReCreateHPen", 0xF33, DISPATCH_METHOD, [](RS* c) { c->ReCreateHPen(); }),
    DU_DISPATCH_PROP(RS, fillcolor, 0xF34, int),
    DU_DISPATCH_PROP(RS, bordercolor, 0xF35, int),
    DU_DISPATCH_PROP(RS, bfill, 0xF36, bool),
    DU_DISPATCH_PROP(RS, bborder, 0xF37, bool),
    DU_DISPATCH_PROP(RS, bordertype, 0xF38, const char16_t*),
    DU_DISPATCH_PROP(RS, borderwidth, 0xF39, int),
    DU_DISPATCH_END,
};

using WM = duWindowManager;
// The window manager table has no base, and its ids are small integers starting at 1.
const duDispatchEntry kWindowManagerRows[] = {
    duRow(u"duOpenSkin", 1, DISPATCH_METHOD, [](WM* c, const char16_t* path) { return c->duOpenSkin(path, 1); }),
    duRow(u"duAttach", 2, DISPATCH_METHOD,
          [](WM* c, HWND h, const char16_t* t) -> bool { return c->duAttach(h, t) != 0; }),
    duRow(u"duAddWindow", 4, DISPATCH_METHOD,
          [](WM* c, HWND h, duWindow* w) -> bool { return c->duAddWindow(h, w) != 0; }),
    duRow(u"duDeleteWindow", 5, DISPATCH_METHOD, [](WM* c, HWND h) -> bool { return c->duDeleteWindow(h) != 0; }),
    duRow(u"duGetWindow", 6, DISPATCH_METHOD, [](WM* c, HWND h) { return c->duGetWindow(h); }),
    duRow(u"duGetResManager", 7, DISPATCH_METHOD, [](WM* c) { return c->duGetResManager(); }),
    // A script cannot hand over code: the only factory it may register is
    // the engine's own, named by 0.
    duRow(u"duAddPlugin", 8, DISPATCH_METHOD,
          [](WM* c, const char16_t* type, int factory) -> bool {
            // A refusal returns false after the warning, without calling duAddPlugin.
            if (factory != 0) {
              LOG4CPLUS_WARN(UiEngineLog(), "dispatch: duAddPlugin refused a factory address");
              return false;
            }
            return c->duAddPlugin(type, &duCreateObject) != 0;
          }),
    duRow(u"duCreatePlugin", 9, DISPATCH_METHOD, [](WM* c, const char16_t* type) { return c->duCreatePlugin(type); }),
    duRow(u"duClone", 10, DISPATCH_METHOD,
          [](WM* c, duPlugin* source, duPlugin* parent, int index) { return c->duClone(source, parent, index); }),
    duRow(u"duGlobalLock", 11, DISPATCH_METHOD, [](WM* c) { c->duGlobalLock(); }),
    duRow(u"duReleaseLock", 12, DISPATCH_METHOD, [](WM* c) { c->duReleaseLock(); }),
    duRow(u"OutputDebugString", 13, DISPATCH_METHOD, [](WM* c, const char16_t* t) { c->OutputDebugString(t); }),
    duRow(u"ShowWindow", 14, DISPATCH_METHOD,
          [](WM* c, HWND h, int cmd) -> bool { return c->ShowWindow(h, cmd) != 0; }),
    duRow(u"DestroyWindow", 15, DISPATCH_METHOD, [](WM* c, HWND h) -> bool { return c->DestroyWindow(h) != 0; }),
    duRow(u"SetWindowPos", 16, DISPATCH_METHOD,
          [](WM* c, HWND h, HWND after, int x, int y, int cx, int cy, int flags) -> bool {
            // flags travels as a signed int and is reinterpreted as UINT, so flag bits above 31
            // bits survive. after also accepts the placement numbers -2 to 1 through the HWND
            // conversion.
            return c->SetWindowPos(h, after, x, y, cx, cy, static_cast<UINT>(flags)) != 0;
          }),
    duRow(u"GetRed", 17, DISPATCH_METHOD, [](WM* c, int colour) { return c->GetRed(static_cast<COLORREF>(colour)); }),
    duRow(u"GetGreen", 18, DISPATCH_METHOD,
          [](WM* c, int colour) { return c->GetGreen(static_cast<COLORREF>(colour)); }),
    duRow(u"GetBlue", 19, DISPATCH_METHOD, [](WM* c, int colour) { return c->GetBlue(static_cast<COLORREF>(colour)); }),
    duRow(u"PostQuitMessage", 20, DISPATCH_METHOD, [](WM* c, int code) { c->PostQuitMessage(code); }),
    duRow(u"duGetSkinPath", 21, DISPATCH_METHOD, [](WM* c) { return c->duGetSkinPath(); }),
    duRow(u"ChangeSkin", 22, DISPATCH_METHOD,
          [](WM* c, const char16_t* path, bool images) -> bool { return c->ChangeSkin(path, images ? 1 : 0) != 0; }),
    duRow(u"GetWindowCount", 23, DISPATCH_METHOD, [](WM* c) { return c->GetWindowCount(); }),
    duRow(u"GetWindowAt", 24, DISPATCH_METHOD, [](WM* c, int i) { return c->GetWindowAt(i); }),
    DU_DISPATCH_END,
};

// The base getters return the addresses of static tables, in the function-pointer form that a
// table's base field takes.
const duDispatchTable kResBaseTable{nullptr, kResBaseRows};
const duDispatchTable* ResBase() { return &kResBaseTable; }
const duDispatchTable kStyleBaseTable{nullptr, kStyleBaseRows};
const duDispatchTable* StyleBase() { return &kStyleBaseTable; }

// The manager tables end their chain at null, so each exposes only its own rows.
const duDispatchTable kResManagerTable{nullptr, kResManagerRows};
const duDispatchTable kFontTable{&ResBase, kFontRows};
const duDispatchTable kImageTable{&ResBase, kImageRows};
const duDispatchTable kCursorTable{&ResBase, kCursorRows};
const duDispatchTable kRgnTable{&ResBase, kRgnRows};
const duDispatchTable kStyleGroupTable{&ResBase, kStyleGroupRows};
const duDispatchTable kImageStyleTable{&StyleBase, kImageStyleRows};
const duDispatchTable kTextStyleTable{&StyleBase, kTextStyleRows};
const duDispatchTable kRectStyleTable{&StyleBase, kRectStyleRows};
const duDispatchTable kWindowManagerTable{nullptr, kWindowManagerRows};

// True when p's dynamic type is C or derives from it.
template <class C, class B>
bool Is(B* p) {
  return dynamic_cast<C*>(p) != nullptr;
}

}  // namespace

// AsResource and AsStyle give null for any other kind, so each branch runs only for its own kind.
// Within a branch the specific classes are tried before the fallback.
const duDispatchTable* duGetEngineDispatchTable(const duValue& object) {
  if (duResBase* r = object.AsResource()) {
    if (Is<duFont>(r)) return &kFontTable;
    if (Is<duImage>(r)) return &kImageTable;
    if (Is<duCursor>(r)) return &kCursorTable;
    if (Is<duRgn>(r)) return &kRgnTable;
    if (Is<duStyleGroup>(r)) return &kStyleGroupTable;
    // A resource of any other class gets only the base rows, GetType and name.
    return &kResBaseTable;
  }
  if (duStyleBase* s = object.AsStyle()) {
    if (Is<duImageStyle>(s)) return &kImageStyleTable;
    if (Is<duTextStyle>(s)) return &kTextStyleTable;
    if (Is<duRectStyle>(s)) return &kRectStyleTable;
    // A style of any other class gets only the base position rows.
    return &kStyleBaseTable;
  }
  // The managers are matched by their exact kind; any other value has no table, and the call
  // answers not found.
  if (object.AsResManager() != nullptr) return &kResManagerTable;
  if (object.AsWindowManager() != nullptr) return &kWindowManagerTable;
  return nullptr;
}
