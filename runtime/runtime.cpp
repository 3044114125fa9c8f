// The program's way out, its run-time error report, and its files.
#include "runtime/runtime.h"

#include "machine/machine.h"

namespace {

constexpr uint8_t kTextBufferSize = sizeof(TextFile::buffer);
static_assert(kTextBufferSize == 128);

constexpr uint16_t kShortRead = 100;
constexpr uint16_t kShortWrite = 101;
constexpr uint8_t kReadWrite = 2;

// The text file being written, whose buffer a stop still empties.
TextFile* open_text_file = nullptr;
bool reporting = false;

// Empties the open text file's buffer on the way out, errors ignored: what
// was written before a stop reaches the disk. The file is left for the
// system to close.
void FlushOnExit() {
  TextFile* file = open_text_file;
  open_text_file = nullptr;
  if (file == nullptr || file->count == 0) return;
  uint16_t done = 0;
  machine::dos_write(file->handle, file->buffer, file->count, done);
  file->count = 0;
}

struct Asciiz {
  char chars[256];
};

void MakeAsciiz(Text name, Asciiz& out) {
  for (uint8_t i = 0; i < name.length; ++i) out.chars[i] = name.chars[i];
  out.chars[name.length] = '\0';
}

// The buffer to the disk. The bytes count as handed over before a failure
// is reported, so the report's own flush does not write them twice.
void WriteBuffer(TextFile& file, const void* where) {
  if (file.count == 0) return;  // a write of 0 bytes would truncate the file
  uint16_t asked = file.count;
  uint16_t done = 0;
  uint16_t error = machine::dos_write(file.handle, file.buffer, asked, done);
  file.count = 0;
  if (error != 0) RunError(error, where);
  if (done < asked) RunError(kShortWrite, where);
}

void PutText(TextFile& file, Text s, const void* where) {
  for (uint8_t i = 0; i < s.length; ++i) {
    file.buffer[file.count++] = uint8_t(s.chars[i]);
    if (file.count == kTextBufferSize) WriteBuffer(file, where);
  }
}

char HexDigit(uint16_t value) {
  value &= 0xF;
  return char(value < 10 ? '0' + value : 'A' + value - 10);
}

void PutHex(char* at, uint16_t value) {
  for (int i = 3; i >= 0; --i) {
    at[i] = HexDigit(value);
    value = uint16_t(value >> 4);
  }
}

}  // namespace

void Terminate(uint8_t status) {
  FlushOnExit();
  machine::exit_program(status);
}

void RunError(uint16_t number, const void* where) {
  if (reporting) machine::exit_program(uint8_t(number));
  reporting = true;
  FlushOnExit();
  machine::close_console();

  // "Runtime error NNN at HHHH:LLLL." and a line end.
  char report[] = "Runtime error 000 at 0000:0000.\r\n";
  report[14] = char('0' + number / 100 % 10);
  report[15] = char('0' + number / 10 % 10);
  report[16] = char('0' + number % 10);
  uint16_t high = 0, low = 0;
  machine::code_location(where, high, low);
  PutHex(report + 21, high);
  PutHex(report + 26, low);
  machine::write_standard_output(report, uint16_t(sizeof(report) - 1));
  machine::exit_program(uint8_t(number));
}

[[gnu::noinline]] void CreateTextFile(TextFile& file, Text name) {
  const void* where = CALLER_ADDRESS();
  Asciiz asciiz;
  MakeAsciiz(name, asciiz);
  file.count = 0;
  uint16_t error = machine::dos_create(asciiz.chars, file.handle);
  if (error != 0) RunError(error, where);
  open_text_file = &file;
}

[[gnu::noinline]] void WriteFileText(TextFile& file, Text s) {
  PutText(file, s, CALLER_ADDRESS());
}

[[gnu::noinline]] void WriteFileLine(TextFile& file, Text s) {
  const void* where = CALLER_ADDRESS();
  PutText(file, s, where);
  PutText(file, "\r\n", where);
}

[[gnu::noinline]] void CloseTextFile(TextFile& file) {
  const void* where = CALLER_ADDRESS();
  WriteBuffer(file, where);
  if (open_text_file == &file) open_text_file = nullptr;
  uint16_t error = machine::dos_close(file.handle);
  if (error != 0) RunError(error, where);
}

[[gnu::noinline]] void OpenDataFile(DataFile& file, Text name) {
  const void* where = CALLER_ADDRESS();
  Asciiz asciiz;
  MakeAsciiz(name, asciiz);
  uint16_t error = machine::dos_open(asciiz.chars, kReadWrite, file.handle);
  if (error != 0) RunError(error, where);
}

[[gnu::noinline]] void ReadDataBlock(DataFile& file, void* buffer, uint16_t count) {
  const void* where = CALLER_ADDRESS();
  uint16_t done = 0;
  uint16_t error = machine::dos_read(file.handle, buffer, count, done);
  if (error != 0) RunError(error, where);
  if (done < count) RunError(kShortRead, where);
}

[[gnu::noinline]] void CloseDataFile(DataFile& file) {
  const void* where = CALLER_ADDRESS();
  uint16_t error = machine::dos_close(file.handle);
  if (error != 0) RunError(error, where);
}
