// What the process puts right before anything else runs.
#pragma once

namespace host {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so no
// file the program opens later lands on one of them (nalvi.app taken for
// standard output). False when /dev/null cannot be opened.
bool OpenStandardDescriptors();

// True when TERM names a terminal that can address the cursor: not unset,
// empty or "dumb".
bool TerminalAddressesCursor(const char* term);

}  // namespace host
