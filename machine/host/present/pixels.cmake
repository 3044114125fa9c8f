# What the frontends that draw the PC's screen as pixels share (library
# nalvi_pixels): the text font, the screen as pixels, the key table by HID
# usage, PNG files. The font comes from GNU Unifont's .hex file (Debian
# package "unifont"), read at build time by a CMake script, so a cross build
# (Emscripten) makes it the same way. Without the font: no nalvi_pixels.
set(NALVI_UNIFONT_HEX /usr/share/unifont/unifont.hex CACHE FILEPATH
    "GNU Unifont's .hex file, for the PC's text font")
if(NOT EXISTS "${NALVI_UNIFONT_HEX}")
  message(STATUS "No ${NALVI_UNIFONT_HEX} (package unifont): no window, no pictures")
  return()
endif()

set(NALVI_GLYPHS ${CMAKE_BINARY_DIR}/generated/machine/host/present/unifont_glyphs.inc)
add_custom_command(
  OUTPUT ${NALVI_GLYPHS}
  COMMAND ${CMAKE_COMMAND} -DHEX=${NALVI_UNIFONT_HEX} -DOUT=${NALVI_GLYPHS}
          -P ${CMAKE_CURRENT_LIST_DIR}/make_font.cmake
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_font.cmake ${NALVI_UNIFONT_HEX}
  COMMENT "Taking the text font from ${NALVI_UNIFONT_HEX}"
  VERBATIM)

add_library(nalvi_pixels STATIC
  ${CMAKE_CURRENT_LIST_DIR}/font.cpp ${CMAKE_CURRENT_LIST_DIR}/screen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyboard.cpp ${CMAKE_CURRENT_LIST_DIR}/png.cpp ${NALVI_GLYPHS})
target_include_directories(nalvi_pixels PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_compile_options(nalvi_pixels PRIVATE ${NALVI_WARNING_FLAGS})
target_link_libraries(nalvi_pixels PUBLIC nalvi_present nalvi_pc)
find_package(ZLIB)
if(ZLIB_FOUND)
  target_compile_definitions(nalvi_pixels PRIVATE NALVI_HAVE_ZLIB)
  target_link_libraries(nalvi_pixels PRIVATE ZLIB::ZLIB)
else()
  message(STATUS "No zlib: PNG files stored uncompressed, none read back")
endif()
