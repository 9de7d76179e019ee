#pragma once
// A video pop-up of the classroom window: the teacher's picture (the first)
// or a second speaker's in a window of its own. The dialogs make them
// (ClassDialogs::videoPopup); the classroom fills, places and hides them.
// User-interface thread only.
#include <functional>
#include <memory>
#include <string>

#include "classroom/CRoomSession.h"
#include "media/CVideoShowBase.h"
#include "platform/msg/WinTypes.h"

class CDlgClassRoom;

class CVideoPopup : public CVideoShowBase {
 public:
  // Its window; null until Open.
  virtual HWND Window() const = 0;
  // Makes its window, hidden, owned by `owner`; false when it cannot.
  virtual bool Open(HWND owner) = 0;
  // This pop-up shows the teacher's video for the teacher: the classroom
  // window is its context and the teacher's buttons show.
  virtual void ShowTeacherButtons(CDlgClassRoom* classroom) = 0;
  // Set while the teacher is shown a raised hand without video: the floor
  // buttons show and the media switches are disabled.
  virtual void EnableVideoControls(bool flag) = 0;
  // 0 normal size, 1 double size, 2 full screen; the dialog is placed at
  // (x, y) and shown.
  virtual void SetDisplayMode(int mode, int x, int y) = 0;
  using CVideoShowBase::SetDisplayMode;
  // The owner moved by (dx, dy): a shown pop-up moves with it.
  virtual void OwnerMoved(int dx, int dy) = 0;
  // A recording the pop-up makes stops, as its switch stops it; what the
  // switch would then say (empty when nothing was recording). Called
  // before the classroom hides the pop-up, whose switch is then out of
  // reach, and when the class ends.
  virtual std::u16string StopRecording() = 0;
  // The classroom closes: a recording the pop-up makes stops, and what the
  // user is told of it, naming its file (empty when nothing was recording).
  virtual std::u16string StopRecordingAtClose() = 0;

  // The parent of the recorders' windows (the main window); the dialog's
  // parent when not set.
  HWND recorderParent = nullptr;
  // The options dialog, when the program has one.
  std::function<void(HWND owner)> openOptions;
  // The visit of the classroom window that shows the pop-up: the teacher's
  // floor buttons read its room and send its requests. Empty: no classroom,
  // or its visit has ended.
  std::weak_ptr<CRoomSession> session;
};
