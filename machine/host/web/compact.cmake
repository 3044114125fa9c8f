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
# The style sheet on one line, without the spaces around its punctuation.
string(FIND "${text}" "<style>" style_start)
string(FIND "${text}" "</style>" style_end)
if(style_start GREATER -1 AND style_end GREATER style_start)
  math(EXPR style_length "${style_end} - ${style_start}")
  string(SUBSTRING "${text}" 0 ${style_start} before)
  string(SUBSTRING "${text}" ${style_start} ${style_length} style)
  string(SUBSTRING "${text}" ${style_end} -1 after)
  string(REPLACE "\n" " " style "${style}")
  string(REGEX REPLACE " *([{};:,>]) *" "\\1" style "${style}")
  string(REPLACE ";}" "}" style "${style}")
  set(text "${before}${style}\n${after}")
endif()
file(WRITE "${OUT}" "${text}")
