# NALVI.COM: the program's own sources and machine/dos/, built with the
# machine's g++ as 16-bit real-mode code (-m16: 32-bit instructions with
# operand and address size prefixes, needs a 386) and linked into a flat
# .COM image by our own linker script. The target `dos` is part of `all`.

find_program(NALVI_DOS_CXX NAMES g++ DOC "the g++ that builds NALVI.COM")
find_program(NALVI_DOS_OBJCOPY NAMES objcopy DOC "objcopy for the flat image")
if(NOT NALVI_DOS_CXX OR NOT NALVI_DOS_OBJCOPY)
  message(STATUS "NALVI.COM: no g++ or objcopy, not built")
  return()
endif()

# g++ must take -m16 (any x86 g++ with binutils does).
execute_process(
  COMMAND ${NALVI_DOS_CXX} -m16 -x c++ -c - -o /dev/null
  INPUT_FILE /dev/null RESULT_VARIABLE nalvi_dos_probe OUTPUT_QUIET ERROR_QUIET)
if(NOT nalvi_dos_probe EQUAL 0)
  message(STATUS "NALVI.COM: ${NALVI_DOS_CXX} cannot build -m16 code, not built")
  return()
endif()

# Only the compiler's own freestanding headers (stddef.h, stdint.h).
execute_process(COMMAND ${NALVI_DOS_CXX} -m16 -print-file-name=include
  OUTPUT_VARIABLE nalvi_dos_include OUTPUT_STRIP_TRAILING_WHITESPACE)

set(NALVI_DOS_CXXFLAGS
  -m16 -march=i386 -std=c++20
  -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -nostdlib
  -nostdinc -isystem ${nalvi_dos_include}
  -Os -fno-pic -fno-pie -fno-asynchronous-unwind-tables -fno-unwind-tables
  -mgeneral-regs-only -fno-stack-protector -fcf-protection=none
  # Four-byte stack alignment: the stack is small and nothing needs more.
  -mpreferred-stack-boundary=2
  -ffunction-sections -fdata-sections
  ${NALVI_WARNING_FLAGS}
  -I${CMAKE_SOURCE_DIR})

# The program's sources, as on the host, and the DOS machine's own.
set(NALVI_DOS_SOURCES ${NALVI_PROGRAM_SOURCES}
  ${CMAKE_SOURCE_DIR}/machine/dos/bios.cpp ${CMAKE_SOURCE_DIR}/machine/dos/dos.cpp
  ${CMAKE_SOURCE_DIR}/machine/dos/string_functions.cpp ${CMAKE_SOURCE_DIR}/machine/dos/start.S)
# Linked in the order of their paths: the layout of NALVI.COM stays put
# whatever order the lists are written in.
list(SORT NALVI_DOS_SOURCES)

set(NALVI_DOS_OBJECTS)
foreach(source ${NALVI_DOS_SOURCES})
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
  set(object ${CMAKE_BINARY_DIR}/dos/${relative}.o)
  get_filename_component(object_dir ${object} DIRECTORY)
  file(MAKE_DIRECTORY ${object_dir})
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${NALVI_DOS_CXX} ${NALVI_DOS_CXXFLAGS} -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "DOS: ${relative}"
    VERBATIM)
  list(APPEND NALVI_DOS_OBJECTS ${object})
endforeach()

set(NALVI_DOS_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/machine/dos/nalvi.ld)
set(NALVI_DOS_ELF ${CMAKE_BINARY_DIR}/dos/NALVI.elf)
set(NALVI_COM ${CMAKE_BINARY_DIR}/NALVI.COM)
add_custom_command(
  OUTPUT ${NALVI_COM} ${NALVI_DOS_ELF}
  COMMAND ${NALVI_DOS_CXX} -m16 -nostdlib -static -no-pie
          -Wl,-T,${NALVI_DOS_LINKER_SCRIPT} -Wl,--gc-sections -Wl,--build-id=none -Wl,--no-warn-rwx-segments
          -Wl,-Map,${CMAKE_BINARY_DIR}/dos/NALVI.map
          -o ${NALVI_DOS_ELF} ${NALVI_DOS_OBJECTS}
  COMMAND ${NALVI_DOS_OBJCOPY} -O binary ${NALVI_DOS_ELF} ${NALVI_COM}
  DEPENDS ${NALVI_DOS_OBJECTS} ${NALVI_DOS_LINKER_SCRIPT}
  COMMENT "DOS: NALVI.COM"
  VERBATIM)
add_custom_target(dos ALL DEPENDS ${NALVI_COM})
set(NALVI_DOS_BUILT ON)
