#pragma once
// Dialogs that keep themselves: shown without a loop of their own, with
// nothing for their opener to do at their end (the about box, the share
// link, the guest notice, the options). Each lives until it ends or its
// owner goes, and is let go from the loop afterwards, out of its own
// handling.
//
// Threads: the user-interface thread only.
#include <memory>
#include <utility>

#include "app/skin/SkinDialog.h"
#include "classroom/LoopTasks.h"

// Shows `dialog` over `owner`; false when it could not be shown (it is gone
// then).
template <class Dialog>
bool ShowKept(std::shared_ptr<Dialog> dialog, HWND owner) {
  Dialog* shown = dialog.get();
  auto kept = std::make_shared<std::shared_ptr<Dialog>>(std::move(dialog));
  return shown->Show(owner, [kept](INT_PTR) { RunFromLoop([kept] { kept->reset(); }); }) != nullptr;
}

// One dialog of a kind at a time: asked for again while it is up, the open
// one comes to the front instead (true). `open` names the one up, if any.
template <class Dialog>
bool ShowKeptOnce(std::weak_ptr<Dialog>& open, std::shared_ptr<Dialog> dialog, HWND owner) {
  if (const std::shared_ptr<Dialog> up = open.lock(); up && up->IsShown()) {
    SetForegroundWindow(up->m_hWnd);
    return true;
  }
  open = dialog;
  return ShowKept(std::move(dialog), owner);
}
