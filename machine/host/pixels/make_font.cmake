# Run as: cmake -DHEX=unifont.hex -DOUT=glyphs.inc -P make_font.cmake
#
# Takes the 8x16 glyphs of the Unicode blocks that code page 437 draws from
# (Latin-1, Greek, punctuation, arrows, maths, box drawing, blocks, shapes,
# card suits and notes) out of a font in the ".hex" format ("XXXX:" and 32
# hex digits per glyph, one byte per row, top row first) and writes them as
# C++ initialisers, sorted by code point: {0xXXXX, {0x.., ... 16 bytes}},
if(NOT HEX OR NOT OUT)
  message(FATAL_ERROR "make_font.cmake: give -DHEX=<font.hex> -DOUT=<file>")
endif()
file(STRINGS "${HEX}" lines REGEX
  "^(00[0-9A-F][0-9A-F]|0192|03[9A-C][0-9A-F]|2[0-3][0-9A-F][0-9A-F]|25[0-9A-F][0-9A-F]|26[0-6][0-9A-F]):[0-9A-F]+$")
set(body "")
set(count 0)
foreach(line IN LISTS lines)
  string(LENGTH "${line}" length)
  if(NOT length EQUAL 37)  # a wide 16x16 glyph: not an 8x16 cell
    continue()
  endif()
  string(SUBSTRING "${line}" 0 4 code)
  string(SUBSTRING "${line}" 5 32 rows)
  string(REGEX REPLACE "([0-9A-F][0-9A-F])" "0x\\1," rows "${rows}")
  string(APPEND body "{0x${code}, {${rows}}},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count LESS 256)
  message(FATAL_ERROR "make_font.cmake: ${HEX} has only ${count} 8x16 glyphs in the blocks taken")
endif()
file(WRITE "${OUT}.tmp" "// Made by make_font.cmake from ${HEX}. Do not edit.\n${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
