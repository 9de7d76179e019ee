/*
 * Forwards every panel helper to the classroom window the panel was made with, so a panel keeps no
 * copy of window state. Each call reads or changes the window's controls, boxes, visit and request
 * channel as they are at that moment. The room state and the own-user check are reached through
 * the window's visit.
 */
#include "classroom/CClassroomPanel.h"

#include "classroom/CDlgClassRoom.h"

HWND CClassroomPanel::Hwnd() const { return window_.m_hWnd; }

bool CClassroomPanel::Exists() const { return window_.Exists(); }

duPlugin* CClassroomPanel::Plugin(const char16_t* name) const { return window_.Plugin(name); }

bool CClassroomPanel::PluginRect(const char16_t* name, RECT* out) const { return window_.PluginRect(name, out); }

std::u16string CClassroomPanel::PluginText(const char16_t* name) const { return window_.PluginText(name); }

void CClassroomPanel::SetPluginText(const char16_t* name, const std::u16string& text, bool redraw) {
  window_.SetPluginText(name, text, redraw);
}

bool CClassroomPanel::IsPluginChecked(const char16_t* name) const { return window_.IsPluginChecked(name); }

void CClassroomPanel::SetPluginChecked(const char16_t* name, bool checked) { window_.SetPluginChecked(name, checked); }

void CClassroomPanel::SetPluginDisabled(const char16_t* name, bool disabled) {
  window_.SetPluginDisabled(name, disabled);
}

void CClassroomPanel::SetPluginVisible(const char16_t* name, bool visible) { window_.SetPluginVisible(name, visible); }

void CClassroomPanel::SetPluginTooltip(const char16_t* name, const std::u16string& tip) {
  window_.SetPluginTooltip(name, tip);
}

void CClassroomPanel::RedrawPlugin(const char16_t* name) { window_.RedrawPlugin(name); }

void CClassroomPanel::Redraw(duPlugin* p, bool wholeWindow) { window_.Redraw(p, wholeWindow); }

void CClassroomPanel::ShowMessage(const std::u16string& text, std::function<void()> ok) {
  // The callback is moved on to the window's message box, which decides when it runs.
  window_.ShowMessage(text, std::move(ok));
}

CClassroomBoxes& CClassroomPanel::Boxes() const { return window_.Boxes(); }

CRoomSession& CClassroomPanel::Visit() const { return window_.Visit(); }

// Looked up through the visit on each call rather than stored in the panel.
CClassroomState& CClassroomPanel::Room() const { return window_.Visit().Room(); }

bool CClassroomPanel::IsOwnUser(int32_t id) const { return window_.Visit().IsOwnUser(id); }

IRoomRequests& CClassroomPanel::Requests() const { return window_.Requests(); }
