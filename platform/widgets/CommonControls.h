#pragma once
// The common controls' window classes: "EDIT", "RichEdit20W", "COMBOBOX"
// with its drop-down list, "SysDateTimePick32" with its calendar, and
// "tooltips_class32".

namespace platform {

// Registers them all. Whoever starts the window system calls it at start
// (the program, the tests' fixtures, the benches); the window system itself
// knows nothing of the controls. A class that exists is kept, so a second
// call changes nothing.
void RegisterCommonControls();

}  // namespace platform
