# libFuzzer targets: the key decoder, the console's line input fed decoded
# keys on the headless PC, the terminal probe's reply reader and the PNG
# reader. Configure with clang++ and -DNALVI_FUZZ=ON;
# `ctest -L fuzz` runs each for 30 seconds from the seeds in fuzz/seeds/.
include_guard(GLOBAL)
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(WARNING "NALVI_FUZZ needs clang (-fsanitize=fuzzer): no fuzz targets")
  return()
endif()

set(NALVI_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
set(NALVI_FUZZ_CODE_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)

# The code under test, instrumented for coverage: the host PC, its
# decoders and the headless PC, and the program's code (its data in sections
# of its own, so that each run starts from a fresh image).
# The same sources as the libraries nalvi_pc and nalvi_text.
set(NALVI_FUZZ_PC_SOURCES)
foreach(library nalvi_pc nalvi_text)
  get_target_property(sources ${library} SOURCES)
  get_target_property(directory ${library} SOURCE_DIR)
  list(TRANSFORM sources PREPEND ${directory}/)
  list(APPEND NALVI_FUZZ_PC_SOURCES ${sources})
endforeach()
add_library(nalvi_fuzz_pc STATIC ${NALVI_FUZZ_PC_SOURCES})
add_library(nalvi_fuzz_program STATIC ${NALVI_PROGRAM_SOURCES})
nalvi_program_image(nalvi_fuzz_program)
add_library(nalvi_fuzz_code STATIC ${CMAKE_SOURCE_DIR}/machine/host/headless/headless.cpp)
foreach(library nalvi_fuzz_pc nalvi_fuzz_program nalvi_fuzz_code)
  target_include_directories(${library} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${library} PRIVATE ${NALVI_FUZZ_CODE_FLAGS} ${NALVI_WARNING_FLAGS})
endforeach()
target_link_libraries(nalvi_fuzz_pc PUBLIC ${CMAKE_DL_LIBS})
target_link_libraries(nalvi_fuzz_code PUBLIC nalvi_fuzz_program nalvi_fuzz_pc)

foreach(target keys readline)
  add_executable(nalvi_fuzz_${target} ${CMAKE_SOURCE_DIR}/fuzz/${target}_fuzz.cpp)
  target_link_libraries(nalvi_fuzz_${target} PRIVATE nalvi_fuzz_code)
endforeach()
# The terminal probe's reply reader, and the PNG reader, each with its own
# sources instrumented.
add_executable(nalvi_fuzz_probe ${CMAKE_SOURCE_DIR}/fuzz/probe_fuzz.cpp
               ${CMAKE_SOURCE_DIR}/machine/host/terminal/probe.cpp)
target_link_libraries(nalvi_fuzz_probe PRIVATE nalvi_fuzz_pc)
find_package(ZLIB REQUIRED)
add_executable(nalvi_fuzz_png ${CMAKE_SOURCE_DIR}/fuzz/png_fuzz.cpp
               ${CMAKE_SOURCE_DIR}/tools/png_reader/png_reader.cpp)
target_link_libraries(nalvi_fuzz_png PRIVATE ZLIB::ZLIB)

# The longest input each is given: replies past the longest string the
# probe keeps (1 KiB), a PNG with a few chunks.
set(NALVI_FUZZ_MAX_LEN_keys 512)
set(NALVI_FUZZ_MAX_LEN_readline 512)
set(NALVI_FUZZ_MAX_LEN_probe 2048)
set(NALVI_FUZZ_MAX_LEN_png 4096)
foreach(target keys readline probe png)
  target_include_directories(nalvi_fuzz_${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(nalvi_fuzz_${target} PRIVATE ${NALVI_FUZZ_FLAGS} ${NALVI_WARNING_FLAGS})
  target_link_options(nalvi_fuzz_${target} PRIVATE ${NALVI_FUZZ_FLAGS})
  # New inputs go to the build's corpus; the seeds stay as they are.
  set(corpus ${CMAKE_BINARY_DIR}/fuzz/${target})
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME fuzz.${target}
           COMMAND nalvi_fuzz_${target} -max_total_time=30 -max_len=${NALVI_FUZZ_MAX_LEN_${target}}
                   ${corpus} ${CMAKE_SOURCE_DIR}/fuzz/seeds/${target})
  set_tests_properties(fuzz.${target} PROPERTIES LABELS fuzz TIMEOUT 120)
endforeach()
