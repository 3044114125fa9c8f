# The real nalvi in a pseudo-terminal read by a real terminal emulator
# (libvterm), and with plain output to a file (label "terminal"). These run
# the real clock: a whole run takes one pass of the finale, about 15 s.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NALVI_TERMINAL_VTERM REQUIRED IMPORTED_TARGET vterm)

add_library(nalvi_pty_terminal STATIC ${CMAKE_CURRENT_SOURCE_DIR}/terminal/pty_terminal.cpp)
target_include_directories(nalvi_pty_terminal PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/terminal)
target_compile_options(nalvi_pty_terminal PRIVATE ${NALVI_WARNING_FLAGS})
target_link_libraries(nalvi_pty_terminal PUBLIC PkgConfig::NALVI_TERMINAL_VTERM util)

add_executable(nalvi_terminal_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/terminal/terminal_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/terminal/plain_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/terminal/lifecycle_test.cpp)
target_include_directories(nalvi_terminal_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(nalvi_terminal_tests PRIVATE ${NALVI_WARNING_FLAGS})
target_compile_definitions(nalvi_terminal_tests PRIVATE
  NALVI_BINARY="$<TARGET_FILE:nalvi>" NALVI_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(nalvi_terminal_tests PRIVATE nalvi_pty_terminal GTest::gtest_main)
add_dependencies(nalvi_terminal_tests nalvi)
gtest_discover_tests(nalvi_terminal_tests
  PROPERTIES LABELS terminal TIMEOUT 180 DISCOVERY_TIMEOUT 60)
