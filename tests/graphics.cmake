# The finale's terminal graphics (label "graphics"): the capability probe,
# the kitty and sixel encoders read back by decoders of the tests, and the
# block renderer, all on the headless PC.
find_package(ZLIB REQUIRED)
file(GLOB NALVI_GRAPHICS_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/graphics/*.cpp)
add_executable(nalvi_graphics_tests ${NALVI_GRAPHICS_TEST_SOURCES})
target_compile_options(nalvi_graphics_tests PRIVATE ${NALVI_WARNING_FLAGS})
target_compile_definitions(nalvi_graphics_tests PRIVATE
  NALVI_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NALVI_ASSETS_DIR="${NALVI_ASSETS_DIR}")
add_dependencies(nalvi_graphics_tests assets)
target_link_libraries(nalvi_graphics_tests PRIVATE nalvi_headless nalvi_terminal
  ZLIB::ZLIB GTest::gtest_main util)
gtest_discover_tests(nalvi_graphics_tests
  PROPERTIES LABELS graphics TIMEOUT 120 DISCOVERY_TIMEOUT 60)
