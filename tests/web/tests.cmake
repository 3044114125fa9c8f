# The web page in headless Chromium (label "web"): the journeys' downloads
# against their files and the host's nalvi, the canvas against the host's
# text screen and frame buffer, the finale's pace, the interrupt key, keys
# before the page is ready, a background tab, the run-time error report and
# the page's size. Needs the `web` target (em++), chromium and python3.

if(NOT TARGET web)
  message(STATUS "Web tests: the page is not built (no em++), none registered")
  if(DEFINED ENV{CI})
    # CI installs everything: a page that is not built there is a failure.
    add_test(NAME web.page_built COMMAND sh -c
      "echo 'the web page was not built: em++ (emscripten) or unifont is missing'; exit 1")
    set_tests_properties(web.page_built PROPERTIES LABELS web)
  endif()
  return()
endif()
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "Web tests: no python3, none registered")
  return()
endif()

# The host's text screen and font when the program waits after given keys.
add_executable(nalvi_screen_dump web/screen_dump.cpp)
target_compile_options(nalvi_screen_dump PRIVATE ${NALVI_WARNING_FLAGS})
target_link_libraries(nalvi_screen_dump PRIVATE nalvi_headless nalvi_pixels)

set(NALVI_WEB_TEST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/web)
set(NALVI_WEB_JOURNEYS
  --journeys ${CMAKE_CURRENT_SOURCE_DIR}/journeys --journeys ${CMAKE_CURRENT_SOURCE_DIR}/dos/journeys)
if(TARGET nalvi_frame_dump)
  set(NALVI_WEB_FRAME_DUMP $<TARGET_FILE:nalvi_frame_dump>)
else()
  set(NALVI_WEB_FRAME_DUMP missing-nalvi_frame_dump)  # the finale's case then fails
endif()
set(NALVI_WEB_TEST_COMMAND
  ${Python3_EXECUTABLE} ${NALVI_WEB_TEST_DIR}/web_test.py
  --web ${CMAKE_BINARY_DIR}/web
  --nalvi $<TARGET_FILE:nalvi>
  --screen-dump $<TARGET_FILE:nalvi_screen_dump>
  --frame-dump ${NALVI_WEB_FRAME_DUMP}
  --assets ${CMAKE_BINARY_DIR}/assets
  --pngread ${CMAKE_CURRENT_SOURCE_DIR}/dos
  ${NALVI_WEB_JOURNEYS})

execute_process(
  COMMAND ${Python3_EXECUTABLE} ${NALVI_WEB_TEST_DIR}/web_test.py
          --pngread ${CMAKE_CURRENT_SOURCE_DIR}/dos ${NALVI_WEB_JOURNEYS} --list
  OUTPUT_VARIABLE nalvi_web_cases RESULT_VARIABLE nalvi_web_list_result)
if(NOT nalvi_web_list_result EQUAL 0)
  message(FATAL_ERROR "tests/web/web_test.py --list failed")
endif()
string(REPLACE "\n" ";" nalvi_web_cases "${nalvi_web_cases}")
foreach(case ${nalvi_web_cases})
  if(case STREQUAL "")
    continue()
  endif()
  add_test(NAME web.${case} COMMAND ${NALVI_WEB_TEST_COMMAND} ${case})
  # Two processors each: the finale's pace is measured against real time.
  set_tests_properties(web.${case} PROPERTIES LABELS web TIMEOUT 180 PROCESSORS 2)
endforeach()

# The README's picture of the page: the screenshot that the screen case
# checked, written to docs/pictures/web.png.
add_custom_target(web_picture
  COMMAND ${NALVI_WEB_TEST_COMMAND} --picture ${CMAKE_SOURCE_DIR}/docs/pictures/web.png screen
  DEPENDS web nalvi nalvi_screen_dump
  COMMENT "The page in Chromium, to docs/pictures/web.png"
  VERBATIM)

# Benchmark: the finale's pace on the page, three passes against 15.04 s.
add_custom_target(web_pace
  COMMAND ${NALVI_WEB_TEST_COMMAND} pace
  DEPENDS web nalvi nalvi_screen_dump
  COMMENT "The finale's pace in Chromium"
  VERBATIM)

file(GLOB nalvi_web_journey_files CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/journeys/*.keys ${CMAKE_CURRENT_SOURCE_DIR}/dos/journeys/*.keys)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${NALVI_WEB_TEST_DIR}/web_test.py ${nalvi_web_journey_files})
