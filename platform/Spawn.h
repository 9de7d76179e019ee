#pragma once
// Starting another program (ShellExecute, WinExec): always by argument vector,
// never through a shell, so no text handed over can become a command.
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Starts argv[0] with the arguments `argv`, detached from us: we never wait
// for it and it leaves no zombie behind. With `searchPath` a name without "/"
// is looked up on PATH; otherwise argv[0] must be a path.
// Returns 0 once the program runs (its exec succeeded), -1 for an empty argv
// or a program not found on PATH, -2 when no process could be made, -3 when
// the exec failed (its errno in *execErrno when given).
int spawn_detached(const std::vector<std::string>& argv, bool searchPath, int* execErrno = nullptr);

// Starts the program as spawn_detached does (same results), but it stays
// our child: a thread of ours waits for it and calls `exited` with its exit
// status (128 + the signal that ended it) when it ends, however late. For a
// helper whose failure shows only in its status (xdg-open finding no
// program), which the caller must not wait for.
int spawn_watched(const std::vector<std::string>& argv, bool searchPath, std::function<void(int status)> exited,
                  int* execErrno = nullptr);

// The full path of `name` on PATH (the first executable match), or empty.
std::string find_on_path(const std::string& name);

}  // namespace platform
