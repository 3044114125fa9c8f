// The data files the page ships with, built into the WebAssembly module by
// embed.cmake and written to the page's file system before the program
// starts, so the PC finds them in its current directory.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace host::web {

struct ShippedFile {
  const char* name;
  const uint8_t* data;
  size_t size;
};

extern const ShippedFile kShippedFiles[];
extern const size_t kShippedFileCount;

}  // namespace host::web
