/*
 * Holds a style group's styles in skin order and owns them, destroying each through Destroy when
 * it is removed or when the group ends. Load creates one style per image, text or rect child and
 * loads it. Draw then paints every style whose state mask shares a bit with the requested state,
 * later styles over earlier ones. Lookups by index and by exact state, text measuring and
 * image-name collection all read the same list. DrawStyleGroupGray swaps each style's colours or
 * picture for grey ones, draws, and puts the originals back.
 */
#include "uiengine/duStyleGroup.h"

#include <tinyxml.h>

#include <algorithm>
#include <string_view>

#include "uiengine/duAttribute.h"
#include "uiengine/duImage.h"
#include "uiengine/duResManager.h"
#include "uiengine/duWindowManager.h"
#include "uiengine/duImageStyle.h"
#include "uiengine/duRectStyle.h"
#include "uiengine/duTextStyle.h"

// Other child tags are ignored, and new styles are appended to any already held, so loading twice
// duplicates them.
BOOL duStyleGroup::Load(TiXmlElement* element) {
  if (element == nullptr) return 0;
  for (TiXmlElement* e = element->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    std::string_view tag = e->Value();
    duStyleBase* style = nullptr;
    // CreateStyle has already added the style, so the group owns it before its attributes are
    // read.
    if (tag == "image")
      style = CreateStyle(DU_STYLE_IMAGE);
    else if (tag == "text")
      style = CreateStyle(DU_STYLE_TEXT);
    else if (tag == "rect")
      style = CreateStyle(DU_STYLE_RECT);
    if (style != nullptr) style->Load(e);
  }
  return 1;
}

void duStyleGroup::Draw(HDC hdc, const POINT* origin, void* dibBits, const RECT* rect, int state,
                        const char16_t* text) {
  for (auto& s : styles_) {
    // This is a mask test: a style with state 3 draws for state 1 or 2, and one with state 0 never
    // draws.
    if ((s->state() & state) != 0) s->Draw(hdc, origin, dibBits, rect, text);
  }
}

// The group takes ownership of the style; a null style is ignored.
void duStyleGroup::AddStyle(duStyleBase* style) {
  if (style != nullptr) styles_.emplace_back(style);
}

duStyleBase* duStyleGroup::CreateStyle(int kind) {
  duStyleBase* s = nullptr;
  switch (kind) {
    case DU_STYLE_IMAGE:
      s = new duImageStyle();
      break;
    case DU_STYLE_TEXT:
      s = new duTextStyle();
      break;
    case DU_STYLE_RECT:
      s = new duRectStyle();
      break;
    default:
      return nullptr;
  }
  AddStyle(s);
  return s;
}

// Only the first entry holding this pointer is removed, and erasing it destroys the style. Returns
// 0 when the group does not hold it.
BOOL duStyleGroup::RemoveStyle(duStyleBase* style) {
  auto it = std::find_if(styles_.begin(), styles_.end(), [&](const auto& p) { return p.get() == style; });
  if (it == styles_.end()) return 0;
  styles_.erase(it);
  return 1;
}

BOOL duStyleGroup::RemoveStyleAt(int index) {
  if (index < 0 || index >= GetStyleCount()) return 0;
  styles_.erase(styles_.begin() + index);
  return 1;
}

duStyleBase* duStyleGroup::GetStyleByIndex(int index) {
  if (index < 0 || index >= GetStyleCount()) return nullptr;
  return styles_[static_cast<size_t>(index)].get();
}

// Unlike Draw, this matches the state exactly, so a style with mask 3 is not found for state 1.
duStyleBase* duStyleGroup::GetStyle(int state) {
  for (auto& s : styles_) {
    if (s->state() == state) return s.get();
  }
  return nullptr;
}

// The size is zeroed first, so empty text, or a group without a matching text style, reports 0 by
// 0. Only the first matching text style measures.
void duStyleGroup::CalcTextSize(int state, const char16_t* text, SIZE* out) {
  if (out == nullptr) return;
  out->cx = out->cy = 0;
  if (text == nullptr || *text == 0) return;
  for (auto& s : styles_) {
    if (s->GetType() == DU_STYLE_TEXT && (s->state() & state) != 0) {
      static_cast<duTextStyle*>(s.get())->CalcTextSize(text, out);
      return;
    }
  }
}

