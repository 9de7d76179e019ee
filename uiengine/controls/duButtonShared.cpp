#include "uiengine/controls/duButtonShared.h"

#include <optional>
#include <vector>

#include "uiengine/duDib.h"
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

namespace {

// Whether the group gives a disabled control a look of its own: a style for
// that state that is not one for every state alike.
bool HasOwnDisabledLook(duStyleGroup* group, int state) {
  const int every = state == DU_STATE_DISABLE ? DU_STATE_NORMALALL : DU_STATE_CHECKEDALL;
  for (int i = 0; group != nullptr && i < group->GetStyleCount(); ++i) {
    const int s = group->GetStyleByIndex(i)->state();
    if ((s & state) != 0 && (s & every) != every) return true;
  }
  return false;
}

// What is drawn over a rectangle while one lives shows faint over what was
// there before (the control's background): a disabled control drawn as an
// enabled one, or in a grey of about the same darkness, would look as if it
// worked.
class Faded {
 public:
  Faded(HDC hdc, void* dibBits, const RECT& rect) {
    RECT clip;
    if (!DibFromDC(hdc, dibBits, &dib_, &clip)) return;
    const RECT bounds{0, 0, dib_.width, dib_.height};
    if (!IntersectRect(&area_, &rect, &clip) || !IntersectRect(&area_, &area_, &bounds)) return;
    for (int y = area_.top; y < area_.bottom; ++y)
      for (int x = area_.left; x < area_.right; ++x) {
        const unsigned char* px = dib_.Pixel(x, y);
        before_.insert(before_.end(), px, px + 3);
      }
  }
  ~Faded() {
    if (before_.empty()) return;
    size_t i = 0;
    for (int y = area_.top; y < area_.bottom; ++y)
      for (int x = area_.left; x < area_.right; ++x) {
        unsigned char* px = dib_.Pixel(x, y);
        for (int c = 0; c < 3; ++c, ++i) px[c] = static_cast<unsigned char>(before_[i] + (px[c] - before_[i]) * 2 / 5);
      }
  }
  Faded(const Faded&) = delete;
  Faded& operator=(const Faded&) = delete;

 private:
  duDib dib_;
  RECT area_{};
  std::vector<unsigned char> before_;
};

// Where the icon lies in the control, as it is drawn.
RECT IconArea(const duIconPlacement& place, const RECT& local) {
  const int w = local.right - local.left, h = local.bottom - local.top;
  const int x = place.iconx == -1 ? (w - place.iconwidth) / 2 : place.iconx;
  const int y = place.icony == -1 ? (h - place.iconheight) / 2 : place.icony;
  return RECT{local.left + x, local.top + y, local.left + x + place.iconwidth, local.top + y + place.iconheight};
}

}  // namespace

// Group and icon over the control, in grey when it wants that and is plainly
// disabled. A disabled one, checked or not, shows the skin's look for that;
// where the skin has none it shows faint, and so does its icon (the skin has
// one picture of it).
int DrawButtonLike(duPlugin* p, const duButtonFields& f, HDC hdc, const RECT* origin, void* dibBits) {
  if (origin == nullptr) return 0;
  const RECT local = LocalRect(p, origin);
  const int state = p->state();
  const bool gray = f.graydisable != 0 && state == DU_STATE_DISABLE;
  const bool disabled = state == DU_STATE_DISABLE || state == DU_STATE_CHECKEDDISABLE;
  duStyleGroup* group = StyleGroupByName(p->style());
  const bool ownLook = disabled && HasOwnDisabledLook(group, state);
  std::optional<Faded> whole;
  if (disabled && !ownLook) whole.emplace(hdc, dibBits, local);
  if (group != nullptr) {
    POINT o{origin->left, origin->top};
    if (gray)
      DrawStyleGroupGray(group, hdc, &o, dibBits, &local, state, p->text());
    else
      group->Draw(hdc, &o, dibBits, &local, state, p->text());
  }
  std::optional<Faded> icon;
  if (ownLook) icon.emplace(hdc, dibBits, IconArea(f.place, local));
  DrawIcon(f.icon, f.place, gray, hdc, origin, dibBits, local);
  return 1;
}

bool IsUnchecked(duPlugin* p) { return p->state() < DU_STATE_CHECKED; }
