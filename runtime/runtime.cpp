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

// What the numbers the program stops with mean, for the line in words.
struct Meaning {
  uint16_t number;
  Text words;
};

constexpr Meaning kMeanings[] = {
    {2, "file not found"},        {3, "path not found"},
    {4, "too many open files"},   {5, "access denied"},
    {6, "invalid handle"},        {12, "invalid access code"},
    {kShortRead, "the file is too short"}, {kShortWrite, "the disk is full"},
    {150, "write-protected disk"}, {152, "drive not ready"},
    {162, "general failure"},
};

// The line beside the report, built before anything else can fail.
constexpr uint16_t kLineSize = 512;
struct Line {
  char chars[kLineSize];
  uint16_t length;
};

// Appends what fits, keeping a place for the line end.
void Append(Line& line, const char* s, uint16_t count) {
  for (uint16_t i = 0; i < count && line.length < kLineSize - 1; ++i)
    line.chars[line.length++] = s[i];
}

void Append(Line& line, Text s) { Append(line, s.chars, s.length); }

void Append(Line& line, const char* asciiz) {
  uint16_t count = 0;
  while (asciiz[count] != '\0') ++count;
  Append(line, asciiz, count);
}

// "nalvi: " and the cause; or for a file, its name, the meaning of `number`
// and the PC's reason. Empty when the PC cannot say why a file failed.
void DescribeFailure(uint16_t number, Text cause, Line& line) {
  line.length = 0;
  const char* reason = machine::failure_reason();
  if (cause.length == 0 && reason[0] == '\0') return;
  Append(line, "nalvi: ");
  if (cause.length != 0) {
    Append(line, cause);
  } else {
    const char* name = machine::failed_file_name();
    if (name[0] != '\0') {
      Append(line, name);
      Append(line, ": ");
    }
    Text words = "error";
    for (const Meaning& m : kMeanings)
      if (m.number == number) words = m.words;
    Append(line, words);
    Append(line, " (");
    Append(line, reason);
    Append(line, ")");
  }
  line.chars[line.length++] = '\n';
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

void RunError(uint16_t number, const void* where, Text cause) {
  if (reporting) machine::exit_program(uint8_t(number));
  reporting = true;
  // Read before the flush, whose own failure would take the reason's place.
  Line line;
  DescribeFailure(number, cause, line);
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
  if (line.length != 0) machine::write_failure_line(line.chars, line.length);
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
