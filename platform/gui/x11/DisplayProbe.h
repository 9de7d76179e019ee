#pragma once
// Why an X display could not be opened: Xlib says only that it could not.
// The display's name is read, and its server's socket tried as Xlib tries
// it, so that the user learns which step failed and the system's reason.
#include <string>

namespace platform {

// For a display that did not open: what its name means and which step
// failed, with the system's reason ("no X server takes connections at
// /tmp/.X11-unix/X3 (No such file or directory): ..."). `socketFolder` is
// where local servers put their sockets.
std::string WhyDisplayDoesNotOpen(const std::string& name, const std::string& socketFolder = "/tmp/.X11-unix");

}  // namespace platform
