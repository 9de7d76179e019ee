#pragma once
// Where the program keeps the files it writes and finds the data it was
// installed with. The design writes everything into the program folder; that
// holds for a build tree or a user's own copy, but an installed program's
// folder belongs to the system. Every writer asks data_dir().
#include <string>

namespace platform {

// The folder for written files ("UserConfig.xml", "SoftConfig.xml", the log,
// recordings, snapshots, downloads): the program folder when the program may
// write there, otherwise $XDG_DATA_HOME/lumora/ (default
// ~/.local/share/lumora/), created when missing. Ends in '/'; falls back to
// the program folder when no home is known.
std::string data_dir();

// The rule behind data_dir(), for a given program folder (ending in '/') and
// environment values (null when unset). Creates the chosen XDG folder.
std::string choose_data_dir(const std::string& programDir, const char* xdgDataHome, const char* home);

// The folder holding the installed data ("skin/"): the program folder when it
// has a "skin" folder, else "<prefix>/share/lumora/" for a program installed
// as "<prefix>/bin/...", when that exists; otherwise the program folder.
std::string resource_dir();
std::string choose_resource_dir(const std::string& programDir);

}  // namespace platform
