#pragma once
// Work the user-interface thread hands to its own message loop: a box or
// dialog that ended is let go this way, once the message that ended it has
// been handled whole, never from inside its own handling.
//
// Threads: the user-interface thread only.
#include <functional>

// Runs `task` on the calling thread from its message loop, after the message
// being handled. False, the task dropped, when no window for it could be made.
bool RunFromLoop(std::function<void()> task);
