/*
 * Declares a tab-strip plugin whose per-tab data lives in heap duTabRecord objects owned by the
 * tabs_ vector, so a record keeps its address when tabs are inserted or removed around it. Every
 * per-tab accessor takes a position into that vector and goes through the private Tab lookup.
 * Strip-wide settings for the close and scroll buttons sit in fields of the control, each with a
 * getter and a chaining setter. Selection, hover and the scroll buttons' enabled and draw states
 * are kept apart from the records, in selected_, hot_ and the pre/next fields.
 */
#pragma once
// A strip of tabs filling the control, in a row or a column. Each tab has a
// caption, an optional icon, an optional close button and a page plugin
// shown while it is selected. Tabs that do not fit are reached by scrolling
// the strip one tab at a time with a previous and a next button. The skin
// declares the strip; tabs come only from InsertTab.
#include <memory>
#include <vector>

#include "uiengine/controls/duControlDraw.h"

// One tab's settings and draw state. Text, icon, page and style are fixed char16_t fields of
// kNameCapacity units rather than owned strings, so a record holds its names by value.
struct duTabRecord {
  // Starts as 1, so a freshly built record counts as shown until something clears it.
  BOOL shown = 1;
  char16_t text[kNameCapacity] = {};
  int width = 0;
  int height = 0;
  int textWidth = 0;
  int textHeight = 0;
  int firstMargin = 0;
  int secondMargin = 0;
  BOOL autosize = 0;
  int iconLeft = 0;
  int iconTop = 0;
  int iconWidth = 0;
  int iconHeight = 0;
  char16_t icon[kNameCapacity] = {};
  // The tab and its close button each keep their own draw state, and both start at
  // DU_STATE_NORMAL.
  int state = DU_STATE_NORMAL;
  BOOL closable = 0;
  int closeState = DU_STATE_NORMAL;
  char16_t page[kNameCapacity] = {};
  char16_t style[kNameCapacity] = {};
};

// The only destructor is protected, so code outside the class hierarchy cannot delete a duTabCtrl
// directly.
class duTabCtrl : public duPlugin {
 public:
  int OnCreate() override;
  int OnInit() override { return 0; }
  int DrawObject(HDC hdc, const RECT* origin, void* dibBits) override;
  int OnMouseLeave(POINT* pt) override;
  int OnMouseLDown(POINT* pt) override;
  int OnMouseLUp(POINT* pt) override;
  int OnMouseMove(POINT* pt) override;

  virtual int GetDockType() { return docktype_; }
  virtual int GetTabCount() { return static_cast<int>(tabs_.size()); }
  virtual duPlugin* GetTabPage(int pos);
  virtual void SetTabPage(int pos, duPlugin* page);
  virtual int GetSelTab() { return selected_; }
  virtual BOOL SetSelTab(int pos);
  virtual BOOL InsertTab(int pos, const char16_t* text, BOOL autosize, int firstMargin, int secondMargin, int width,
                         int height, const char16_t* icon, int iconLeft, int iconTop, int iconWidth, int iconHeight,
                         duPlugin* page, BOOL select, BOOL closable);
  virtual BOOL RemoveTab(int pos, BOOL removePage);
  virtual void RemoveAllTabs(BOOL removePages);
  virtual BOOL GetTabRect(int pos, RECT* out);
  virtual void GetTabStripRect(RECT* out);
  virtual int GetFirstShownTab();
  virtual int GetLastShownTab();
  virtual BOOL IsTabShown(int pos);
  virtual const char16_t* GetTabText(int pos);
  virtual void SetTabText(int pos, const char16_t* text);
  virtual const char16_t* GetTabStyle(int pos);
  virtual void SetTabStyle(int pos, const char16_t* name);
  virtual int GetTabIconLeft(int pos);
  virtual void SetTabIconLeft(int pos, int v);
  virtual int GetTabIconTop(int pos);
  virtual void SetTabIconTop(int pos, int v);
  virtual int GetTabIconWidth(int pos);
  virtual void SetTabIconWidth(int pos, int v);
  virtual int GetTabIconHeight(int pos);
  virtual void SetTabIconHeight(int pos, int v);
  virtual const char16_t* GetTabIcon(int pos);
  virtual void SetTabIcon(int pos, const char16_t* name);
  virtual BOOL GetTabIconRect(int pos, RECT* out);
  virtual BOOL GetTabCloseButton(int pos);
  virtual void SetTabCloseButton(int pos, BOOL closable);
  virtual BOOL GetTabAutoSize(int pos);
  virtual void SetTabAutoSize(int pos, BOOL autosize);
  virtual int GetTabFirstMargin(int pos);
  virtual void SetTabFirstMargin(int pos, int v);
  virtual int GetTabSecondMargin(int pos);
  virtual void SetTabSecondMargin(int pos, int v);
  virtual void GetTabTextSize(int pos, int* size);
  virtual void MeasureTab(int pos);
  virtual int closebuttonleft() { return closebuttonleft_; }
  // Each setter of a strip-wide setting returns a duTabCtrl*, which lets calls be chained.
  virtual duTabCtrl* closebuttonleft(int v);
  virtual int closebuttontop() { return closebuttontop_; }
  virtual duTabCtrl* closebuttontop(int v);
  virtual int closebuttonwidth() { return closebuttonwidth_; }
  virtual duTabCtrl* closebuttonwidth(int v);
  virtual int closebuttonheight() { return closebuttonheight_; }
  virtual duTabCtrl* closebuttonheight(int v);
  virtual const char16_t* closebuttonstyle() { return closebuttonstyle_; }
  virtual duTabCtrl* closebuttonstyle(const char16_t* name);
  virtual void GetCloseButtonRect(int pos, RECT* out);
  virtual BOOL showprenextbutton() { return showprenextbutton_; }
  virtual duTabCtrl* showprenextbutton(BOOL v);
  virtual int prenextbuttonleft() { return prenextbuttonleft_; }
  virtual duTabCtrl* prenextbuttonleft(int v);
  virtual int prenextbuttontop() { return prenextbuttontop_; }
  virtual duTabCtrl* prenextbuttontop(int v);
  virtual int prenextbuttonwidth() { return prenextbuttonwidth_; }
  virtual duTabCtrl* prenextbuttonwidth(int v);
  virtual int prenextbuttonheight() { return prenextbuttonheight_; }
  virtual duTabCtrl* prenextbuttonheight(int v);
  virtual int prenextbuttonspace() { return prenextbuttonspace_; }
  virtual duTabCtrl* prenextbuttonspace(int v);
  virtual void GetPreNextRect(RECT* out);
  virtual BOOL GetPreButtonEnabled() { return preEnabled_; }
  // These inline setters only store the flag; nothing here redraws the control or recomputes the
  // buttons' states.
  virtual void SetPreButtonEnabled(BOOL v) { preEnabled_ = v; }
  virtual const char16_t* prebuttonstyle() { return prebuttonstyle_; }
  virtual duTabCtrl* prebuttonstyle(const char16_t* name);
  virtual void GetPreButtonRect(RECT* out);
  virtual BOOL GetNextButtonEnabled() { return nextEnabled_; }
  virtual void SetNextButtonEnabled(BOOL v) { nextEnabled_ = v; }
  virtual const char16_t* nextbuttonstyle() { return nextbuttonstyle_; }
  virtual duTabCtrl* nextbuttonstyle(const char16_t* name);
  virtual void GetNextButtonRect(RECT* out);

