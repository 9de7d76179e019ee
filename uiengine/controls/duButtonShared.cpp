#include "uiengine/controls/duButtonShared.h"

#include "uiengine/duStyleGroup.h"

void RegisterIconAttributes(duPlugin* p, duButtonFields& f) {
  p->RegisterAttribute(u"icon", DU_ATTR_IMAGE, f.icon);
  p->RegisterAttribute(u"iconx", DU_ATTR_INT, &f.place.iconx);
  p->RegisterAttribute(u"icony", DU_ATTR_INT, &f.place.icony);
  p->RegisterAttribute(u"iconwidth", DU_ATTR_INT, &f.place.iconwidth);
  p->RegisterAttribute(u"iconheight", DU_ATTR_INT, &f.place.iconheight);
  p->RegisterAttribute(u"graydisable", DU_ATTR_BOOL, &f.graydisable);
}

void RegisterSizeAttributes(duPlugin* p, duButtonFields& f) {
  p->RegisterAttribute(u"autosize", DU_ATTR_BOOL, &f.autosize);
  p->RegisterAttribute(u"fixleft", DU_ATTR_INT, &f.fixleft);
  p->RegisterAttribute(u"fixright", DU_ATTR_INT, &f.fixright);
}

// Group and icon over the control, in grey when it wants that and is plainly
// disabled (a disabled checked control keeps its colours).
int DrawButtonLike(duPlugin* p, const duButtonFields& f, HDC hdc, const RECT* origin, void* dibBits) {
  if (origin == nullptr) return 0;
  const RECT local = LocalRect(p, origin);
  const int state = p->state();
  const bool gray = f.graydisable != 0 && state == DU_STATE_DISABLE;
  if (duStyleGroup* group = StyleGroupByName(p->style())) {
    POINT o{origin->left, origin->top};
    if (gray)
      DrawStyleGroupGray(group, hdc, &o, dibBits, &local, state, p->text());
    else
      group->Draw(hdc, &o, dibBits, &local, state, p->text());
  }
  DrawIcon(f.icon, f.place, gray, hdc, origin, dibBits, local);
  return 1;
}

bool IsUnchecked(duPlugin* p) { return p->state() < DU_STATE_CHECKED; }
