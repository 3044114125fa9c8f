// What the process puts right before anything else runs.
#pragma once

#include <string>

namespace host {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so no
// file the program opens later lands on one of them (nalvi.app taken for
// standard output). False when /dev/null cannot be opened.
bool OpenStandardDescriptors();

// True when TERM names a terminal that can address the cursor: not unset,
// empty or "dumb".
bool TerminalAddressesCursor(const char* term);

// The window's own program (nalvi-window), which holds SDL2 so that nalvi
// itself never loads it: where it is installed from the folder of the
// running nalvi, else beside it (the build tree). Empty and a reason in
// `error` when there is neither.
std::string WindowProgram(std::string& error);

// Replaces the process with the window's program, given the same
// arguments, the same descriptors and environment. Returns only when it
// cannot, with the reason in `error`.
void StartWindowProgram(char* const* argv, std::string& error);

// nalvi's own folder, for a start from the desktop's menu: $XDG_DATA_HOME/
// nalvi (an absolute XDG_DATA_HOME), else ~/.local/share/nalvi. Made when
// missing, and then the installed font and palette (share/nalvi/ beside
// the folder nalvi is installed in) are copied into it, once: files of the
// user's there are never replaced. Then it becomes the current directory.
// False, with the reason in `error`, when it cannot be made or entered.
bool EnterOwnFolder(std::string& error);

}  // namespace host
