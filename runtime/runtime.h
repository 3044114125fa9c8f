// The program's one way out and its run-time error report.
#pragma once

#include <stdint.h>

#include "runtime/text.h"

// Ends the program with `status`. Bytes already written to an open text file
// reach the disk first (its buffer is emptied, the file is left to the
// system to close); failures while doing so are ignored.
[[noreturn]] void Terminate(uint8_t status);

// Stops the program with the run-time error report for `number`, located at
// `where`, a return address in the program: the console is closed, the report
// "Runtime error NNN at HHHH:LLLL." goes to standard output, and the program
// ends with `number` as its exit status. Cannot recurse.
//
// Beside the report goes a line in words, where the PC can say what failed
// (machine::write_failure_line): `cause` when it is given, for a failure of
// no file ("nalvi: no memory for the glyph store"); otherwise, right after
// a file service failed or fell short, the file, the number's meaning and
// the PC's reason ("nalvi: nalvi.app: access denied (the file is read-only)").
[[noreturn]] void RunError(uint16_t number, const void* where, Text cause = Text());

// The address of the call that the current function was called from.
#define CALLER_ADDRESS() __builtin_return_address(0)

// ---- Files -------------------------------------------------------------------
// Each stops the program with RunError on failure, located at the caller of
// the failing procedure.

// A text file written through a 128-byte buffer: the buffer goes to the disk
// each time it fills and at the close.
struct TextFile {
  uint16_t handle;
  uint8_t count;
  uint8_t buffer[128];
};

void CreateTextFile(TextFile& file, Text name);
void WriteFileText(TextFile& file, Text s);
void WriteFileLine(TextFile& file, Text s);  // s, then carriage return, line feed
void CloseTextFile(TextFile& file);

// An untyped file read in blocks. Open asks for read and write access.
struct DataFile {
  uint16_t handle;
};

void OpenDataFile(DataFile& file, Text name);
void ReadDataBlock(DataFile& file, void* buffer, uint16_t count);  // 100 if short
void CloseDataFile(DataFile& file);
