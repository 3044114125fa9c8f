# The web page: the program's own sources and the emulated PC compiled to
# WebAssembly with Emscripten's em++, and the canvas frontend of this folder.
# The target `web` (part of `all` when em++ is found) makes ${CMAKE_BINARY_DIR}/web/:
# index.html, nalvi.js and nalvi.wasm, with the web app manifest, its icon
# and the service worker (sw.js) that keeps them for use offline; a folder
# any static web server serves.

option(NALVI_WEB "Build the web page when em++ is found" ON)
if(NOT NALVI_WEB)
  message(STATUS "Web page: not built (NALVI_WEB=OFF)")
  return()
endif()
find_program(NALVI_EMXX NAMES em++ DOC "Emscripten's C++ compiler, for the web page")
if(NOT NALVI_EMXX)
  message(STATUS "Web page: no em++ (Emscripten), not built")
  return()
endif()
if(NOT TARGET assets OR NOT TARGET nalvi_pixels)
  message(STATUS "Web page: no data files or no text font here, not built")
  return()
endif()

set(NALVI_WEB_SOURCE_DIR ${CMAKE_SOURCE_DIR}/machine/host/web)
# The text font, made for nalvi_pixels (machine/host/pixels/CMakeLists.txt).
set(NALVI_WEB_GLYPHS ${CMAKE_BINARY_DIR}/generated/machine/host/pixels/unifont_glyphs.inc)
set(NALVI_WEB_DIR ${CMAKE_BINARY_DIR}/web)
set(NALVI_WEB_OBJECT_DIR ${CMAKE_BINARY_DIR}/web-objects)
file(MAKE_DIRECTORY ${NALVI_WEB_DIR} ${NALVI_WEB_OBJECT_DIR})

# Debian's Emscripten runs its JavaScript tools with the system's Node, which
# finds their modules (acorn) only there.
set(NALVI_WEB_ENV ${CMAKE_COMMAND} -E env "NODE_PATH=$ENV{NODE_PATH}:/usr/share/nodejs")

# The shipped data files, as arrays in the module.
set(NALVI_WEB_SHIPPED ${NALVI_WEB_OBJECT_DIR}/shipped_files.cpp)
add_custom_command(
  OUTPUT ${NALVI_WEB_SHIPPED}
  COMMAND ${CMAKE_COMMAND} -DOUT=${NALVI_WEB_SHIPPED}
          -DFILES=${NALVI_FONT_FILE},${NALVI_PALETTE_FILE}
          -P ${NALVI_WEB_SOURCE_DIR}/embed.cmake
  DEPENDS ${NALVI_FONT_FILE} ${NALVI_PALETTE_FILE} ${NALVI_WEB_SOURCE_DIR}/embed.cmake
  COMMENT "Web: the shipped data files"
  VERBATIM)

set(NALVI_WEB_PROGRAM_SOURCES ${NALVI_PROGRAM_SOURCES})
set(NALVI_WEB_MACHINE_SOURCES
  ${CMAKE_SOURCE_DIR}/machine/host/pc/pc.cpp
  ${CMAKE_SOURCE_DIR}/machine/host/pc/retrace.cpp
  ${CMAKE_SOURCE_DIR}/machine/host/pc/files.cpp
  ${CMAKE_SOURCE_DIR}/machine/host/pc/palette.cpp
  ${CMAKE_SOURCE_DIR}/machine/host/pc/changes.cpp
  ${CMAKE_SOURCE_DIR}/machine/host/pc/characters.cpp
  ${CMAKE_SOURCE_DIR}/machine/host/pixels/font.cpp
  ${CMAKE_SOURCE_DIR}/machine/host/pixels/keyboard.cpp
  ${CMAKE_SOURCE_DIR}/machine/host/pixels/screen.cpp
  ${NALVI_WEB_SOURCE_DIR}/main.cpp
  ${NALVI_WEB_SHIPPED})

set(NALVI_WEB_CXXFLAGS -std=c++20 -Oz -fno-exceptions -fno-rtti ${NALVI_WARNING_FLAGS}
  -I${CMAKE_SOURCE_DIR} -I${CMAKE_BINARY_DIR}/generated)
# The program's folders keep their freestanding rules here too: only the
# compiler's own stddef.h and stdint.h, from its resource folder.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "NODE_PATH=$ENV{NODE_PATH}:/usr/share/nodejs"
          ${NALVI_EMXX} -v -E -x c++ /dev/null
  OUTPUT_QUIET ERROR_VARIABLE nalvi_web_verbose RESULT_VARIABLE nalvi_web_verbose_result)
string(REGEX MATCH "-resource-dir +([^ ]+)" nalvi_web_resource "${nalvi_web_verbose}")
set(NALVI_WEB_COMPILER_INCLUDE "${CMAKE_MATCH_1}/include")
if(NOT nalvi_web_verbose_result EQUAL 0 OR NOT EXISTS "${NALVI_WEB_COMPILER_INCLUDE}/stdint.h")
  message(STATUS "Web page: ${NALVI_EMXX} names no include folder of its own, not built")
  return()
endif()
set(NALVI_WEB_PROGRAM_CXXFLAGS -ffreestanding -fno-threadsafe-statics
  -nostdinc -isystem ${NALVI_WEB_COMPILER_INCLUDE})

