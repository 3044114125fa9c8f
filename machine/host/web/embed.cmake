# Run as: cmake -DOUT=shipped_files.cpp -DFILES=a,b -P embed.cmake
#
# Writes the files as byte arrays of kShippedFiles (shipped_files.h), named
# by their file names.
if(NOT OUT OR NOT FILES)
  message(FATAL_ERROR "embed.cmake: give -DOUT=<file.cpp> -DFILES=<files>")
endif()
string(REPLACE "," ";" FILES "${FILES}")
set(arrays "")
set(entries "")
set(index 0)
foreach(path IN LISTS FILES)
  get_filename_component(name "${path}" NAME)
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const uint8_t kFile${index}[] = {\n${bytes}};\n")
  string(APPEND entries "    {\"${name}\", kFile${index}, sizeof kFile${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUT}.tmp"
  "// Made by embed.cmake. Do not edit.\n"
  "#include \"machine/host/web/shipped_files.h\"\n\n"
  "namespace host::web {\nnamespace {\n${arrays}}  // namespace\n\n"
  "const ShippedFile kShippedFiles[] = {\n${entries}};\n"
  "const size_t kShippedFileCount = ${index};\n\n}  // namespace host::web\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
