# Writes a C++ source that holds the bytes of data files, for the stored
# texts of the solver (solver/include/solver/hidden.hpp).
#   cmake -DDATA_DIR=<dir> -DOUTPUT=<file.cpp> -P embed_data.cmake
# Every file under DATA_DIR except README files, looked up by its path
# relative to DATA_DIR.
file(GLOB_RECURSE FILES RELATIVE "${DATA_DIR}" "${DATA_DIR}/*")
list(FILTER FILES EXCLUDE REGEX "(^|/)README")
set(body "// Generated from solver/data by embed_data.cmake; do not edit.\n")
string(APPEND body "#include \"embedded_data.hpp\"\n\nnamespace solver::embedded {\nnamespace {\n")
set(index "")
set(n 0)
list(SORT FILES)
foreach(rel IN LISTS FILES)
  file(READ "${DATA_DIR}/${rel}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  # Every byte as 0xNN, sixteen to a line.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line_pattern)
  string(REGEX REPLACE "(${line_pattern})" "\\1\n    " bytes "${bytes}")
  # One trailing zero keeps empty files legal arrays; it is not counted.
  string(APPEND body "const unsigned char file_${n}[] = {\n    ${bytes}0x00};\n")
  string(APPEND index "    {\"${rel}\", file_${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()
string(APPEND body "}  // namespace\n\nconst EmbeddedFile kFiles[] = {\n${index}};\n")
string(APPEND body "const std::size_t kFileCount = ${n};\n\n}  // namespace solver::embedded\n")
# Rewrite only on change, so that an unchanged data set rebuilds nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL body)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${body}")
