#pragma once
// A named, ordered list of styles that draws a rectangle for a draw state.
#include <memory>
#include <string>
#include <vector>

#include "uiengine/duResBase.h"
#include "uiengine/duStyleBase.h"

class duStyleGroup : public duResBase {
 public:
  int GetType() override { return DU_RES_STYLEGROUP; }
  BOOL Load(TiXmlElement* element) override;

  virtual void Draw(HDC hdc, const POINT* origin, void* dibBits, const RECT* rect, int state, const char16_t* text);
  virtual int GetStyleCount() { return static_cast<int>(styles_.size()); }
  virtual void AddStyle(duStyleBase* style);
  virtual duStyleBase* CreateStyle(int kind);
  virtual BOOL RemoveStyle(duStyleBase* style);
  virtual BOOL RemoveStyleAt(int index);
  virtual duStyleBase* GetStyleByIndex(int index);
  virtual duStyleBase* GetStyle(int state);
  virtual void CalcTextSize(int state, const char16_t* text, SIZE* out);

  // The picture names of the group's image styles.
  void CollectImageNames(std::vector<std::u16string>& names);

 private:
  std::vector<std::unique_ptr<duStyleBase, duStyleDeleter>> styles_;
};

// Draws the group's styles that share a bit with `stateMask` in grey: text
// and rectangle colours and image pixels become their grey values for this
// one drawing. Disabled buttons use it.
void DrawStyleGroupGray(duStyleGroup* group, HDC hdc, const POINT* origin, void* dibBits, const RECT* rect,
                        int stateMask, const char16_t* text);
