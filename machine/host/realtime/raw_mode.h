// Raw mode on a terminal keys come from.
#pragma once

#include <termios.h>

#include <string>

namespace host {

// Raw mode on the terminal at `fd`, made from its modes `saved`. With
// `keep_output`, output processing stays on (the screen goes elsewhere, but
// standard error may still be this terminal).
bool EnterRawMode(int fd, const termios& saved, bool keep_output = false);

// The keys typed ahead at `fd` before raw mode, which its line discipline
// queued under the modes `saved`: read now (call it right after
// EnterRawMode), as they were typed. Where those modes made Return a line
// feed (ICRNL), each line feed is Return again.
std::string ReadTypedAhead(int fd, const termios& saved);

}  // namespace host
