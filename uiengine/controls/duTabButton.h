#pragma once
// A button that is one tab of a group: every "tabbutton" under the same
// parent. Selecting one shows its page (any plugin of the window, by name)
// and hides the pages of the tabs it deselects.
#include "uiengine/controls/duControlDraw.h"

constexpr int DU_EVENT_TBBSELECTED = 1;

class duTabButton : public duPlugin {
 public:
  int OnCreate() override;
  int OnInit() override;
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  duCtrlBase* text(const char16_t* value) override;
  const char16_t* text() override { return duPlugin::text(); }
  int OnMouseIn(POINT* pt) override;
  int OnMouseLeave(POINT* pt) override;
  int OnMouseLDown(POINT* pt) override;
  int OnMouseLUp(POINT* pt) override;
  // Space chooses the tab the keyboard is on, as a click does.
  int OnKeyDown(int virtualKey, int repeatCount, int flags) override;

  virtual duPlugin* tabpage();
  virtual duTabButton* tabpage(duPlugin* page);
  virtual BOOL selected() { return selected_; }
  // Selects this tab. Tabs are never deselected directly, so a false value
  // does nothing.
  virtual duTabButton* selected(BOOL value);
  // Shown as the chosen tab (or not) with its page, as the program's own
  // state says, without the events of a user's choice; the other tabs of
  // the group are left to the caller.
  void ShowSelected(bool value);
  virtual BOOL autosize() { return autosize_; }
  virtual duTabButton* autosize(BOOL v) {
    autosize_ = v;
    return this;
  }
  virtual int fixleft() { return fixleft_; }
  virtual duTabButton* fixleft(int v) {
    fixleft_ = v;
    return this;
  }
  virtual int fixright() { return fixright_; }
  virtual duTabButton* fixright(int v) {
    fixright_ = v;
    return this;
  }
  virtual const char16_t* icon() { return icon_; }
  // Keeps the name only when an image of that name exists.
  virtual duTabButton* icon(const char16_t* name);
  virtual int iconx() { return place_.iconx; }
  virtual duTabButton* iconx(int v) {
    place_.iconx = v;
    return this;
  }
  virtual int icony() { return place_.icony; }
  virtual duTabButton* icony(int v) {
    place_.icony = v;
    return this;
  }
  virtual int iconwidth() { return place_.iconwidth; }
  virtual duTabButton* iconwidth(int v) {
    place_.iconwidth = v;
    return this;
  }
  virtual int iconheight() { return place_.iconheight; }
  virtual duTabButton* iconheight(int v) {
    place_.iconheight = v;
    return this;
  }
  virtual void ResizeByText(const char16_t* text);

 protected:
  ~duTabButton() override = default;

 private:
  // Deselects the group, raises the events and selects this tab; false when
  // a handler removed this tab meanwhile.
  bool Select(bool byProperty);
  void ShowPage(BOOL show);

  char16_t icon_[kNameCapacity] = {};
  char16_t tabpage_[kNameCapacity] = {};
  BOOL autosize_ = 0;
  int fixleft_ = 0;
  int fixright_ = 0;
  duIconPlacement place_;
  BOOL selected_ = 0;
};
