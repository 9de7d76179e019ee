#pragma once
// A container that arranges its visible children in one of seven flow
// patterns (rows, columns, equal shares, wrapping rows).
#include "uiengine/controls/duControlDraw.h"

class duLayout : public duPlugin {
 public:
  int OnCreate() override;
  int OnInit() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  int OnMessage(duPlugin* sender, HWND host, int code, LPARAM a, LPARAM b, BOOL* cont) override;

  virtual int type() { return type_; }
  virtual duLayout* type(int v) {
    type_ = v;
    return this;
  }
  virtual int startx() { return startx_; }
  virtual duLayout* startx(int v) {
    startx_ = v;
    return this;
  }
  virtual int starty() { return starty_; }
  virtual duLayout* starty(int v) {
    starty_ = v;
    return this;
  }
  virtual int xspace() { return xspace_; }
  virtual duLayout* xspace(int v) {
    xspace_ = v;
    return this;
  }
  virtual int yspace() { return yspace_; }
  virtual duLayout* yspace(int v) {
    yspace_ = v;
    return this;
  }
  // Arranges the children by the current type (0 and unknown types: none).
  virtual void AdjustChilds();

 protected:
  ~duLayout() override = default;

 private:
  void Row(bool vertical);
  void RowFromEnd(bool vertical);
  void Fill(bool vertical);
  void Wrap();

  int type_ = 0;
  int startx_ = 0;
  int starty_ = 0;
  int xspace_ = 0;
  int yspace_ = 0;
};
