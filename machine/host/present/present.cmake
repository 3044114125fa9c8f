# What the frontends that draw the PC's screen as pixels share: the text
# font, the screen as pixels, the key table and PNG files. The font comes
# from GNU Unifont's .hex file (Debian package "unifont"), read at build time.
set(NALVI_UNIFONT_HEX /usr/share/unifont/unifont.hex CACHE FILEPATH
    "GNU Unifont's .hex file, for the PC's text font")
if(NOT EXISTS "${NALVI_UNIFONT_HEX}")
  message(STATUS "No ${NALVI_UNIFONT_HEX} (package unifont): no window, no pictures")
  set(NALVI_PRESENT FALSE)
  return()
endif()
set(NALVI_PRESENT TRUE)

set(NALVI_PRESENT_DIR ${CMAKE_CURRENT_LIST_DIR})
set(NALVI_GLYPHS ${CMAKE_BINARY_DIR}/generated/unifont_glyphs.inc)
add_custom_command(
  OUTPUT ${NALVI_GLYPHS}
  COMMAND ${CMAKE_COMMAND} -DHEX=${NALVI_UNIFONT_HEX} -DOUT=${NALVI_GLYPHS}
          -P ${NALVI_PRESENT_DIR}/make_font.cmake
  DEPENDS ${NALVI_PRESENT_DIR}/make_font.cmake ${NALVI_UNIFONT_HEX}
  COMMENT "Taking the text font from ${NALVI_UNIFONT_HEX}"
  VERBATIM)

add_library(nalvi_present STATIC
  ${NALVI_PRESENT_DIR}/font.cpp ${NALVI_PRESENT_DIR}/screen.cpp
  ${NALVI_PRESENT_DIR}/keyboard.cpp ${NALVI_PRESENT_DIR}/png.cpp ${NALVI_GLYPHS})
target_include_directories(nalvi_present PUBLIC ${CMAKE_SOURCE_DIR}
                           PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_compile_options(nalvi_present PRIVATE -Wall -Wextra -Werror)
target_link_libraries(nalvi_present PUBLIC nalvi_host)
find_package(ZLIB)
if(ZLIB_FOUND)
  target_compile_definitions(nalvi_present PRIVATE NALVI_HAVE_ZLIB)
  target_link_libraries(nalvi_present PRIVATE ZLIB::ZLIB)
else()
  message(STATUS "No zlib: PNG files stored uncompressed, none read back")
endif()
