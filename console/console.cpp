// PLACEHOLDER: replaced by the console's real code.
#include "console/console.h"
void StartConsole() {}
void ClearScreen() {}
void SetTextColor(uint8_t) {}
void MoveCursor(uint8_t, uint8_t) {}
void WriteText(Text) {}
void WriteLine(Text) {}
void WriteLine() {}
void ReadLine(String& a) { a.length = 0; }
bool KeyWaiting() { return true; }
uint8_t GetKey() { return 0; }
