# The recording tool and the README's pictures, made by it (target
# "pictures"); the test "pictures_current" fails when the committed ones no
# longer show what the program shows.
if(NOT TARGET nalvi_pixels)
  return()
endif()
add_executable(nalvi_record
  ${CMAKE_CURRENT_LIST_DIR}/record.cpp ${CMAKE_CURRENT_LIST_DIR}/session.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/png_decode.cpp)
target_include_directories(nalvi_record PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(nalvi_record PRIVATE ${NALVI_WARNING_FLAGS})
find_package(ZLIB REQUIRED)
target_link_libraries(nalvi_record PRIVATE nalvi_headless nalvi_pixels ZLIB::ZLIB)

# The journey and the moments of the README's pictures.
set(NALVI_PICTURES_DIR ${CMAKE_SOURCE_DIR}/docs/pictures)
set(NALVI_PICTURES_ARGS
  --data ${NALVI_ASSETS_DIR} ${CMAKE_SOURCE_DIR}/tests/journeys/typical.keys
  keys:30=${NALVI_PICTURES_DIR}/interview.png
  keys:60=${NALVI_PICTURES_DIR}/menu.png
  keys:76=${NALVI_PICTURES_DIR}/closing.png
  finale:640=${NALVI_PICTURES_DIR}/finale.png
  finale:1054-2108=${NALVI_PICTURES_DIR}/finale.apng.png
  end=${NALVI_PICTURES_DIR}/credit.png)
add_custom_target(pictures
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NALVI_PICTURES_DIR}
  COMMAND nalvi_record ${NALVI_PICTURES_ARGS}
  DEPENDS nalvi_record assets
  COMMENT "Making the README's pictures in docs/pictures"
  VERBATIM)
if(NALVI_TESTS)
  add_test(NAME pictures_current COMMAND nalvi_record --check ${NALVI_PICTURES_ARGS})
  set_tests_properties(pictures_current PROPERTIES LABELS window TIMEOUT 120)
endif()
