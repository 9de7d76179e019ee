#include "app/InstanceWindow.h"

#include "platform/Text.h"
#include "platform/gui/Shell.h"
#include "platform/gui/Window.h"
#include "platform/msg/WindowMessage.h"

void ConnectHandOver(CSharedMemory& channel, HWND mainWnd) {
  channel.SetTarget([mainWnd] { PostMessageW(mainWnd, WM_HANDOVER_READY, 0, 0); });
}

int OnHandOverReady(CSharedMemory& channel, HWND mainWnd, HWND classroom, const LinkOffer& offer) {
  std::vector<HandOverRecord> records = channel.TakeRecords();
  for (const HandOverRecord& record : records) DeliverHandOver(mainWnd, record, classroom, offer);
  return static_cast<int>(records.size());
}

void DeliverHandOver(HWND mainWnd, const HandOverRecord& record, HWND classroom, const LinkOffer& offer) {
  if (!record.startupId.empty()) platform::SetStartupId(record.startupId);
  // Message boxes of a refused link are shown here, on the window's thread,
  // while nothing of the hand-over is locked: later starts keep being taken.
  StartParamFields link;
  const bool accepted = !record.text.empty() && HandleStartParam(platform::utf8_to_utf16(record.text), link);
  HWND popup = GetLastActivePopup(mainWnd);
  const bool dialogShowing = popup && popup != mainWnd && IsWindowVisible(popup);
  const bool inClass = classroom && IsWindow(classroom) && IsWindowVisible(classroom);
  if (IsIconic(mainWnd)) ShowWindow(mainWnd, SW_RESTORE);
  // The main window waits hidden behind the login of a plain start: the
  // login window is what comes to the front then.
  if (!IsWindowVisible(mainWnd) && !dialogShowing) ShowWindow(mainWnd, SW_SHOW);
  // The window brought forward is restored when it was minimised, by
  // itself or with its owner: the box the user left (the login window
  // minimised over the main window) is what they come back to.
  if (dialogShowing) {
    SetForegroundWindow(popup);
  } else if (inClass) {
    // The class goes on in its window: the user comes back to it as they
    // left it, its box in front if one is up, and the main window stays
    // behind it. A pop-up shown beside the class without the activation
    // (a raised hand's video) comes with it, never in its place.
    SetForegroundWindow(GetLastActivePopup(classroom));
  } else if (IsWindowVisible(mainWnd)) {
    SetForegroundWindow(mainWnd);
    SetActiveWindow(mainWnd);
  }
  if (accepted && offer) offer(link);
}
