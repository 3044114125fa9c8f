# The finale's terminal graphics (label "graphics"): the capability probe,
# the kitty and sixel encoders read back by decoders of the tests, and the
# block pictures read back by libvterm, all on the headless PC.
find_package(ZLIB REQUIRED)
pkg_check_modules(NALVI_GRAPHICS_VTERM REQUIRED IMPORTED_TARGET vterm)
add_executable(nalvi_graphics_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/graphics/blocks_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/graphics/kitty_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/graphics/probe_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/graphics/sixel_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/graphics/pixel_screen.cpp)
target_compile_options(nalvi_graphics_tests PRIVATE ${NALVI_WARNING_FLAGS})
target_include_directories(nalvi_graphics_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(nalvi_graphics_tests PRIVATE
  NALVI_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NALVI_ASSETS_DIR="${NALVI_ASSETS_DIR}")
add_dependencies(nalvi_graphics_tests assets)
target_link_libraries(nalvi_graphics_tests PRIVATE nalvi_headless nalvi_terminal
  PkgConfig::NALVI_GRAPHICS_VTERM ZLIB::ZLIB GTest::gtest_main util)
gtest_discover_tests(nalvi_graphics_tests
  PROPERTIES LABELS graphics TIMEOUT 120 DISCOVERY_TIMEOUT 60)

# The real nalvi in xterm and mlterm (sixel) and kitty on a private X
# server, window dumps compared with the frame buffer (label "graphics";
# needs Xvfb, xterm, mlterm, kitty, xdotool, xwd).
add_executable(nalvi_real_terminal_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/graphics/real_terminal_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/graphics/real_terminal.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/graphics/pixel_screen.cpp)
target_compile_options(nalvi_real_terminal_tests PRIVATE ${NALVI_WARNING_FLAGS})
target_compile_definitions(nalvi_real_terminal_tests PRIVATE
  NALVI_BINARY="$<TARGET_FILE:nalvi>" NALVI_ASSETS_DIR="${NALVI_ASSETS_DIR}")
add_dependencies(nalvi_real_terminal_tests nalvi assets)
target_link_libraries(nalvi_real_terminal_tests PRIVATE nalvi_headless ZLIB::ZLIB GTest::gtest_main)
gtest_discover_tests(nalvi_real_terminal_tests
  PROPERTIES LABELS graphics TIMEOUT 180 PROCESSORS 2 DISCOVERY_TIMEOUT 60)

# The real nalvi in a pseudo-terminal with scripted replies to its
# questions (label "graphics"; the real clock: the finale takes 15 s).
add_executable(nalvi_graphics_frontend_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/graphics/frontend_test.cpp)
target_include_directories(nalvi_graphics_frontend_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(nalvi_graphics_frontend_tests PRIVATE ${NALVI_WARNING_FLAGS})
target_compile_definitions(nalvi_graphics_frontend_tests PRIVATE
  NALVI_BINARY="$<TARGET_FILE:nalvi>" NALVI_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(nalvi_graphics_frontend_tests PRIVATE nalvi_pty_terminal GTest::gtest_main)
add_dependencies(nalvi_graphics_frontend_tests nalvi)
gtest_discover_tests(nalvi_graphics_frontend_tests
  PROPERTIES LABELS graphics TIMEOUT 180 DISCOVERY_TIMEOUT 60)

# The real nalvi in plain xterm, tmux and GNU screen on a private X server,
# the window's cells read back and compared with the block picture's
# (label "graphics"; needs Xvfb, xterm, tmux, screen, xdotool, xwd).
add_executable(nalvi_cell_terminal_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/graphics/cell_terminal_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/graphics/real_terminal.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/graphics/pixel_screen.cpp)
target_compile_options(nalvi_cell_terminal_tests PRIVATE ${NALVI_WARNING_FLAGS})
target_include_directories(nalvi_cell_terminal_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(nalvi_cell_terminal_tests PRIVATE
  NALVI_BINARY="$<TARGET_FILE:nalvi>" NALVI_ASSETS_DIR="${NALVI_ASSETS_DIR}")
add_dependencies(nalvi_cell_terminal_tests nalvi assets)
target_link_libraries(nalvi_cell_terminal_tests PRIVATE nalvi_headless nalvi_terminal
  ZLIB::ZLIB GTest::gtest_main)
gtest_discover_tests(nalvi_cell_terminal_tests
  PROPERTIES LABELS graphics TIMEOUT 180 PROCESSORS 2 DISCOVERY_TIMEOUT 60)
