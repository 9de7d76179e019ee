#include "app/InstanceWindow.h"

#include "app/CUserInfo.h"
#include "app/CrashHandler.h"
#include "app/StartParam.h"
#include "platform/Text.h"
#include "platform/gui/Shell.h"
#include "platform/gui/Window.h"
#include "platform/gui/WindowMessage.h"

void ConnectHandOver(CSharedMemory& channel, HWND mainWnd)
{
    channel.SetTarget([mainWnd] { PostMessageW(mainWnd, WM_HANDOVER_READY, 0, 0); });
}

int OnHandOverReady(CSharedMemory& channel, HWND mainWnd)
{
    std::vector<HandOverRecord> records = channel.TakeRecords();
    for (const HandOverRecord& record : records) DeliverHandOver(mainWnd, record);
    return static_cast<int>(records.size());
}

void DeliverHandOver(HWND mainWnd, const HandOverRecord& record)
{
    if (!record.startupId.empty()) platform::SetStartupId(record.startupId);
    // Message boxes of a refused link are shown here, on the window's thread,
    // while nothing of the hand-over is locked: later starts keep being taken.
    bool accepted = !record.text.empty() && HandleStartParam(platform::utf8_to_utf16(record.text));
    if (IsIconic(mainWnd)) ShowWindow(mainWnd, SW_RESTORE);
    if (!IsWindowVisible(mainWnd)) ShowWindow(mainWnd, SW_SHOW);
    SetForegroundWindow(mainWnd);
    SetActiveWindow(mainWnd);
    HWND popup = GetLastActivePopup(mainWnd);
    if (popup && popup != mainWnd) SetForegroundWindow(popup);
    if (accepted && g_AutoEnterRoom) {
        // the classroom a restart after a crash goes back into
        SetCrashShareLink(record.text);
        PostMessageW(mainWnd, kEnterRoomRequestMessage, 0, 0);
    }
}