  int GetHotTab() const { return hot_; }
  int GetPreButtonState() const { return preState_; }
  int GetNextButtonState() const { return nextState_; }
  // Read-only view for drawing code. The pointer comes straight from Tab, so it stays tied to the
  // record's lifetime in tabs_ and to whatever Tab returns for a bad position.
  const duTabRecord* GetTabRecord(int pos) const { return Tab(pos); }

 protected:
  ~duTabCtrl() override;

 private:
  // Tab is const yet hands back a mutable record. This works because tabs_ holds pointers: const
  // applies to the vector, not to the records it points at.
  duTabRecord* Tab(int pos) const;
  // IsRow holds for docktype_ 0 or 2 and IsColumn for 1 or 3. Any other value makes both false, so
  // code branching on one of them must also cope with neither.
  bool IsRow() const { return docktype_ == 0 || docktype_ == 2; }
  bool IsColumn() const { return docktype_ == 1 || docktype_ == 3; }
  int Extent(const duTabRecord& tab) const;
  void ExtentPair(const duTabRecord& tab, int* width, int* height) const;
  int StripLength();
  bool Overflows();
  void UpdatePreNext();
  void ScrollBack();
  void ScrollForward();
  int HitTest(const POINT& p);
  BOOL SelectedClosable();
  bool InsideSelectedClose(const POINT& p);
  bool PlaceInTab(int pos, int left, int top, int width, int height, RECT* out);
  bool UpdateButtonHover(const POINT& p);

  int docktype_ = 0;
  char16_t tabstyle_[kNameCapacity] = {};
  int closebuttonleft_ = 0;
  int closebuttontop_ = 0;
  int closebuttonwidth_ = 0;
  int closebuttonheight_ = 0;
  char16_t closebuttonstyle_[kNameCapacity] = {};
  BOOL showprenextbutton_ = 0;
  int prenextbuttonleft_ = 0;
  int prenextbuttontop_ = 0;
  int prenextbuttonwidth_ = 0;
  int prenextbuttonheight_ = 0;
  int prenextbuttonspace_ = 0;
  char16_t prebuttonstyle_[kNameCapacity] = {};
  char16_t nextbuttonstyle_[kNameCapacity] = {};
  // Each record is owned here. Inserting or erasing moves only the unique_ptrs, so a raw record
  // pointer stays valid until its own entry is removed.
  std::vector<std::unique_ptr<duTabRecord>> tabs_;
  // Starts at -1, before any tab exists; GetSelTab returns it unchanged, so callers must expect
  // -1.
  int selected_ = -1;
  // Uses the same -1 sentinel as selected_ at start.
  int hot_ = -1;
  // Both scroll buttons start disabled (0).
  BOOL preEnabled_ = 0;
  BOOL nextEnabled_ = 0;
  int preState_ = DU_STATE_NORMAL;
  int nextState_ = DU_STATE_NORMAL;
};
