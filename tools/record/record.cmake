# The recording tool and the README's pictures, made by it (target
# "pictures"); the test "pictures_current" fails when the committed ones no
# longer show what the program shows.
if(NOT TARGET nalvi_pixels)
  return()
endif()
add_executable(nalvi_record
  ${CMAKE_CURRENT_LIST_DIR}/record.cpp ${CMAKE_CURRENT_LIST_DIR}/session.cpp)
target_include_directories(nalvi_record PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(nalvi_record PRIVATE ${NALVI_WARNING_FLAGS})
find_package(ZLIB REQUIRED)
target_link_libraries(nalvi_record PRIVATE nalvi_headless nalvi_pixels nalvi_png_reader)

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
  # A committed picture that is no sound APNG (a frame outside the image,
  # its corner's x plus its width wrapping round in 32 bits): a message.
  add_test(NAME record_refuses_a_frame_outside
           COMMAND nalvi_record --check --data ${NALVI_ASSETS_DIR}
                   ${CMAKE_SOURCE_DIR}/tests/journeys/typical.keys
                   keys:1=${CMAKE_SOURCE_DIR}/tests/window/frame_outside.png)
  set_tests_properties(record_refuses_a_frame_outside PROPERTIES LABELS window TIMEOUT 60
    PASS_REGULAR_EXPRESSION "frame_outside.png cannot be read: a frame lies outside the image")
endif()

# The README's pictures of nalvi in real terminals: each moment drawn into
# a real xterm under Xvfb by nalvi_terminal_shot, as nalvi draws it there,
# and taken from the screen (target "terminal_pictures"); the test
# "terminal_pictures_current" takes them again and compares.
add_executable(nalvi_terminal_shot
  ${CMAKE_CURRENT_LIST_DIR}/terminal_shot.cpp ${CMAKE_CURRENT_LIST_DIR}/session.cpp)
target_compile_options(nalvi_terminal_shot PRIVATE ${NALVI_WARNING_FLAGS})
target_link_libraries(nalvi_terminal_shot PRIVATE nalvi_headless nalvi_terminal)
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  set(NALVI_TERMINAL_PICTURES_COMMAND
    ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/terminal_pictures.py
    --shot $<TARGET_FILE:nalvi_terminal_shot> --data ${NALVI_ASSETS_DIR}
    --keys ${CMAKE_SOURCE_DIR}/tests/journeys/typical.keys --out ${NALVI_PICTURES_DIR})
  add_custom_target(terminal_pictures
    COMMAND ${NALVI_TERMINAL_PICTURES_COMMAND}
    DEPENDS nalvi_terminal_shot assets
    COMMENT "Making the README's pictures of nalvi in xterm in docs/pictures"
    VERBATIM)
  if(NALVI_TESTS)
    add_test(NAME terminal_pictures_current COMMAND ${NALVI_TERMINAL_PICTURES_COMMAND} --check)
    set_tests_properties(terminal_pictures_current PROPERTIES LABELS terminal TIMEOUT 180)
  endif()
endif()
