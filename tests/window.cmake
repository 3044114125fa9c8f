# The pixel frontends: the shared pieces (font, screen as pixels and scaled,
# key table, PNG) and the window (label "window").
if(NOT TARGET nalvi_pixels)
  return()
endif()
find_package(PNG)
find_package(ZLIB REQUIRED)
if(NOT PNG_FOUND)
  message(STATUS "Pixel frontend tests: no libpng (package libpng-dev), none built")
  return()
endif()
add_executable(nalvi_pixels_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/window/present_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/keyboard_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/scaled_screen_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/reference_screen.cpp)
target_include_directories(nalvi_pixels_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/window)
target_compile_options(nalvi_pixels_tests PRIVATE ${NALVI_WARNING_FLAGS})
target_compile_definitions(nalvi_pixels_tests PRIVATE
  NALVI_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NALVI_UNIFONT_HEX="${NALVI_UNIFONT_HEX}")
target_link_libraries(nalvi_pixels_tests PRIVATE nalvi_pixels nalvi_png_reader PNG::PNG ZLIB::ZLIB GTest::gtest_main)
gtest_discover_tests(nalvi_pixels_tests PROPERTIES LABELS window DISCOVERY_TIMEOUT 60)

# The window on SDL's offscreen driver: its pixels at each step of a journey.
if(NOT TARGET nalvi_window)
  return()
endif()
add_executable(nalvi_window_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/window/window_headless_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/reference_screen.cpp
  ${CMAKE_SOURCE_DIR}/tools/record/session.cpp)
target_include_directories(nalvi_window_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/window)
target_compile_options(nalvi_window_tests PRIVATE ${NALVI_WARNING_FLAGS})
target_compile_definitions(nalvi_window_tests PRIVATE
  NALVI_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NALVI_UNIFONT_HEX="${NALVI_UNIFONT_HEX}"
  NALVI_ASSETS_DIR="${NALVI_ASSETS_DIR}")
target_link_libraries(nalvi_window_tests PRIVATE nalvi_window nalvi_headless nalvi_png_reader GTest::gtest_main)
add_dependencies(nalvi_window_tests assets)
gtest_discover_tests(nalvi_window_tests PROPERTIES LABELS window TIMEOUT 120 DISCOVERY_TIMEOUT 60)

# The real nalvi --window under Xvfb, typed with xdotool (one X display per
# case). Needs Xvfb, xdotool and python3; the window's pixels are read by
# x11_window.
find_package(Python3 COMPONENTS Interpreter)
find_package(X11)
if(NOT Python3_Interpreter_FOUND OR NOT X11_FOUND)
  message(STATUS "Window tests under Xvfb: no python3 or libX11, none registered")
  return()
endif()
add_executable(nalvi_x11_window ${CMAKE_CURRENT_SOURCE_DIR}/window/x11_window.cpp)
target_compile_options(nalvi_x11_window PRIVATE ${NALVI_WARNING_FLAGS})
target_link_libraries(nalvi_x11_window PRIVATE X11::X11)
set(NALVI_WINDOW_X11_TEST
  ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/window/window_x11_test.py
  --nalvi $<TARGET_FILE:nalvi> --record $<TARGET_FILE:nalvi_record>
  --x11-window $<TARGET_FILE:nalvi_x11_window>
  --assets ${NALVI_ASSETS_DIR} --journeys ${CMAKE_CURRENT_SOURCE_DIR}/journeys
  --harness ${CMAKE_CURRENT_SOURCE_DIR}/dos --build ${CMAKE_BINARY_DIR})
foreach(case journey close_keeps_file signals_keep_file display_lost
             screenshot_folder_unwritable no_display end_shown row_heights desktop_entry)
  add_test(NAME window.${case} COMMAND ${NALVI_WINDOW_X11_TEST} ${case})
  set_tests_properties(window.${case} PROPERTIES LABELS window TIMEOUT 180)
endforeach()
