# Run as: cmake -DIN=index.html -DOUT=out/index.html -P compact.cmake
#
# The page as served: without the indentation and the lines that are only
# a comment, and the comments after code, to keep the page small.
if(NOT IN OR NOT OUT)
  message(FATAL_ERROR "compact.cmake: give -DIN=<file> -DOUT=<file>")
endif()
file(READ "${IN}" text)
string(REGEX REPLACE "\n[ \t]*//[^\n]*" "" text "${text}")
string(REGEX REPLACE "\n[ \t]+" "\n" text "${text}")
# A comment after code, set off by two spaces.
string(REGEX REPLACE "  +// [^\n]*" "" text "${text}")
string(REGEX REPLACE "\n\n+" "\n" text "${text}")
file(WRITE "${OUT}" "${text}")
