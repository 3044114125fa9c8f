# The finale's terminal graphics: how readable each block method is (a
# program that prints a table; run by hand, see bench/README.md).
add_executable(nalvi_blocks_legibility ${CMAKE_SOURCE_DIR}/bench/blocks_legibility.cpp)
target_compile_options(nalvi_blocks_legibility PRIVATE -Wall -Wextra -Werror)
target_link_libraries(nalvi_blocks_legibility PRIVATE nalvi_graphics
  -Wl,--start-group nalvi_program nalvi_host -Wl,--end-group PkgConfig::NALVI_PICTURE_VTERM)
