// Raw mode on a terminal keys come from.
#pragma once

#include <termios.h>

namespace host {

// Raw mode on the terminal at `fd`, made from its modes `saved`. With
// `keep_output`, output processing stays on (the screen goes elsewhere, but
// standard error may still be this terminal).
bool EnterRawMode(int fd, const termios& saved, bool keep_output = false);

}  // namespace host
