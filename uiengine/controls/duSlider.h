#pragma once
// A track with a filled part and a thumb that the user drags or clicks to
// choose a position 0..maxpos, reported by SliderChanged.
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
