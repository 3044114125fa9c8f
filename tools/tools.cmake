# The build tool and the data files it makes: build/assets/softrock.fnt and
# build/assets/pallette.col, from the readable sources in assets/.
add_executable(make_assets tools/make_assets.cpp)
target_compile_options(make_assets PRIVATE ${NALVI_WARNING_FLAGS})

set(NALVI_ASSETS_DIR ${CMAKE_BINARY_DIR}/assets)
set(NALVI_FONT_FILE ${NALVI_ASSETS_DIR}/softrock.fnt)
set(NALVI_PALETTE_FILE ${NALVI_ASSETS_DIR}/pallette.col)
add_custom_command(
  OUTPUT ${NALVI_FONT_FILE} ${NALVI_PALETTE_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NALVI_ASSETS_DIR}
  COMMAND make_assets ${CMAKE_SOURCE_DIR}/assets/font.txt ${CMAKE_SOURCE_DIR}/assets/palette.txt
          ${NALVI_FONT_FILE} ${NALVI_PALETTE_FILE}
  DEPENDS make_assets ${CMAKE_SOURCE_DIR}/assets/font.txt ${CMAKE_SOURCE_DIR}/assets/palette.txt
  COMMENT "Making softrock.fnt and pallette.col"
  VERBATIM)
add_custom_target(assets ALL DEPENDS ${NALVI_FONT_FILE} ${NALVI_PALETTE_FILE})
