#pragma once
// A text entry: a platform "EDIT" window created from skin attributes and
// hosted like any "hwndobj". The skin draws the edit's border into the
// edit's non-client area and its background through the brush the host
// hands the edit; small plugins inside the edit element sit in the border
// and react to the mouse there.
#include <vector>

#include "uiengine/controls/duHwndObj.h"

class duEdit : public duHwndObj {
 public:
  void Destroy() override;
  const char16_t* text() override;
  duCtrlBase* text(const char16_t* value) override;
  int OnMessage(duPlugin* sender, HWND host, int message, LPARAM a, LPARAM b, BOOL* cont) override;
  int OnCreate() override;
  int OnInit() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  virtual int leftborder() { return leftborder_; }
  virtual duEdit* leftborder(int v) {
    leftborder_ = v;
    return this;
  }
  virtual int topborder() { return topborder_; }
  virtual duEdit* topborder(int v) {
    topborder_ = v;
    return this;
  }
  virtual int rightborder() { return rightborder_; }
  virtual duEdit* rightborder(int v) {
    rightborder_ = v;
    return this;
  }
  virtual int bottomborder() { return bottomborder_; }
  virtual duEdit* bottomborder(int v) {
    bottomborder_ = v;
    return this;
  }
  virtual int resid() { return resid_; }
  virtual duEdit* resid(int v) {
    resid_ = v;
    return this;
  }
  virtual const char16_t* font() { return font_; }
  virtual duEdit* font(const char16_t* name);
  virtual COLORREF textcolor() { return textcolor_; }
  virtual duEdit* textcolor(COLORREF v) {
    textcolor_ = v;
    return this;
  }
  virtual BOOL multiline() { return multiline_; }
  virtual duEdit* multiline(BOOL v) {
    multiline_ = v;
    return this;
  }
  virtual BOOL password() { return password_; }
  virtual duEdit* password(BOOL v) {
    password_ = v;
    return this;
  }
  virtual BOOL wantreturn() { return wantreturn_; }
  virtual duEdit* wantreturn(BOOL v) {
    wantreturn_ = v;
    return this;
  }

  // The window style OnInit gives the EDIT window for these attributes.
  static DWORD EditStyle(BOOL multiline, BOOL password, BOOL wantreturn);

 protected:
  ~duEdit() override;

 private:
  // The window rectangle W (at 0, 0) and the client rectangle C within it.
  bool Geometry(RECT* w, RECT* c);
  bool Interactive();
  void PaintBorder();
  HBRUSH BackgroundBrush(HDC requestDc);
  void Hover(POINT client);
  void BorderClick(UINT message, POINT client);
  void Leave();
  void DrawStyles(HDC dc, void* bits, const RECT& w, bool withText);

  char16_t font_[kNameCapacity] = {};
  int resid_ = 0;
  int leftborder_ = 0;
  int rightborder_ = 0;
  int topborder_ = 0;
  int bottomborder_ = 0;
  COLORREF textcolor_ = 0;
  BOOL multiline_ = 0;
  BOOL password_ = 0;
  BOOL wantreturn_ = 0;
  HBRUSH background_ = nullptr;
  // Held by handle: a border plugin removed by the host drops out.
  std::vector<duPluginHandle> border_;
  duPluginHandle borderHot_;
};
