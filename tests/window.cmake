# The pixel frontends: the shared pieces (font, screen as pixels, key table,
# PNG) and the window (label "window").
if(NOT NALVI_PRESENT)
  return()
endif()
find_package(PNG REQUIRED)
add_executable(nalvi_present_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/window/present_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/keyboard_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/reference_screen.cpp)
target_include_directories(nalvi_present_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/window)
target_compile_options(nalvi_present_tests PRIVATE -Wall -Wextra -Werror)
target_compile_definitions(nalvi_present_tests PRIVATE
  NALVI_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NALVI_UNIFONT_HEX="${NALVI_UNIFONT_HEX}")
target_link_libraries(nalvi_present_tests PRIVATE
  nalvi_present -Wl,--start-group nalvi_program nalvi_host -Wl,--end-group PNG::PNG GTest::gtest_main)
gtest_discover_tests(nalvi_present_tests PROPERTIES LABELS window DISCOVERY_TIMEOUT 60)

# The window on SDL's offscreen driver: its pixels at each step of a journey.
if(NOT NALVI_HAVE_WINDOW)
  return()
endif()
add_executable(nalvi_window_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/window/window_headless_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/window/reference_screen.cpp
  ${CMAKE_SOURCE_DIR}/tools/record/session.cpp)
target_include_directories(nalvi_window_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/window)
target_compile_options(nalvi_window_tests PRIVATE -Wall -Wextra -Werror)
target_compile_definitions(nalvi_window_tests PRIVATE
  NALVI_SOURCE_DIR="${CMAKE_SOURCE_DIR}" NALVI_UNIFONT_HEX="${NALVI_UNIFONT_HEX}"
  NALVI_ASSETS_DIR="${NALVI_ASSETS_DIR}")
target_link_libraries(nalvi_window_tests PRIVATE
  nalvi_window -Wl,--start-group nalvi_program nalvi_host -Wl,--end-group GTest::gtest_main)
add_dependencies(nalvi_window_tests assets)
gtest_discover_tests(nalvi_window_tests PROPERTIES LABELS window TIMEOUT 120 DISCOVERY_TIMEOUT 60)
