# Run as: cmake -DIN=sw.js -DOUT=out/sw.js -DFILES=a,b -P version.cmake
#
# Writes the service worker with @NALVI_WEB_VERSION@ replaced by a digest of
# the page's files, so that each build that changes them is a new version,
# compacted as compact.cmake does the page.
if(NOT IN OR NOT OUT OR NOT FILES)
  message(FATAL_ERROR "version.cmake: give -DIN=<sw.js> -DOUT=<file> -DFILES=<files>")
endif()
string(REPLACE "," ";" FILES "${FILES}")
set(digests "")
foreach(path IN LISTS FILES)
  file(SHA256 "${path}" digest)
  string(APPEND digests "${digest}\n")
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING "${version}" 0 16 NALVI_WEB_VERSION)
file(READ "${IN}" text)
string(CONFIGURE "${text}" text @ONLY)
# Served without the indentation and the lines that are only a comment.
string(REGEX REPLACE "\n[ \t]*//[^\n]*" "" text "${text}")
string(REGEX REPLACE "\n[ \t]+" "\n" text "${text}")
# A comment after code, set off by two spaces.
string(REGEX REPLACE "  +// [^\n]*" "" text "${text}")
string(REGEX REPLACE "\n\n+" "\n" text "${text}")
file(WRITE "${OUT}" "${text}")