// Names are appended as found, so repeats across styles stay, and empty picture names are left
// out.
void duStyleGroup::CollectImageNames(std::vector<std::u16string>& names) {
  for (auto& s : styles_) {
    if (s->GetType() != DU_STYLE_IMAGE) continue;
    std::u16string pic = static_cast<duImageStyle*>(s.get())->picfile();
    if (!pic.empty()) names.push_back(pic);
  }
}

namespace {

// The weights 306, 601 and 117 add up to 1024, so the shift divides by 1024. White stays 255 in
// each channel, and pure red gives 306*255 = 78030, and 78030 >> 10 = 76.
COLORREF Gray(COLORREF c) {
  const int g = ((306 * GetRValue(c) + 601 * GetGValue(c) + 117 * GetBValue(c)) >> 10) & 0xFF;
  return RGB(g, g, g);
}

// The brush and pen are rebuilt from grey colours, and the colours are put back at once. After
// drawing, both are rebuilt again from the restored colours. A style with neither fill nor border
// draws nothing.
void DrawRectGray(duRectStyle* s, HDC hdc, const POINT* origin, void* dibBits, const RECT* rect) {
  if (s->bfill() == 0 && s->bborder() == 0) return;
  const COLORREF fill = s->fillcolor(), border = s->bordercolor();
  if (s->bfill() != 0) {
    s->fillcolor(Gray(fill));
    s->ReCreateHBrush();
    s->fillcolor(fill);
  }
  if (s->bborder() != 0) {
    s->bordercolor(Gray(border));
    s->ReCreateHPen();
    s->bordercolor(border);
  }
  s->Draw(hdc, origin, dibBits, rect, nullptr);
  s->ReCreateHBrush();
  if (s->bborder() != 0) s->ReCreateHPen();
}

// The grey copy is registered under its own name so that the style's Draw, which looks up its
// picture by name, finds it. If that name is already taken, the copy is destroyed and nothing is
// drawn.
void DrawImageGray(duImageStyle* s, HDC hdc, const POINT* origin, void* dibBits, const RECT* rect) {
  duWindowManager* manager = duWindowManager::Instance();
  duResManager* res = manager != nullptr ? manager->duGetResManager() : nullptr;
  if (res == nullptr) return;
  duImage* image = manager->LoadImageByName(s->picfile());
  duImage* gray = image != nullptr ? image->CreateGrayImage() : nullptr;
  if (gray == nullptr) return;
  std::u16string grayName(NameView(gray->name()));
  if (!res->duAddResObj(gray)) {
    gray->Destroy();
    return;
  }
  std::u16string original = s->picfile();
  s->picfile(grayName.c_str());
  s->Draw(hdc, origin, dibBits, rect, nullptr);
  s->picfile(original.c_str());
  // The picture name has been restored, and deleting the entry destroys the grey copy.
  res->duDeleteResObj(grayName.c_str(), DU_RES_IMAGE);
}

}  // namespace

// Styles draw in group order. A text style draws with its colour swapped for the grey one and then
// restored, and types other than text, rect and image are skipped.
void DrawStyleGroupGray(duStyleGroup* group, HDC hdc, const POINT* origin, void* dibBits, const RECT* rect,
                        int stateMask, const char16_t* text) {
  if (group == nullptr || hdc == nullptr || origin == nullptr || dibBits == nullptr || rect == nullptr) return;
  for (int i = 0; i < group->GetStyleCount(); ++i) {
    duStyleBase* style = group->GetStyleByIndex(i);
    if ((style->state() & stateMask) == 0) continue;
    switch (style->GetType()) {
      case DU_STYLE_TEXT: {
        auto* t = static_cast<duTextStyle*>(style);
        const COLORREF colour = t->textcolor();
        t->textcolor(Gray(colour));
        t->Draw(hdc, origin, dibBits, rect, text);
        t->textcolor(colour);
        break;
      }
      case DU_STYLE_RECT:
        DrawRectGray(static_cast<duRectStyle*>(style), hdc, origin, dibBits, rect);
        break;
      case DU_STYLE_IMAGE:
        DrawImageGray(static_cast<duImageStyle*>(style), hdc, origin, dibBits, rect);
        break;
      default:
        break;
    }
  }
}
