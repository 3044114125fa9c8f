// PLACEHOLDER: replaced by the real run-time error path and files.
#include "program/runtime.h"
#include "machine/machine.h"
void Terminate(uint8_t status) { machine::exit_program(status); }
void RunError(uint16_t number, const void*) { machine::exit_program(uint8_t(number)); }
void CreateTextFile(TextFile&, Text) {}
void WriteFileText(TextFile&, Text) {}
void WriteFileLine(TextFile&, Text) {}
void CloseTextFile(TextFile&) {}
void OpenDataFile(DataFile&, Text) {}
void ReadDataBlock(DataFile&, void*, uint16_t) {}
void CloseDataFile(DataFile&) {}
