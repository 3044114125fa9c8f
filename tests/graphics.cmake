# The finale's terminal graphics (label "graphics"): the capability probe,
# the kitty and sixel encoders read back by decoders of the tests, and the
# block renderer, all on the headless PC.
find_package(ZLIB REQUIRED)
file(GLOB NALVI_GRAPHICS_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/machine/host/terminal/probe.cpp
  ${CMAKE_SOURCE_DIR}/machine/host/terminal/kitty.cpp
  ${CMAKE_SOURCE_DIR}/machine/host/terminal/sixel.cpp
  ${CMAKE_SOURCE_DIR}/machine/host/terminal/blocks.cpp)
add_library(nalvi_graphics STATIC ${NALVI_GRAPHICS_SOURCES})
target_include_directories(nalvi_graphics PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(nalvi_graphics PRIVATE -Wall -Wextra -Werror)
target_link_libraries(nalvi_graphics PUBLIC ZLIB::ZLIB)

file(GLOB NALVI_GRAPHICS_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/graphics/*.cpp)
add_executable(nalvi_graphics_tests ${NALVI_GRAPHICS_TEST_SOURCES})
target_compile_options(nalvi_graphics_tests PRIVATE -Wall -Wextra -Werror)
target_compile_definitions(nalvi_graphics_tests PRIVATE
  NALVI_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NALVI_ASSETS_DIR="${NALVI_ASSETS_DIR}")
add_dependencies(nalvi_graphics_tests assets)
target_link_libraries(nalvi_graphics_tests PRIVATE nalvi_graphics
  -Wl,--start-group nalvi_program nalvi_host -Wl,--end-group GTest::gtest_main util)
gtest_discover_tests(nalvi_graphics_tests
  PROPERTIES LABELS graphics TIMEOUT 120 DISCOVERY_TIMEOUT 60)
include(${CMAKE_SOURCE_DIR}/bench/graphics_bench.cmake)
