# The real nalvi as a Unix program (label "unix"): its command line, its
# standard descriptors, its errors on standard error, data files that are no
# files, the locale's character set and a terminal that cannot address the
# cursor, each in a pipe or a pseudo-terminal; the install.
add_executable(nalvi_unix_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/unix/command_line_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unix/libraries_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unix/process_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/unix/terminal_test.cpp)
target_include_directories(nalvi_unix_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(nalvi_unix_tests PRIVATE ${NALVI_WARNING_FLAGS})
target_compile_definitions(nalvi_unix_tests PRIVATE
  NALVI_BINARY="$<TARGET_FILE:nalvi>" NALVI_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  NALVI_VERSION="${PROJECT_VERSION}" NALVI_ASSETS_DIR="${NALVI_ASSETS_DIR}")
add_dependencies(nalvi_unix_tests assets)
# Real terminal multiplexers the tests run nalvi in (scripts/setup.sh
# installs them).
find_program(NALVI_SCREEN_PROGRAM screen)
find_program(NALVI_TMUX_PROGRAM tmux)
foreach(tool SCREEN TMUX)
  set(path "${NALVI_${tool}_PROGRAM}")
  if(NOT path)
    set(path "")
  endif()
  target_compile_definitions(nalvi_unix_tests PRIVATE NALVI_${tool}="${path}")
endforeach()
target_link_libraries(nalvi_unix_tests PRIVATE nalvi_start_up nalvi_pty_terminal GTest::gtest_main)
if(TARGET nalvi_window)
  target_compile_definitions(nalvi_unix_tests PRIVATE NALVI_WITH_WINDOW=1)
endif()
add_dependencies(nalvi_unix_tests nalvi)
gtest_discover_tests(nalvi_unix_tests PROPERTIES LABELS unix TIMEOUT 120 DISCOVERY_TIMEOUT 60)

# cmake --install into a fresh prefix, and scripts/run.sh in a copy of the
# tree (a fresh build of its own: slow on a small machine).
add_test(NAME unix.install
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/unix/install_test.sh ${CMAKE_BINARY_DIR})
add_test(NAME unix.run_script
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/unix/run_script_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(unix.install PROPERTIES LABELS unix TIMEOUT 60)
set_tests_properties(unix.run_script PROPERTIES LABELS unix TIMEOUT 900 PROCESSORS 2)
