#pragma once
// A windowless scroll bar: two arrows, a track and a thumb over an abstract
// range (maxpos, page, pos). Every movement is reported to the parent as
// VScroll (vertical) or HScroll (horizontal) with a scroll code and the new
// position; the list boxes own one each.
#include "uiengine/controls/duControlDraw.h"

constexpr int DU_EVENT_VSCROLL = 1;
constexpr int DU_EVENT_HSCROLL = 2;

// Scroll codes, the first argument of VScroll and HScroll.
enum duScrollCode {
  DU_SB_NONE = 0,       // a press or repeat that moved nothing
  DU_SB_LINEUP = 1,     // up (left) arrow
  DU_SB_LINEDOWN = 2,   // down (right) arrow
  DU_SB_THUMB = 3,      // thumb drag
  DU_SB_PAGEUP = 4,     // track before the thumb
  DU_SB_PAGEDOWN = 5,   // track after the thumb
  DU_SB_WHEELUP = 6,    // wheel turned away from the user
  DU_SB_WHEELDOWN = 7,  // wheel turned towards the user
};

// Parts under the pointer.
enum duScrollPart {
  DU_SBP_NONE = 0,
  DU_SBP_UP = 1,
  DU_SBP_PAGEUP = 2,
  DU_SBP_THUMB = 3,
  DU_SBP_PAGEDOWN = 4,
  DU_SBP_DOWN = 5,
};

class duScroll : public duPlugin {
 public:
  int OnCreate() override;
  int OnInit() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  void Resize(const RECT* parentRect) override;
  int OnMouseLeave(POINT* pt) override;
  int OnMouseLDown(POINT* pt) override;
  int OnMouseLUp(POINT* pt) override;
  int OnMouseMove(POINT* pt) override;
  int OnMouseWheel(int keys, int delta, POINT* screenPoint) override;
  int OnTimer(int id) override;

  // Recomputes the part rectangles from the bar's rectangle; no redraw.
  virtual void RefreshScrollBar();
  // Puts of the range ignore negative values and neither clamp, redraw nor
  // raise an event.
  virtual int maxpos() { return maxpos_; }
  virtual duScroll* maxpos(int v);
  virtual int pos() { return pos_; }
  virtual duScroll* pos(int v);
  virtual int page() { return page_; }
  virtual duScroll* page(int v);
  virtual int arrowheight() { return arrowheight_; }
  virtual duScroll* arrowheight(int v);
  virtual BOOL vert() { return vert_; }
  virtual duScroll* vert(BOOL v);
  virtual int step() { return step_; }
  virtual duScroll* step(int v);
  virtual const char16_t* upstyle() { return upstyle_; }
  virtual duScroll* upstyle(const char16_t* name);
  virtual const char16_t* downstyle() { return downstyle_; }
  virtual duScroll* downstyle(const char16_t* name);
  virtual const char16_t* thumbstyle() { return thumbstyle_; }
  virtual duScroll* thumbstyle(const char16_t* name);

  // Part rectangles relative to the bar's top-left corner, by duScrollPart.
  RECT PartRect(int part) const;
  int PartState(int part) const;
  int CurrentPart() const { return part_; }
  BOOL Dragging() const { return dragging_; }
  int TimerId() const { return timerId_; }

 protected:
  ~duScroll() override = default;

 private:
  int HitTest(const POINT& local) const;
  POINT Local(const POINT& p);
  bool Inside(const POINT& p);
  float TrackLength();
  float ThumbLength();
  // The position a move of `part` leads to, and its scroll code.
  int MovedPos(int part, int* code);
  // Stores pos, lays out, redraws and raises the event; false when the bar
  // went away during its own event.
  bool Report(int code);
  void SetPartState(int part, int state);
  void StopTimer();
  void DragTo(const POINT& p);

  int maxpos_ = 0;
  int pos_ = 0;
  int page_ = 0;
  int arrowheight_ = 0;
  BOOL vert_ = 1;
  int step_ = 1;
  char16_t upstyle_[kNameCapacity] = {};
  char16_t downstyle_[kNameCapacity] = {};
  char16_t thumbstyle_[kNameCapacity] = {};
  RECT up_{}, down_{}, before_{}, after_{}, thumb_{};
  int upState_ = DU_STATE_NORMAL;
  int downState_ = DU_STATE_NORMAL;
  int thumbState_ = DU_STATE_NORMAL;
  int part_ = DU_SBP_NONE;
  int pageAtPointer_ = 0;
  BOOL dragging_ = 0;
  int dragX_ = 0, dragY_ = 0, dragPos_ = 0;
  int timerId_ = 0;
  bool timerRunning_ = false;
};
