/*
 * Declares a font resource whose getters and chainable setters (each returns this) hold the font's
 * description. The setters change only fields: the handle reflects them only once CreateFont runs
 * again. The destructor is protected, so outside code cannot delete a font directly.
 */
#pragma once
// A font resource: the skin's description and the font handle made from it.
#include "uiengine/duResBase.h"

class duFont : public duResBase {
 public:
  int GetType() override { return DU_RES_FONT; }
  BOOL Load(TiXmlElement* element) override;
  // The font an element of the skin describes, as Load makes it.
  static LOGFONTW Describe(TiXmlElement* element);

  virtual int height() { return height_; }
  virtual duFont* height(int v) {
    height_ = v;
    return this;
  }
  virtual int weight() { return weight_; }
  virtual duFont* weight(int v) {
    weight_ = v;
    return this;
  }
  virtual BOOL italic() { return italic_; }
  virtual duFont* italic(BOOL v) {
    italic_ = v;
    return this;
  }
  virtual BOOL underline() { return underline_; }
  virtual duFont* underline(BOOL v) {
    underline_ = v;
    return this;
  }
  virtual BOOL strikeout() { return strikeout_; }
  virtual duFont* strikeout(BOOL v) {
    strikeout_ = v;
    return this;
  }
  virtual const char16_t* font() { return face_; }
  virtual duFont* font(const char16_t* face);
  virtual HFONT hFont() { return handle_; }
  // This replaces handle_ without deleting the previous handle. The new handle then counts as
  // owned and is deleted by the next CreateFont or by the destructor.
  virtual duFont* hFont(HFONT v) {
    handle_ = v;
    return this;
  }
  virtual HFONT CreateFont();

 protected:
  ~duFont() override;

 private:
  // These defaults hold only for a font that never passes through Load, because Load overwrites
  // every one of them with what Describe returns.
  int height_ = 12;
  int weight_ = 400;
  BOOL italic_ = 0, underline_ = 0, strikeout_ = 0;
  char16_t face_[kNameCapacity] = {};
  HFONT handle_ = nullptr;
};
