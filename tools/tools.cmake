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

# The desktop icon, from the finale's letter N in the shipped font and
# colours, in the icon theme's sizes: build/icons/NxN/nalvi.png.
if(TARGET nalvi_pixels)
  set(NALVI_ICON_SIZES 16 22 24 32 48 64 128 256)
  set(NALVI_ICONS_DIR ${CMAKE_BINARY_DIR}/icons)
  add_executable(make_icon tools/make_icon.cpp)
  target_include_directories(make_icon PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(make_icon PRIVATE ${NALVI_WARNING_FLAGS})
  target_link_libraries(make_icon PRIVATE nalvi_pixels)
  set(nalvi_icon_files)
  foreach(size ${NALVI_ICON_SIZES})
    list(APPEND nalvi_icon_files ${NALVI_ICONS_DIR}/${size}x${size}/nalvi.png)
  endforeach()
  add_custom_command(
    OUTPUT ${nalvi_icon_files}
    COMMAND make_icon ${NALVI_FONT_FILE} ${NALVI_PALETTE_FILE} ${NALVI_ICONS_DIR} ${NALVI_ICON_SIZES}
    DEPENDS make_icon ${NALVI_FONT_FILE} ${NALVI_PALETTE_FILE}
    COMMENT "Making the icon from the finale's font and colours"
    VERBATIM)
  add_custom_target(icons ALL DEPENDS ${nalvi_icon_files})
endif()

# PNG and APNG files read back (library nalvi_png_reader), for the tests,
# the recording tool's check of the committed pictures and the fuzzer; nalvi
# itself only writes them. Needs zlib.
find_package(ZLIB)
if(ZLIB_FOUND)
  add_library(nalvi_png_reader STATIC tools/png_reader/png_reader.cpp)
  target_include_directories(nalvi_png_reader PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(nalvi_png_reader PRIVATE ${NALVI_WARNING_FLAGS})
  target_link_libraries(nalvi_png_reader PUBLIC ZLIB::ZLIB)
endif()
