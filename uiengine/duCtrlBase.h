/*
 * Declares the abstract base that every windowless control implements: identity and text
 * properties, visibility, state, geometry and anchoring, z-order, alpha, tree links, declared
 * attributes, events, mouse capture and timers. Tree links are all typed as duPlugin pointers, and
 * resources come back as duResBase, so this header needs only forward declarations of both.
 * Because a client calls through fixed table slots, a new operation changes the layout only for
 * later slots, which is why additions go at the end.
 */
#pragma once
// The common operations of every windowless control. Plug-in libraries see a
// plugin only through its table of virtual operations, so the order of the
// declarations below is part of the interface: append, never reorder.
//
// Property pairs are a get followed by a put of the same name; a put returns
// the object it was called on.
#include "uiengine/duGdi.h"

// Forward declarations are enough, since only pointers to these types appear below.
class duPlugin;
class duResBase;

class duCtrlBase {
 public:
  // Ends the object; the protected destructor makes this the only way for outside code to dispose
  // of a control.
  virtual void Destroy() = 0;

  virtual const char16_t* name() = 0;
  // Returns the object itself, so puts can be chained.
  virtual duCtrlBase* name(const char16_t* value) = 0;
  virtual const char16_t* style() = 0;
  virtual duCtrlBase* style(const char16_t* value) = 0;
  virtual const char16_t* text() = 0;
  virtual duCtrlBase* text(const char16_t* value) = 0;
  virtual const char16_t* tooltip() = 0;
  virtual duCtrlBase* tooltip(const char16_t* value) = 0;
  virtual const char16_t* cursor() = 0;
  virtual duCtrlBase* cursor(const char16_t* value) = 0;
  virtual BOOL visible() = 0;
  virtual duCtrlBase* visible(BOOL value) = 0;
  virtual BOOL focus() = 0;
  virtual duCtrlBase* focus(BOOL value) = 0;
  virtual BOOL disable() = 0;
  virtual duCtrlBase* disable(BOOL value) = 0;
  virtual HWND hwnd() = 0;
  virtual duCtrlBase* hwnd(HWND value) = 0;
  virtual int state() = 0;
  virtual duCtrlBase* state(int value) = 0;
  virtual const char16_t* GetType() = 0;
  virtual duCtrlBase* SetType(const char16_t* value) = 0;
  virtual int GetZorder() = 0;
  // Takes both the new z value and a resort flag, so a caller can set z without asking for a
  // resort.
  virtual duCtrlBase* SetZorder(int z, BOOL resort) = 0;
  virtual void GetRect(RECT* out) = 0;
  virtual void SetRect(const RECT* rect) = 0;
  virtual int GetUserValue() = 0;
  virtual duCtrlBase* SetUserValue(int value) = 0;
  // Reads all eight position values at once through out-pointers.
  virtual void GetPosition(int* left, int* top, int* right, int* bottom, int* horzAnchor, int* vertAnchor, int* width,
                           int* height) = 0;
  virtual void SetPosition(int left, int top, int right, int bottom, int horzAnchor, int vertAnchor, int width,
                           int height) = 0;
  // Here all eight getters come first and all eight puts follow. Any reordering to match the other
  // get/put pairs would shift table slots.
  virtual int pos_top() = 0;
  virtual int pos_left() = 0;
  virtual int pos_right() = 0;
  virtual int pos_bottom() = 0;
  virtual int pos_horzanchor() = 0;
  virtual int pos_vertanchor() = 0;
  virtual int pos_width() = 0;
  virtual int pos_height() = 0;
  virtual duCtrlBase* pos_top(int value) = 0;
  virtual duCtrlBase* pos_left(int value) = 0;
  virtual duCtrlBase* pos_right(int value) = 0;
  virtual duCtrlBase* pos_bottom(int value) = 0;
  virtual duCtrlBase* pos_horzanchor(int value) = 0;
  virtual duCtrlBase* pos_vertanchor(int value) = 0;
  virtual duCtrlBase* pos_width(int value) = 0;
  virtual duCtrlBase* pos_height(int value) = 0;
  virtual int alpha() = 0;
  virtual duCtrlBase* alpha(int value) = 0;
  virtual duPlugin* GetParent() = 0;
  virtual duCtrlBase* SetParent(duPlugin* parent) = 0;
  virtual duPlugin* GetFirstChild() = 0;
  virtual duCtrlBase* SetFirstChild(duPlugin* p) = 0;
  virtual duPlugin* GetLastChild() = 0;
  virtual duCtrlBase* SetLastChild(duPlugin* p) = 0;
  virtual duPlugin* GetPreSibling() = 0;
  virtual duCtrlBase* SetPreSibling(duPlugin* p) = 0;
  virtual duPlugin* GetNextSibling() = 0;
  virtual duCtrlBase* SetNextSibling(duPlugin* p) = 0;
  virtual int GetAttributeCount() = 0;
  virtual const char16_t* GetAttributeName(int index) = 0;
  virtual BOOL SaveAttributes() = 0;
  virtual int GetChildCount() = 0;
  virtual duPlugin* GetPluginByName(const char16_t* name) = 0;
  virtual void Redraw(BOOL wholeWindow) = 0;
  virtual void HookWindowMessages() = 0;
  // The field arrives as void*, so nothing in this signature checks that its real type suits
  // typeCode.
  virtual BOOL RegisterAttribute(const char16_t* name, int typeCode, void* field) = 0;
  virtual void Resize(const RECT* parentRect) = 0;
  virtual duResBase* GetResObj(const char16_t* name, int type) = 0;
  virtual BOOL RegisterEvent(int code, const char16_t* name, int firstType, int secondType) = 0;
  // Both event arguments travel as LPARAM, and the handler's LRESULT is returned to the caller.
  virtual LRESULT FireEvent(duPlugin* sender, int code, LPARAM first, LPARAM second) = 0;
  virtual duPlugin* Clone(duPlugin* parent, int index) = 0;
  virtual duPlugin* SetCapture() = 0;
  virtual void ReleaseCapture() = 0;
  // Timers are named by a caller-chosen integer id; KillTimer takes the same id.
  virtual BOOL SetTimer(int id, int milliseconds) = 0;
  virtual BOOL KillTimer(int id) = 0;

 protected:
  // Objects end through Destroy, never through a delete from outside.
  virtual ~duCtrlBase() = default;
};
