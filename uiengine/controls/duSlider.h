#pragma once
// A slider (track, filled part and thumb choosing a position 0..maxpos,
// reported by SliderChanged) and a progress bar (a percentage shown as a
// filled part inside its borders).
#include "uiengine/controls/duControlDraw.h"

constexpr int DU_EVENT_SLIDERCHANGED = 1;

class duSlider : public duPlugin {
 public:
  int OnCreate() override;
  int OnInit() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  void Resize(const RECT* parentRect) override;
  int OnMouseLeave(POINT* pt) override;
  int OnMouseLDown(POINT* pt) override;
  int OnMouseLUp(POINT* pt) override;
  int OnMouseMove(POINT* pt) override;

  // The position the pixel distance stands for, rounded half up.
  virtual int pos();
  // Moves to position v (ignored above maxpos or with maxpos 0); no event,
  // no redraw.
  virtual duSlider* pos(int v);
  virtual int maxpos() { return maxpos_; }
  virtual duSlider* maxpos(int v);
  virtual int thumbwidth() { return thumbwidth_; }
  virtual duSlider* thumbwidth(int v);
  virtual int thumbheight() { return thumbheight_; }
  virtual duSlider* thumbheight(int v);
  virtual BOOL vert() { return vert_; }
  virtual duSlider* vert(BOOL v);
  virtual const char16_t* forestyle() { return forestyle_; }
  virtual duSlider* forestyle(const char16_t* name);
  virtual const char16_t* thumbstyle() { return thumbstyle_; }
  virtual duSlider* thumbstyle(const char16_t* name);

  // The parts relative to the control's top-left corner.
  RECT ForeRect() const { return fore_; }
  RECT ThumbRect() const { return thumb_; }
  int ThumbState() const { return thumbState_; }

 protected:
  ~duSlider() override = default;

 private:
  void LayOut();
  void LayOutThumb();
  void MoveTo(const POINT& p);
  bool InThumb(const POINT& p);

  char16_t forestyle_[kNameCapacity] = {};
  char16_t thumbstyle_[kNameCapacity] = {};
  int thumbwidth_ = 0;
  int thumbheight_ = 0;
  int maxpos_ = 0;
  int posField_ = 0;
  BOOL vert_ = 0;
  RECT fore_{};
  RECT thumb_{};
  int thumbState_ = DU_STATE_NORMAL;
  float trackLength_ = 0.0f;
  float pixelPos_ = 0.0f;
  BOOL dragging_ = 0;
};

class duProgress : public duPlugin {
 public:
  int OnCreate() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  int OnMouseIn(POINT* pt) override;
  int OnMouseLeave(POINT* pt) override;

  virtual const char16_t* progressstyle() { return progressstyle_; }
  virtual duProgress* progressstyle(const char16_t* name);
  virtual int leftborder() { return leftborder_; }
  virtual duProgress* leftborder(int v) { leftborder_ = v; return this; }
  virtual int rightborder() { return rightborder_; }
  virtual duProgress* rightborder(int v) { rightborder_ = v; return this; }
  virtual int topborder() { return topborder_; }
  virtual duProgress* topborder(int v) { topborder_ = v; return this; }
  virtual int bottomborder() { return bottomborder_; }
  virtual duProgress* bottomborder(int v) { bottomborder_ = v; return this; }
  virtual float position() { return position_; }
  virtual duProgress* position(float v) { position_ = v; return this; }
  virtual int directiontype() { return directiontype_; }
  virtual duProgress* directiontype(int v) { directiontype_ = v; return this; }

  // The filled part for a control drawn at `r`.
  RECT FillArea(const RECT& r) const;

 protected:
  ~duProgress() override = default;

 private:
  float position_ = 50.0f;
  int leftborder_ = 1;
  int rightborder_ = 1;
  int topborder_ = 1;
  int bottomborder_ = 1;
  int directiontype_ = 0;
  char16_t progressstyle_[kNameCapacity] = {};
};
