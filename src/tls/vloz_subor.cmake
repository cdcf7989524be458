# Turns one file into a C++ source holding its bytes, so the program carries it without
# reading anything from disk at run time. Run with cmake -P:
#   -DVSTUP=<file> -DVYSTUP=<file.cpp> -DMENO=<identifier> -DPRIESTOR=<namespace>
# A byte array rather than a string literal: MSVC caps the length of string literals.
foreach(v VSTUP VYSTUP MENO PRIESTOR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "vloz_subor.cmake: chýba -D${v}")
  endif()
endforeach()

file(READ "${VSTUP}" hex HEX)
string(LENGTH "${hex}" dlzka_hex)
math(EXPR dlzka "${dlzka_hex} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bajty "${hex}")
# CMake regular expressions know no {n}: spell the row of 24 bytes out.
string(REPEAT "0x..," 24 riadok)
string(REGEX REPLACE "(${riadok})" "\\1\n" bajty "${bajty}")

# The first line of the file, without its "# ", names the version of what it holds.
file(STRINGS "${VSTUP}" prvy_riadok LIMIT_COUNT 1)
string(REGEX REPLACE "^#[ ]*" "" verzia "${prvy_riadok}")
string(REPLACE "\\" "\\\\" verzia "${verzia}")
string(REPLACE "\"" "\\\"" verzia "${verzia}")

get_filename_component(meno_suboru "${VSTUP}" NAME)
file(WRITE "${VYSTUP}.tmp" "// Generated from ${meno_suboru} by vloz_subor.cmake; do not edit.
#include <cstddef>
#include <string_view>

namespace ${PRIESTOR} {

extern const unsigned char ${MENO}[] = {
${bajty}
};
extern const std::size_t ${MENO}_dlzka = ${dlzka};
extern const std::string_view ${MENO}_verzia = \"${verzia}\";

}  // namespace ${PRIESTOR}
")
# Only a changed text touches the output, so an unchanged file rebuilds nothing.
file(COPY_FILE "${VYSTUP}.tmp" "${VYSTUP}" ONLY_IF_DIFFERENT)
file(REMOVE "${VYSTUP}.tmp")
