/*
 * Runs a skinned pop-up of buttons named by a number followed by "_face". ShowFacePicker resets
 * m_chosen and calls Create. WM_CREATE then attaches the DlgFaceWindow template unshown and places
 * it centred above the given point, kept on screen. A click on a matching button stores its number
 * and sets the close flag. ShowFacePicker returns that number, or -1 when none was chosen or
 * creation failed.
 */
#include "dialogs/CFaceWindow.h"

#include <algorithm>
#include <cstdlib>

#include "dialogs/PopupPlacement.h"
#include "dialogs/SkinHelpers.h"
#include "platform/widgets/RichEdit.h"
#include "uiengine/duPlugin.h"
#include "uiengine/duWindow.h"
#include "uiengine/duWindowManager.h"

namespace {
constexpr const char16_t* kTemplate = u"DlgFaceWindow";
}

const BODMessageMap* CFaceWindow::GetMessageMap() {
  static const BODMessageMapEntry entries[] = {
      {WM_CREATE, static_cast<BODMessageHandler>(&CFaceWindow::OnCreate)},
      {WM_DESTROY, static_cast<BODMessageHandler>(&CFaceWindow::OnDestroy)},
      {WM_SKIN_NOTIFY, static_cast<BODMessageHandler>(&CFaceWindow::OnSkinNotify)},
      {0, nullptr},
  };
  static const BODMessageMap map{&CBODNoActivePopupWindow::MessageMap, entries};
  return &map;
}

POINT CFaceWindow::PickerPosition(int x, int y, int width, int height) {
  // For example, x 400, y 300 with a 200x120 picker gives 300,180, while x 100, y 50 gives 0,0.
  return POINT{std::max(0, x - width / 2), std::max(0, y - height)};
}

// "12_face" gives 12 and "-3_face" gives -3, which OnSkinNotify ignores. "12face", "_face" and
// values over 1000000 give -1. Only the five characters after the digits are checked, so
// "12_faces" also gives 12.
int CFaceWindow::FaceNumber(const char16_t* name) {
  if (!name) return -1;
  // "%d_face": an optional sign and digits, then the suffix
  const char16_t* p = name;
  bool negative = false;
  if (*p == u'-' || *p == u'+') negative = *p++ == u'-';
  if (*p < u'0' || *p > u'9') return -1;
  long value = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    value = value * 10 + (*p - u'0');
    if (value > 1000000) return -1;
  }
  if (std::u16string_view(p).substr(0, 5) != u"_face") return -1;
  return static_cast<int>(negative ? -value : value);
}

bool CFaceWindow::AttachAndPlace() {
  duWindowManager* manager = dialogs::SkinManager();
  // A false result makes OnCreate return -1, which makes window creation fail.
  if (!manager || !manager->duAttachUnshown(m_hWnd, kTemplate)) return false;
  duWindow* window = manager->duGetWindow(m_hWnd);
  if (!window) return false;
  const POINT at = dialogs::PlacePopupOnScreen(PickerPosition(m_x, m_y, window->width(), window->height()),
                                               SIZE{window->width(), window->height()});
  // SWP_SHOWWINDOW shows the pop-up only once it is placed.
  SetWindowPos(m_hWnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER | SWP_SHOWWINDOW);
  return true;
}

LRESULT CFaceWindow::OnCreate(WPARAM, LPARAM) { return AttachAndPlace() ? 0 : -1; }

LRESULT CFaceWindow::OnDestroy(WPARAM, LPARAM) {
  if (duWindowManager* manager = dialogs::SkinManager()) manager->duDeleteWindow(m_hWnd);
  return 0;
}

LRESULT CFaceWindow::OnSkinNotify(WPARAM wParam, LPARAM lParam) {
  auto* sender = reinterpret_cast<duPlugin*>(wParam);
  // Only a click on a control whose type is "button" and whose name parses counts.
  if (!sender || dialogs::EventCode(lParam) != dialogs::kEventClick) return 0;
  const char16_t* type = sender->GetType();
  if (!type || std::u16string_view(type) != u"button") return 0;
  const int n = FaceNumber(sender->name());
  if (n < 0) return 0;
  m_chosen = n;
  SetCloseFlag(1);
  return 0;
}

int CFaceWindow::ShowFacePicker(HWND owner, int x, int y, int width, int height, HINSTANCE instance) {
  m_chosen = -1;
  if (Create(owner, x, y, width, height, instance, u"") != 0) return -1;
  return m_chosen;
}

void CFaceWindow::ShowPopup(int show) {
  if (!m_hWnd || !IsWindow(m_hWnd)) return;
  if (show) {
    // Showing replaces the skin window and places it again at m_x, m_y.
    if (duWindowManager* manager = dialogs::SkinManager()) manager->duDeleteWindow(m_hWnd);
    AttachAndPlace();
  } else {
    ShowWindow(m_hWnd, SW_HIDE);
  }
}

int InsertRichEditBitmap(CBODRichEdit* richEdit, HBITMAP bitmap, uint64_t tag) {
  // A null rich edit returns 0 without using the bitmap.
  return richEdit ? InsertRichEditBitmap(richEdit->GetHWND(), bitmap, tag) : 0;
}
