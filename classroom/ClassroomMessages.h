#pragma once
// The private window messages of the classroom window, with those its board
// and its participant panels post to it: each number defined here once.
#include "platform/msg/WinTypes.h"

// Private messages of the classroom window.
inline constexpr UINT WM_CLASSROOM_DOC_CHANGED = 2258;
inline constexpr UINT WM_CLASSROOM_PAGE_CHANGED = 2259;
inline constexpr UINT WM_CLASSROOM_SHOW_PAGE = 2260;
// Posted by the whiteboard after a colour pick (the window gives it the number).
inline constexpr UINT WM_CLASSROOM_TOOL_CHANGED = 2262;
inline constexpr UINT WM_CLASSROOM_ROOM_STATE = 2263;
inline constexpr UINT kCloseDocumentCommand = 2264;
// Posted by a participant panel on a double click of a speaking participant
// (wParam: the user id): the window shows that participant's video.
inline constexpr UINT WM_CLASSROOM_USER_ACTION = 2265;
inline constexpr UINT WM_CLASSROOM_PAGE_DOWNLOADS = 2266;
inline constexpr UINT WM_CLASSROOM_TRANSFER_STATE = 2267;
inline constexpr UINT WM_CLASSROOM_TALK_FONT = 2268;
// The class-time notice found due during set-up, shown once the window is up.
inline constexpr UINT WM_CLASSROOM_CLASS_TIME = 2269;
// Runs the oldest window task a store thread handed over.
inline constexpr UINT WM_CLASSROOM_RUN_TASK = 2270;
// The tip of the class's hands or feedback, told once the notices queued
// before it are applied.
inline constexpr UINT WM_CLASSROOM_COUNT_TIP = 2271;
// The participant rows rebuilt once for all the room events handled before it.
inline constexpr UINT WM_CLASSROOM_REFRESH_USERS = 2272;
// A photo asked for was saved or not (posted from the render thread): lParam
// the text to tell, a std::u16string the window owns.
inline constexpr UINT WM_CLASSROOM_PHOTO = 2273;
