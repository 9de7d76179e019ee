#pragma once
// What the panels of the classroom window share: the window they live in and
// its skinned controls by name. A panel owns its own state and answers its
// own controls' events; the window lays the panels out and routes messages
// and skin events to them.
//
// Threads: the user-interface thread only. Ownership: the window makes its
// panels with itself and outlives them; a panel never owns the window.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/gui/Window.h"

class CClassroomBoxes;
class CClassroomState;
class CDlgClassRoom;
class CRoomSession;
class IRoomRequests;
class duPlugin;

class CClassroomPanel {
 public:
  CClassroomPanel(const CClassroomPanel&) = delete;
  CClassroomPanel& operator=(const CClassroomPanel&) = delete;

 protected:
  explicit CClassroomPanel(CDlgClassRoom& window) : window_(window) {}
  ~CClassroomPanel() = default;

  // The classroom window (null before it is made and after it is gone).
  HWND Hwnd() const;
  bool Exists() const;
  duPlugin* Plugin(const char16_t* name) const;
  bool PluginRect(const char16_t* name, RECT* out) const;
  std::u16string PluginText(const char16_t* name) const;
  void SetPluginText(const char16_t* name, const std::u16string& text, bool redraw = true);
  bool IsPluginChecked(const char16_t* name) const;
  void SetPluginChecked(const char16_t* name, bool checked);
  void SetPluginDisabled(const char16_t* name, bool disabled);
  void SetPluginVisible(const char16_t* name, bool visible);
  void SetPluginTooltip(const char16_t* name, const std::u16string& tip);
  void RedrawPlugin(const char16_t* name);
  void Redraw(duPlugin* p, bool wholeWindow);
  // A message box over the window with the product's title; `ok` runs once
  // it was answered with OK in this classroom (see CDlgClassRoom::ShowMessage).
  void ShowMessage(const std::u16string& text, std::function<void()> ok = {});
  // The boxes and dialogs over the window, bound to it and its visit.
  CClassroomBoxes& Boxes() const;
  // The visit the window shows, its room state and whether `id` is the
  // own user there.
  CRoomSession& Visit() const;
  CClassroomState& Room() const;
  bool IsOwnUser(int32_t id) const;
  // Where the panel sends its requests to the classroom server: the
  // session's.
  IRoomRequests& Requests() const;

  CDlgClassRoom& window_;
};
