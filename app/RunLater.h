#pragma once
// Work handed to the interface thread's loop: it runs once what runs now has
// returned, never inside it. A box's end that is known at once (nothing could
// show it, a test's box answered) comes this way, so the code that opened the
// box has always finished opening it when its end comes.
#include <functional>

#include "platform/msg/WinTypes.h"

// Runs `call` from the loop of the calling thread (the interface thread),
// after the messages already queued. Dropped, unrun, when the thread's loop
// ends first.
void RunLater(std::function<void()> call);

// The calling thread's window for such work, made on its first use; another
// thread hands work to it with RunOn (a worker's answer, say).
HWND LaterWindow();
// Runs `call` from the loop of the thread of `window` (a LaterWindow). Any
// thread; false, and `call` dropped, when the window is gone.
bool RunOn(HWND window, std::function<void()> call);
