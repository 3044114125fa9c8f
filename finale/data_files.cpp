// The finale's optional data files: the probe that decides whether one is
// used, and the palette loader.
#include "display/vga.h"
#include "finale/finale.h"
#include "machine/machine.h"
#include "runtime/runtime.h"

namespace {

constexpr uint16_t kPaletteBytes = 768;  // 256 entries of red, green, blue
constexpr uint8_t kReadWrite = 2;        // the open mode of every data file

}  // namespace

// Opens for reading and writing like the loaders do, so a read-only file,
// a directory or a missing file all count as absent. Nothing here stops the
// program: errors are dropped.
bool FileExists(Text name) {
  if (name.length == 0) return false;
  char asciiz[256];
  for (uint8_t i = 0; i < name.length; ++i) asciiz[i] = name.chars[i];
  asciiz[name.length] = '\0';
  uint16_t handle = 0;
  if (machine::dos_open(asciiz, kReadWrite, handle) != 0) return false;
  return machine::dos_close(handle) == 0;
}

// Called after the mode switch, which reloads the default colour table.
void LoadPalette(Text name) {
  uint8_t record[kPaletteBytes];
  DataFile palette;
  OpenDataFile(palette, name);
  ReadDataBlock(palette, record, kPaletteBytes);
  CloseDataFile(palette);
  for (uint16_t i = 0; i < 256; ++i)
    SetDacEntry(uint8_t(i), record[3 * i], record[3 * i + 1], record[3 * i + 2]);
}
