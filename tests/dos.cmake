# NALVI.COM in DOSBox (tests dos.*, label "dos") and in DOSBox-X (tests
# dosx.*, labels "dos" and "dosx"): the same key scripts as on the host give
# the same nalvi.app, the exit statuses, and mode 13h screenshots against the
# host's frame buffer; on DOSBox-X also every processor type it offers. Run
# alone with `ctest -L dos`; `ctest -LE dos` leaves them out. Needs python3;
# dosbox, Xvfb and xdotool; node with tests/dosx's packages (npm ci there).

if(NOT TARGET dos)
  message(STATUS "DOSBox tests: NALVI.COM is not built, none registered")
  return()
endif()

find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "DOSBox tests: no python3, none registered")
  return()
endif()

set(NALVI_DOS_TEST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/dos)
set(NALVI_DOS_TOOLS_DIR ${CMAKE_BINARY_DIR}/dos/tools)
file(MAKE_DIRECTORY ${NALVI_DOS_TOOLS_DIR})

# The small DOS programs of the tests, each one assembly file made into a .COM.
set(NALVI_DOS_TOOLS)
foreach(tool break_key squeeze create fault)
  string(TOUPPER ${tool} upper)
  string(REPLACE "_" "" upper ${upper})
  string(SUBSTRING ${upper} 0 8 upper)
  set(source ${NALVI_DOS_TEST_DIR}/${tool}.S)
  set(elf ${NALVI_DOS_TOOLS_DIR}/${tool}.elf)
  set(com ${NALVI_DOS_TOOLS_DIR}/${upper}.COM)
  add_custom_command(
    OUTPUT ${com}
    COMMAND ${NALVI_DOS_CXX} -m16 -c ${source} -o ${elf}.o
    COMMAND ${NALVI_DOS_CXX} -m16 -nostdlib -static -no-pie -Wl,-Ttext=0x100 -Wl,-e,_start
            -Wl,--build-id=none -o ${elf} ${elf}.o
    COMMAND ${NALVI_DOS_OBJCOPY} -O binary -j .text ${elf} ${com}
    DEPENDS ${source}
    COMMENT "DOS test tool: ${upper}.COM"
    VERBATIM)
  list(APPEND NALVI_DOS_TOOLS ${com})
endforeach()
add_custom_target(dos_test_tools ALL DEPENDS ${NALVI_DOS_TOOLS})

# The host's frame buffer at each frame of the finale, for the screenshots.
add_executable(nalvi_frame_dump dos/frame_dump.cpp)
target_compile_options(nalvi_frame_dump PRIVATE ${NALVI_WARNING_FLAGS})
target_link_libraries(nalvi_frame_dump PRIVATE nalvi_headless)

set(NALVI_DOS_TEST_COMMAND
  ${Python3_EXECUTABLE} ${NALVI_DOS_TEST_DIR}/dos_test.py
  --com ${CMAKE_BINARY_DIR}/NALVI.COM
  --elf ${CMAKE_BINARY_DIR}/dos/NALVI.elf
  --nalvi $<TARGET_FILE:nalvi>
  --frame-dump $<TARGET_FILE:nalvi_frame_dump>
  --tools ${NALVI_DOS_TOOLS_DIR}
  --assets ${CMAKE_BINARY_DIR}/assets
  --journeys ${CMAKE_CURRENT_SOURCE_DIR}/journeys
  --journeys ${NALVI_DOS_TEST_DIR}/journeys)

# One CTest test per case and emulator, each with an emulator of its own
# (DOSBox with its own X display).
foreach(emulator dosbox dosbox-x)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${NALVI_DOS_TEST_DIR}/dos_test.py --emulator ${emulator}
            --journeys ${CMAKE_CURRENT_SOURCE_DIR}/journeys
            --journeys ${NALVI_DOS_TEST_DIR}/journeys --list
    OUTPUT_VARIABLE nalvi_dos_cases RESULT_VARIABLE nalvi_dos_list_result)
  if(NOT nalvi_dos_list_result EQUAL 0)
    message(FATAL_ERROR "tests/dos/dos_test.py --list failed")
  endif()
  string(REPLACE "\n" ";" nalvi_dos_cases "${nalvi_dos_cases}")
  if(emulator STREQUAL "dosbox")
    set(prefix dos)
    set(labels dos)
  else()
    set(prefix dosx)
    set(labels "dos;dosx")
  endif()
  foreach(case ${nalvi_dos_cases})
    if(case STREQUAL "")
      continue()
    endif()
    add_test(NAME ${prefix}.${case} COMMAND ${NALVI_DOS_TEST_COMMAND} --emulator ${emulator} ${case})
    # Two processors each: the emulator must keep up with real time, or keys
    # typed pile up beyond the keyboard buffer.
    set_tests_properties(${prefix}.${case} PROPERTIES LABELS "${labels}" TIMEOUT 240 PROCESSORS 2)
  endforeach()
endforeach()

# Re-list when cases or journeys come and go: a folder changes when a file
# is added to it or taken away.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${NALVI_DOS_TEST_DIR}/dos_test.py ${NALVI_DOS_TEST_DIR}/dosx.py
  ${CMAKE_CURRENT_SOURCE_DIR}/journeys ${NALVI_DOS_TEST_DIR}/journeys)
