#pragma once
// The base of every control and of the skinned window. It forwards the common
// operations to its item (duItemBase) and adds the absolute geometry, the
// input hooks and the three per-control operations. Controls derive from it,
// override hooks and append their own operations after these.
#include "uiengine/duCtrlBase.h"
#include "uiengine/duPluginHandle.h"

class duItemBase;

class duPlugin : public duCtrlBase {
 public:
  duPlugin() = default;
  duPlugin(const duPlugin&) = delete;
  duPlugin& operator=(const duPlugin&) = delete;

  // Frees this plugin only; the item destroys its plugin, not the reverse.
  void Destroy() override;
  virtual duItemBase* GetItemBase() { return item_; }
  // Stores the item only when none is stored yet.
  virtual void SetItemBase(duItemBase* item);

  const char16_t* name() override;
  duCtrlBase* name(const char16_t* value) override;
  const char16_t* style() override;
  duCtrlBase* style(const char16_t* value) override;
  const char16_t* text() override;
  duCtrlBase* text(const char16_t* value) override;
  const char16_t* tooltip() override;
  duCtrlBase* tooltip(const char16_t* value) override;
  const char16_t* cursor() override;
  duCtrlBase* cursor(const char16_t* value) override;
  BOOL visible() override;
  duCtrlBase* visible(BOOL value) override;
  BOOL focus() override;
  duCtrlBase* focus(BOOL value) override;
  BOOL disable() override;
  duCtrlBase* disable(BOOL value) override;
  HWND hwnd() override;
  duCtrlBase* hwnd(HWND value) override;
  int state() override;
  duCtrlBase* state(int value) override;
  const char16_t* GetType() override;
  duCtrlBase* SetType(const char16_t* value) override;
  int GetZorder() override;
  duCtrlBase* SetZorder(int z, BOOL resort) override;
  void GetRect(RECT* out) override;
  void SetRect(const RECT* rect) override;
  int GetUserValue() override;
  duCtrlBase* SetUserValue(int value) override;
  void GetPosition(int* l, int* t, int* r, int* b, int* h, int* v, int* w, int* ht) override;
  void SetPosition(int left, int top, int right, int bottom, int horzAnchor, int vertAnchor, int width,
                   int height) override;
  int pos_top() override;
  int pos_left() override;
  int pos_right() override;
  int pos_bottom() override;
  int pos_horzanchor() override;
  int pos_vertanchor() override;
  int pos_width() override;
  int pos_height() override;
  duCtrlBase* pos_top(int value) override;
  duCtrlBase* pos_left(int value) override;
  duCtrlBase* pos_right(int value) override;
  duCtrlBase* pos_bottom(int value) override;
  duCtrlBase* pos_horzanchor(int value) override;
  duCtrlBase* pos_vertanchor(int value) override;
  duCtrlBase* pos_width(int value) override;
  duCtrlBase* pos_height(int value) override;
  int alpha() override;
  duCtrlBase* alpha(int value) override;
  duPlugin* GetParent() override;
  duCtrlBase* SetParent(duPlugin* parent) override;
  duPlugin* GetFirstChild() override;
  duCtrlBase* SetFirstChild(duPlugin* p) override;
  duPlugin* GetLastChild() override;
  duCtrlBase* SetLastChild(duPlugin* p) override;
  duPlugin* GetPreSibling() override;
  duCtrlBase* SetPreSibling(duPlugin* p) override;
  duPlugin* GetNextSibling() override;
  duCtrlBase* SetNextSibling(duPlugin* p) override;
  int GetAttributeCount() override;
  const char16_t* GetAttributeName(int index) override;
  BOOL SaveAttributes() override;
  int GetChildCount() override;
  duPlugin* GetPluginByName(const char16_t* name) override;
  void Redraw(BOOL wholeWindow) override;
  void HookWindowMessages() override;
  BOOL RegisterAttribute(const char16_t* name, int typeCode, void* field) override;
  void Resize(const RECT* parentRect) override;
  duResBase* GetResObj(const char16_t* name, int type) override;
  BOOL RegisterEvent(int code, const char16_t* name, int firstType, int secondType) override;
  LRESULT FireEvent(duPlugin* sender, int code, LPARAM first, LPARAM second) override;
  duPlugin* Clone(duPlugin* parent, int index) override;
  duPlugin* SetCapture() override;
  void ReleaseCapture() override;
  BOOL SetTimer(int id, int milliseconds) override;
  BOOL KillTimer(int id) override;

  // Absolute geometry: one edge of the current rectangle, no layout.
  virtual int left();
  virtual duPlugin* left(int value);
  virtual int top();
  virtual duPlugin* top(int value);
  virtual int right();
  virtual duPlugin* right(int value);
  virtual int bottom();
  virtual duPlugin* bottom(int value);
  virtual int width();
  virtual duPlugin* width(int value);
  virtual int height();
  virtual duPlugin* height(int value);

  // Hooks; the defaults do nothing and return 0.
  virtual int OnMessage(duPlugin* sender, HWND host, int messageOrCode, LPARAM a, LPARAM b, BOOL* cont);
  virtual int OnMouseIn(POINT* pt);
  virtual int OnMouseLeave(POINT* pt);
  virtual int OnMouseLDown(POINT* pt);
  virtual int OnMouseLUp(POINT* pt);
  virtual int OnMouseRDown(POINT* pt);
  virtual int OnMouseRUp(POINT* pt);
  virtual int OnMouseHover(POINT* pt);
  virtual int OnMouseMove(POINT* pt);
  virtual int OnMouseDbClick(POINT* pt);
  virtual int OnMouseWheel(int keys, int delta, POINT* screenPoint);
  virtual int OnCaptureChanged(duPlugin* newCapture);
  virtual int OnKillFocus();
  virtual int OnSetFocus();
  virtual int OnKeyDown(int virtualKey, int repeatCount, int flags);
  virtual int OnKeyUp(int virtualKey, int repeatCount, int flags);
  virtual int OnTimer(int id);
  virtual int OnReserved(int value);

  // Per control: declare attributes and events; finish once the window's
  // tree exists; draw into `hdc`, whose (0, 0) stands for origin's top-left.
  virtual int OnCreate() { return 0; }
  virtual int OnInit() { return 0; }
  virtual int DrawObject(HDC hdc, const RECT* origin, void* dibBits) = 0;

  // The handle that outlives this plugin (null before the item is attached).
  duPluginHandle GetHandle();

 protected:
  ~duPlugin() override = default;

 private:
  duItemBase* item_ = nullptr;
};
