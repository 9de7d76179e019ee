#pragma once
// The server's clock as the greetings tell it. Interface thread only.
#include <cstdint>

// The server's clock at the last greeting (seconds) and our tick count then;
// the classroom's greeting sets them again.
extern int64_t g_LoginServerTime;
extern uint32_t g_LoginServerTick;
// The server's time now, in seconds, from that base.
int64_t CurrentServerTime();
