#pragma once
// Work handed to the interface thread's loop: it runs once what runs now has
// returned, never inside it. A box's end that is known at once (nothing could
// show it, a test's box answered) comes this way, so the code that opened the
// box has always finished opening it when its end comes.
#include <functional>

// Runs `call` from the loop of the calling thread (the interface thread),
// after the messages already queued. Dropped, unrun, when the thread's loop
// ends first.
void RunLater(std::function<void()> call);
