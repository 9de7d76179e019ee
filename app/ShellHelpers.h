#pragma once
// Opening web addresses and the automatic start at log-in.
#include <functional>
#include <string>
#include <string_view>

// Results of OpenUrl, in the shell's convention: above 32 means started.
inline constexpr int kOpenUrlStarted = 42;
inline constexpr int kOpenUrlEmpty = 36;        // nothing to open, nothing done
inline constexpr int kOpenUrlFileNotFound = 2;  // a file URL naming no file
inline constexpr int kOpenUrlRefused = 5;       // not an address we open
inline constexpr int kOpenUrlNoHandler = 31;    // xdg-open missing or failing

// Opens an http, https or file address (of an existing local file) with the
// desktop's handler, xdg-open, given the address as its one argument. The show
// command and the new-window flag have no counterpart there and are ignored.
int OpenUrl(std::u16string_view address, int showCommand = 0, bool newWindow = false);

// OpenUrl for an address that carries the user's web ticket: the browser is
// given a page of our private runtime folder (readable by the user alone)
// that goes on to the address, so the ticket stays off every command line.
// Addresses that are not http or https go to OpenUrl as they are.
int OpenUrlPrivately(std::u16string_view address);

// Turns the automatic start of the program at log-in on or off, as an XDG
// autostart entry named after `valueName`. Enabling tells whether the entry
// was written; disabling always reports true.
bool SetAutoStart(bool enable, std::u16string_view valueName);

// Where SetAutoStart keeps the entry for `valueName` ($XDG_CONFIG_HOME, else
// ~/.config, then "autostart/<name>.desktop"); empty for a name that cannot be
// a file name.
std::string AutoStartEntryPath(std::u16string_view valueName);

// The desktop-entry form of an Exec line that starts `program` with no
// arguments, quoted and escaped so that any path survives.
std::string DesktopExecLine(std::string_view program);

// Opens an existing local folder in the desktop's file manager, given to
// xdg-open as a file URL with its bytes escaped. kOpenUrlFileNotFound when
// the path is no folder. xdg-open that runs and then finds no program for
// the folder (or whose program fails) tells it only by its exit: `failed`
// is then called, later and on a thread of its own, with that status.
int OpenFolder(std::u16string_view folder, std::function<void(int status)> failed = nullptr);
// The file URL of an absolute local path, every byte outside the unreserved
// set and "/" escaped.
std::string FileUrlOfPath(std::string_view path);
