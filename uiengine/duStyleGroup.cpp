#include "uiengine/duStyleGroup.h"

#include <tinyxml.h>

#include <algorithm>
#include <string_view>

#include "uiengine/duAttribute.h"
#include "uiengine/duImageStyle.h"
#include "uiengine/duRectStyle.h"
#include "uiengine/duTextStyle.h"

BOOL duStyleGroup::Load(TiXmlElement* element) {
  if (element == nullptr) return 0;
  for (TiXmlElement* e = element->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    std::string_view tag = e->Value();
    duStyleBase* style = nullptr;
    if (tag == "image") style = CreateStyle(DU_STYLE_IMAGE);
    else if (tag == "text") style = CreateStyle(DU_STYLE_TEXT);
    else if (tag == "rect") style = CreateStyle(DU_STYLE_RECT);
    if (style != nullptr) style->Load(e);
  }
  return 1;
}

void duStyleGroup::Draw(HDC hdc, const POINT* origin, void* dibBits, const RECT* rect, int state,
                        const char16_t* text) {
  for (auto& s : styles_) {
    if ((s->state() & state) != 0) s->Draw(hdc, origin, dibBits, rect, text);
  }
}

void duStyleGroup::AddStyle(duStyleBase* style) {
  if (style != nullptr) styles_.emplace_back(style);
}

duStyleBase* duStyleGroup::CreateStyle(int kind) {
  duStyleBase* s = nullptr;
  switch (kind) {
    case DU_STYLE_IMAGE: s = new duImageStyle(); break;
    case DU_STYLE_TEXT: s = new duTextStyle(); break;
    case DU_STYLE_RECT: s = new duRectStyle(); break;
    default: return nullptr;
  }
  AddStyle(s);
  return s;
}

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

duStyleBase* duStyleGroup::GetStyle(int state) {
  for (auto& s : styles_) {
    if (s->state() == state) return s.get();
  }
  return nullptr;
}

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

void duStyleGroup::CollectImageNames(std::vector<std::u16string>& names) {
  for (auto& s : styles_) {
    if (s->GetType() != DU_STYLE_IMAGE) continue;
    std::u16string pic = static_cast<duImageStyle*>(s.get())->picfile();
    if (!pic.empty()) names.push_back(pic);
  }
}