set(NALVI_WEB_OBJECTS)
foreach(source ${NALVI_WEB_PROGRAM_SOURCES} ${NALVI_WEB_MACHINE_SOURCES})
  if(source STREQUAL NALVI_WEB_SHIPPED)
    set(relative shipped_files.cpp)
  else()
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
  endif()
  set(flags ${NALVI_WEB_CXXFLAGS})
  if(source IN_LIST NALVI_WEB_PROGRAM_SOURCES)
    list(APPEND flags ${NALVI_WEB_PROGRAM_CXXFLAGS})
  endif()
  set(object ${NALVI_WEB_OBJECT_DIR}/${relative}.o)
  get_filename_component(object_dir ${object} DIRECTORY)
  file(MAKE_DIRECTORY ${object_dir})
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${NALVI_WEB_ENV} ${NALVI_EMXX} ${flags} -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source} ${NALVI_WEB_GLYPHS}
    DEPFILE ${object}.d
    COMMENT "Web: ${relative}"
    VERBATIM)
  list(APPEND NALVI_WEB_OBJECTS ${object})
endforeach()

# Asyncify lets the three waits of main.cpp give the thread to the browser
# and come back.
set(NALVI_WEB_EXPORTS
  _main _web_key _web_text _web_paint _web_changed_top _web_changed_bottom _web_files_open
  _web_screen_pixels _web_screen_width _web_screen_height _web_text_screen _web_cursor _web_mode _web_next_blink
  _web_scale_to _web_scale _web_scaled_top _web_scaled_bottom)
string(REPLACE ";" "," NALVI_WEB_EXPORT_LIST "${NALVI_WEB_EXPORTS}")
set(NALVI_WEB_LDFLAGS -Oz -sENVIRONMENT=web -sMALLOC=emmalloc
  -sINCOMING_MODULE_JS_API=[print,printErr,onAbort,preRun] -sTEXTDECODER=2 -sDYNAMIC_EXECUTION=0
  -sASYNCIFY -sASYNCIFY_IMPORTS=web_sleep_until,web_wait_key,web_halt
  -sASYNCIFY_STACK_SIZE=16384
  # Room for the screen scaled to a large display; malloc says when there is none.
  -sINITIAL_MEMORY=64MB -sABORTING_MALLOC=0
  -sEXPORTED_FUNCTIONS=${NALVI_WEB_EXPORT_LIST}
  --js-library ${NALVI_WEB_SOURCE_DIR}/imports.js)

set(NALVI_WEB_JS ${NALVI_WEB_DIR}/nalvi.js)
set(NALVI_WEB_WASM ${NALVI_WEB_DIR}/nalvi.wasm)
set(NALVI_WEB_HTML ${NALVI_WEB_DIR}/index.html)
add_custom_command(
  OUTPUT ${NALVI_WEB_JS} ${NALVI_WEB_WASM}
  COMMAND ${NALVI_WEB_ENV} ${NALVI_EMXX} ${NALVI_WEB_LDFLAGS} ${NALVI_WEB_OBJECTS} -o ${NALVI_WEB_JS}
  DEPENDS ${NALVI_WEB_OBJECTS} ${NALVI_WEB_SOURCE_DIR}/imports.js
  COMMENT "Web: nalvi.js and nalvi.wasm"
  VERBATIM)
# The page, and the files that make it installable copied as they are.
add_custom_command(
  OUTPUT ${NALVI_WEB_HTML}
  COMMAND ${CMAKE_COMMAND} -DIN=${NALVI_WEB_SOURCE_DIR}/index.html -DOUT=${NALVI_WEB_HTML}
          -P ${NALVI_WEB_SOURCE_DIR}/compact.cmake
  DEPENDS ${NALVI_WEB_SOURCE_DIR}/index.html ${NALVI_WEB_SOURCE_DIR}/compact.cmake
  COMMENT "Web: index.html"
  VERBATIM)
set(NALVI_WEB_COPIED ${NALVI_WEB_HTML})
foreach(name manifest.webmanifest icon.svg)
  add_custom_command(
    OUTPUT ${NALVI_WEB_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${NALVI_WEB_SOURCE_DIR}/${name} ${NALVI_WEB_DIR}/${name}
    DEPENDS ${NALVI_WEB_SOURCE_DIR}/${name}
    COMMENT "Web: ${name}"
    VERBATIM)
  list(APPEND NALVI_WEB_COPIED ${NALVI_WEB_DIR}/${name})
endforeach()
# The service worker, whose version is a digest of all the other files.
set(NALVI_WEB_KEPT ${NALVI_WEB_JS} ${NALVI_WEB_WASM} ${NALVI_WEB_COPIED})
string(REPLACE ";" "," NALVI_WEB_KEPT_LIST "${NALVI_WEB_KEPT}")
set(NALVI_WEB_WORKER ${NALVI_WEB_DIR}/sw.js)
add_custom_command(
  OUTPUT ${NALVI_WEB_WORKER}
  COMMAND ${CMAKE_COMMAND} -DIN=${NALVI_WEB_SOURCE_DIR}/sw.js -DOUT=${NALVI_WEB_WORKER}
          -DFILES=${NALVI_WEB_KEPT_LIST} -P ${NALVI_WEB_SOURCE_DIR}/version.cmake
  DEPENDS ${NALVI_WEB_KEPT} ${NALVI_WEB_SOURCE_DIR}/sw.js ${NALVI_WEB_SOURCE_DIR}/version.cmake
  COMMENT "Web: sw.js"
  VERBATIM)
add_custom_target(web ALL DEPENDS ${NALVI_WEB_KEPT} ${NALVI_WEB_WORKER})
# The text font is made with the host's shared pieces.
add_dependencies(web nalvi_pixels)
