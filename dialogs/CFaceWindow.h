#pragma once
// The emoticon picker of the chat panel, a non-activating popup on the skin
// window "DlgFaceWindow" whose buttons ("<n>_face") are the emoticons, and
// the insertion of a picture into a rich text control.
#include <cstdint>

#include "app/skin/SkinGlobals.h"
#include "dialogs/CBODWindowBase.h"
#include "platform/gfx/Gdi.h"

class CFaceWindow : public CBODNoActivePopupWindow {
 public:
  // Opens the picker with its bottom centre at the screen point (x, y) and
  // returns when it has closed: the emoticon number, or -1 when the user
  // closed it without choosing or it could not open. The size comes from
  // the skin window.
  virtual int ShowFacePicker(HWND owner, int x, int y, int width, int height, HINSTANCE instance);
  // Shows the picker again on its window (placed as when it opened), or
  // hides it (0), without a loop of its own.
  void ShowPopup(int show);
  int GetChosen() const { return m_chosen; }

  LRESULT OnCreate(WPARAM wParam, LPARAM lParam) override;
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam) override;
  LRESULT OnSkinNotify(WPARAM wParam, LPARAM lParam);
  const BODMessageMap* GetMessageMap() override;

  // Where a picker of that size goes for the point (x, y): centred above it,
  // never left of or above the screen's origin.
  static POINT PickerPosition(int x, int y, int width, int height);
  // The emoticon number of a control name "<n>_face"; -1 for another name.
  static int FaceNumber(const char16_t* name);

 private:
  bool AttachAndPlace();
  int m_chosen = -1;
};

class CBODRichEdit;

// InsertRichEditBitmap (app/skin/SkinGlobals.h) into a wrapped control.
int InsertRichEditBitmap(CBODRichEdit* richEdit, HBITMAP bitmap, uint64_t tag);
