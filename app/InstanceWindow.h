#pragma once
// The user-interface side of the hand-over: the main window is woken when
// links wait, and its thread handles each one in arrival order.
#include <functional>

#include "app/SingleInstance.h"
#include "app/StartParam.h"
#include "platform/msg/WinTypes.h"

// Posted to the main window when hand-over records wait (no parameters).
inline constexpr UINT WM_HANDOVER_READY = 0x8000 + 0x102;
// What the main window does with a link that passed every check: it keeps
// it as the entry waiting for the user's word.
using LinkOffer = std::function<void(const StartParamFields& link)>;

// Called once the main window exists: from then on every queued record, and
// those queued before, wake `mainWnd` with WM_HANDOVER_READY.
void ConnectHandOver(CSharedMemory& channel, HWND mainWnd);
// The main window's handler of WM_HANDOVER_READY: delivers every waiting
// record in order. Returns how many. `classroom` is the classroom window
// while one is open, else null.
int OnHandOverReady(CSharedMemory& channel, HWND mainWnd, HWND classroom, const LinkOffer& offer);
// One record on the user-interface thread: the launcher's startup id is kept
// for the activation, a non-empty text goes through HandleStartParam, the
// main window and the classroom window (each restored or shown when needed)
// and then the last active popup of the one the user works in come to the
// front, and an accepted link goes to `offer` (when given).
void DeliverHandOver(HWND mainWnd, const HandOverRecord& record, HWND classroom = nullptr, const LinkOffer& offer = {});
