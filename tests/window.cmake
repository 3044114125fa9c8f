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
