#pragma once
// The window family of the classroom's small popups and its rich-edit
// fields: one window class whose procedure hands each message to the object
// that owns the window, through a table of handlers per class. The popups
// never take the activation from the window that opened them.
#include <string>

#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"

class CBODWindowBase;

using BODMessageHandler = LRESULT (CBODWindowBase::*)(WPARAM, LPARAM);

struct BODMessageMapEntry {
  UINT message;  // 0 ends a map
  BODMessageHandler handler;
};

struct BODMessageMap {
  const BODMessageMap* (*base)();  // the base class's map, or null
  const BODMessageMapEntry* entries;
};

// The class every window of this family is made with unless a caller names
// another.
inline constexpr const char16_t* kBODWindowClass = u"BODWINDOW:121";

class CBODWindowBase {
 public:
  CBODWindowBase() = default;
  CBODWindowBase(const CBODWindowBase&) = delete;
  CBODWindowBase& operator=(const CBODWindowBase&) = delete;
  // Forgets the window (it stays, if it still exists).
  virtual ~CBODWindowBase();

  // A null class name means the family's own class, registered on first use.
  virtual bool Create(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width, int height,
                      HWND parent, HMENU menuOrId, HINSTANCE instance);
  virtual bool CreateEx(LPCWSTR className, LPCWSTR windowName, DWORD exStyle, DWORD style, int x, int y, int width,
                        int height, HWND parent, HMENU menuOrId, HINSTANCE instance);
  // Routes an existing window's messages through this object; false, doing
  // nothing, when the object already subclasses a window.
  virtual bool SubclassWindow(HWND hwnd);
  virtual LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool RegisterWindowClass(HINSTANCE instance);
  virtual BODMessageHandler FindMessageHandler(UINT message);
  virtual const BODMessageMap* GetMessageMap() { return nullptr; }

  HWND GetHWND() const { return m_hWnd; }
  void SetSkinWindowName(const std::u16string& name) { m_skinWindowName = name; }
  const std::u16string& GetSkinWindowName() const { return m_skinWindowName; }

  static LRESULT SharedWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // The object that owns `hwnd`, or null.
  static CBODWindowBase* FromHandle(HWND hwnd);

 protected:
  HWND m_hWnd = nullptr;
  std::u16string m_skinWindowName;
  WNDPROC m_prevWndProc = nullptr;
};

// A popup that keeps the activation on the window below: Create runs a loop
// that feeds the popup every pointer and key message of the thread until the
// popup closes itself, the user presses outside it or Escape, or the owner
// loses the activation; then it destroys the window.
class CBODNoActivePopupWindow : public CBODWindowBase {
 public:
  using CBODWindowBase::Create;
  // 0 once the loop has ended; -1 when the owner is no window or the popup
  // could not be created.
  virtual int Create(HWND owner, int x, int y, int width, int height, HINSTANCE instance, LPCWSTR windowName);
  virtual LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
  virtual LRESULT OnCreate(WPARAM wParam, LPARAM lParam);
  virtual LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
  // Escape closes the popup without a choice.
  virtual LRESULT OnKeyDown(WPARAM wParam, LPARAM lParam);

  void SetCloseFlag(int flag) { m_closeFlag = flag; }
  int GetCloseFlag() const { return m_closeFlag; }
  HWND GetOwner() const { return m_owner; }

  const BODMessageMap* GetMessageMap() override;
  static const BODMessageMap* MessageMap();

 protected:
  void RunModalLoop();
  // The owner's top-level window, whose activation the popup watches.
  HWND ActiveRoot() const;

  int m_closeFlag = 0;
  HWND m_owner = nullptr;
  int m_x = 0;
  int m_y = 0;
  int m_width = 0;
  int m_height = 0;
};

// A rich text control ("RichEdit20W") of this family; it leaves its
// background to its own painting.
class CBODRichEdit : public CBODWindowBase {
 public:
  const BODMessageMap* GetMessageMap() override;
  LRESULT OnEraseBackground(WPARAM wParam, LPARAM lParam);
};

// The id a popup is created with.
inline constexpr int kPopupChildId = 8001;
