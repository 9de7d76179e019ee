#pragma once
// The popups the classroom window opens (menus, drop-down lists, the
// emoticon picker, its tip window and the video pop-ups), registered with
// it. Once, on the interface thread, before a classroom opens.
void RegisterClassPopups();
